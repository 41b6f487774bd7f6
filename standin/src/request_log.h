#pragma once
// What reached the stand-in, for tests to compare with what the client was meant to send: the
// method, the path as received, the query (secret parameters masked) and the status. When a test
// asks for details, also the headers in the order received (credentials masked) and, for the
// relay only, the body; auth bodies carry passwords and are never kept. Long paths and queries
// keep only their start.

#include "http.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <deque>
#include <df_core/json_limits.h>
#include <optional>

namespace df::standin {

struct LoggedRequest
{
    QByteArray method;
    QString path;
    QString query;
    int status = 0; // 0: the connection was dropped without an answer
    std::optional<QList<QPair<QByteArray, QByteArray>>> headers;
    std::optional<QByteArray> body;
    // The first few body fields the service accepted without using, and how many there were.
    QStringList ignoredFields;
    qsizetype ignoredCount = 0;
};

class RequestLog
{
public:
    // The oldest entries go once the log holds this many, so a long local run stays small.
    static constexpr std::size_t kCapacity = 10000;
    // A path or query keeps at most this many characters of its start (then "…"): the client's
    // are far shorter, and the log must not hold a long target ten thousand times.
    static constexpr qsizetype kLoggedTargetChars = 512;
    // Ignored body fields named per entry; the rest are only counted. A client sends a handful,
    // and a body may hold thousands.
    static constexpr qsizetype kLoggedIgnoredNames = 8;

    enum class Details { none, headers, headersAndBody };

    // `ignoredFields` names body fields the service accepted without using.
    void record(const Request &request,
                int status,
                Details details,
                const QStringList &ignoredFields = {});
    void clear() { _entries.clear(); }
    const std::deque<LoggedRequest> &entries() const { return _entries; }
    // [{"method", "path", "query", "status"}], oldest first, with "ignored" (the first field
    // names) and "ignoredCount" (all of them) when the service accepted fields it does not use.
    // Entries with details also carry "headers"
    // ([[name, value], ...]) and may carry "body" (UTF-8 text) or "bodyBase64" (bytes that are not
    // UTF-8, such as a picture).
    Json toJson() const;

    // The query as logged: values of parameters that may carry a secret replaced by "redacted".
    static QString maskedQuery(const QUrlQuery &query);
    // The headers as logged: credentials keep only their scheme, "Bearer <redacted>".
    static QList<QPair<QByteArray, QByteArray>>
    maskedHeaders(const QList<QPair<QByteArray, QByteArray>> &headers);

private:
    std::deque<LoggedRequest> _entries;
};

} // namespace df::standin

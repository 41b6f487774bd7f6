#pragma once
// What reached the stand-in, for tests to compare with what the client was meant to send: the
// method, the path, the query (secret parameters masked) and the status. Never bodies or headers.

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <deque>
#include <df_core/json_limits.h>

namespace df::standin {

struct LoggedRequest
{
    QByteArray method;
    QString path;
    QString query;
    int status = 0; // 0: the connection was dropped without an answer
};

class RequestLog
{
public:
    // The oldest entries go once the log holds this many, so a long local run stays small.
    static constexpr std::size_t kCapacity = 10000;

    void record(const QByteArray &method, const QString &path, const QUrlQuery &query, int status);
    void clear() { _entries.clear(); }
    const std::deque<LoggedRequest> &entries() const { return _entries; }
    // [{"method", "path", "query", "status"}], oldest first.
    Json toJson() const;

    // The query as logged: values of parameters that may carry a secret replaced by "redacted".
    static QString maskedQuery(const QUrlQuery &query);

private:
    std::deque<LoggedRequest> _entries;
};

} // namespace df::standin

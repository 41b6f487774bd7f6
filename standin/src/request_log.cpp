/*
 * Keeps a bounded list of handled requests in memory and renders it as JSON. Each request is
 * reduced when it is recorded: long targets are shortened, secret query and header values are
 * replaced, and headers and body are kept only at the detail level the caller passes. Rendering
 * copies the stored entries and masks nothing again, so whatever must stay out has to be removed
 * while recording. The list has no lock of its own.
 */
#include "request_log.h"

#include <df_core/text.h>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

QString loggedTarget(const QString &text)
{
    // Sizes count UTF-16 units. A text of exactly 512 is returned unchanged; one of 513 is cut and
    // gets the ellipsis on top of the limit.
    if (text.size() <= RequestLog::kLoggedTargetChars)
        return text;
    return cutToUtf16(text, RequestLog::kLoggedTargetChars) + u'\u2026';
}

} // namespace

void RequestLog::record(const Request &request,
                        int status,
                        Details details,
                        const QStringList &ignoredFields)
{
    // Making room first means the deque never exceeds kCapacity: at 10000 entries the oldest goes
    // and the new one brings it back to 10000.
    if (_entries.size() >= kCapacity)
        _entries.pop_front();
    // The query is masked before it is shortened, so the limit applies to the text as logged. The
    // min() is needed because first() must not be asked for more than the list holds: 3 names keep
    // 3, while 20 keep 8 with a count of 20.
    LoggedRequest entry { request.method,
                          loggedTarget(request.path),
                          loggedTarget(maskedQuery(request.query)),
                          status,
                          {},
                          {},
                          ignoredFields.first(std::min(ignoredFields.size(), kLoggedIgnoredNames)),
                          ignoredFields.size() };
    // Left unset, the headers are missing from the JSON; a recorded request without headers gives
    // an empty array instead.
    if (details != Details::none)
        entry.headers = maskedHeaders(request.headers);
    // The body is stored whole and unmasked, so the caller must choose this level only for bodies
    // that may be kept.
    if (details == Details::headersAndBody)
        entry.body = request.body;
    _entries.push_back(std::move(entry));
}

Json RequestLog::toJson() const
{
    Json out = Json::array();
    for (const LoggedRequest &entry : _entries) {
        Json item = { { "method", entry.method.toStdString() },
                      { "path", entry.path.toStdString() },
                      { "query", entry.query.toStdString() },
                      { "status", entry.status } };
        if (!entry.ignoredFields.isEmpty()) {
            Json ignored = Json::array();
            for (const QString &field : entry.ignoredFields)
                ignored.push_back(field.toStdString());
            item["ignored"] = std::move(ignored);
            item["ignoredCount"] = entry.ignoredCount;
        }
        if (entry.headers) {
            Json headers = Json::array();
            // Pairs in an array keep the order and any repeated names, which an object keyed by
            // name would lose.
            for (const auto &[name, value] : *entry.headers)
                headers.push_back({ name.toStdString(), value.toStdString() });
            item["headers"] = std::move(headers);
        }
        if (entry.body) {
            // Text goes in as it is; anything the UTF-8 round trip would change goes in base64.
            const QString text = QString::fromUtf8(*entry.body);
            // A lone byte FF, for example, decodes to U+FFFD and encodes back as EF BF BD, so that
            // body goes out as base64.
            if (text.toUtf8() == *entry.body)
                item["body"] = text.toStdString();
            else
                item["bodyBase64"] = entry.body->toBase64().toStdString();
        }
        out.push_back(std::move(item));
    }
    return out;
}

QString RequestLog::maskedQuery(const QUrlQuery &query)
{
    // Nothing the client sends today puts a secret in a query, but a realtime socket or a
    // mistaken caller might; the log must not keep it either way.
    static const QStringList secretKeys
        = { u"access_token"_s, u"refresh_token"_s, u"token"_s,  u"password"_s, u"code"_s,
            u"auth_code"_s,    u"code_verifier"_s, u"apikey"_s, u"key"_s };
    QUrlQuery masked;
    const auto items = query.queryItems(QUrl::FullyEncoded);
    for (const auto &[key, value] : items) {
        // Names are compared decoded and in lower case, so "Token" matches "token"; the key itself
        // is logged as the query gave it.
        const QString name = QUrl::fromPercentEncoding(key.toUtf8()).toLower();
        masked.addQueryItem(key, secretKeys.contains(name) ? u"redacted"_s : value);
    }
    return masked.toString(QUrl::FullyEncoded);
}

QList<QPair<QByteArray, QByteArray>>
RequestLog::maskedHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    static const QList<QByteArray> secretHeaders = { "authorization"_ba,
                                                     "proxy-authorization"_ba,
                                                     "cookie"_ba,
                                                     // The assistant providers' own-key headers.
                                                     "x-api-key"_ba,
                                                     "x-goog-api-key"_ba };
    QList<QPair<QByteArray, QByteArray>> out;
    out.reserve(headers.size());
    for (const auto &[name, value] : headers) {
        // Header names are case-insensitive, so the entries of secretHeaders must be written in
        // lower case to match.
        if (!secretHeaders.contains(name.toLower())) {
            out.append({ name, value });
            continue;
        }
        // The scheme shows that a credential of the right kind was sent; the rest is the secret.
        const qsizetype space = value.indexOf(' ');
        // "Bearer abc" has its space at 6 and becomes "Bearer <redacted>". Without a space (-1),
        // or with one at the start (0), the whole value is replaced.
        out.append({ name, space > 0 ? value.left(space) + " <redacted>" : "<redacted>"_ba });
    }
    return out;
}

} // namespace df::standin

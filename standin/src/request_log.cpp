#include "request_log.h"

namespace df::standin {

using namespace Qt::StringLiterals;

void RequestLog::record(const QByteArray &method,
                        const QString &path,
                        const QUrlQuery &query,
                        int status)
{
    if (_entries.size() >= kCapacity)
        _entries.pop_front();
    _entries.push_back({ method, path, maskedQuery(query), status });
}

Json RequestLog::toJson() const
{
    Json out = Json::array();
    for (const LoggedRequest &entry : _entries) {
        out.push_back({ { "method", entry.method.toStdString() },
                        { "path", entry.path.toStdString() },
                        { "query", entry.query.toStdString() },
                        { "status", entry.status } });
    }
    return out;
}

QString RequestLog::maskedQuery(const QUrlQuery &query)
{
    // Nothing the client sends today puts a secret in a query, but a realtime socket or a
    // mistaken caller might; the log must not keep it either way.
    static const QStringList secretKeys
        = { u"access_token"_s, u"refresh_token"_s, u"token"_s,         u"password"_s,
            u"code"_s,         u"auth_code"_s,     u"code_verifier"_s, u"apikey"_s };
    QUrlQuery masked;
    const auto items = query.queryItems(QUrl::FullyEncoded);
    for (const auto &[key, value] : items) {
        const QString name = QUrl::fromPercentEncoding(key.toUtf8()).toLower();
        masked.addQueryItem(key, secretKeys.contains(name) ? u"redacted"_s : value);
    }
    return masked.toString(QUrl::FullyEncoded);
}

} // namespace df::standin

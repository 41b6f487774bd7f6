#include "df_api/reply_text.h"

#include <QList>
#include <QStringDecoder>

namespace df::api {
namespace {

struct ContentType
{
    QByteArray mediaType; // lower case, without parameters
    QByteArray charset; // as given, without quotes; empty when absent
};

ContentType parseContentType(const QByteArray &header)
{
    const QList<QByteArray> parts = header.split(';');
    ContentType type;
    type.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        type.charset = value;
    }
    return type;
}

} // namespace

QString decodeReplyText(const QByteArray &contentType, const QByteArray &body)
{
    const ContentType type = parseContentType(contentType);
    if (!type.charset.isEmpty()) {
        // "System" would make the reading depend on this machine's locale: not a known charset.
        const auto encoding = QStringConverter::encodingForName(type.charset.constData());
        if (encoding && *encoding != QStringConverter::System) {
            QStringDecoder decoder(*encoding);
            return decoder.decode(body);
        }
    }
    if (type.charset.isEmpty() && type.mediaType == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

std::optional<Json> readReplyJson(const QString &text)
{
    if (text.isEmpty())
        return Json::object();
    try {
        return parseJson(text.toUtf8());
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

} // namespace df::api

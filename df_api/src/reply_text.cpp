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

// `failed` is set when the bytes are not valid in the encoding they are read in.
QString decodeReply(const QByteArray &contentType, const QByteArray &body, bool &failed)
{
    const ContentType type = parseContentType(contentType);
    std::optional<QStringConverter::Encoding> encoding;
    if (!type.charset.isEmpty()) {
        encoding = QStringConverter::encodingForName(type.charset.constData());
        // "System" would make the reading depend on this machine's locale: not a known charset.
        if (encoding == QStringConverter::System)
            encoding.reset();
    } else if (type.mediaType == "application/json") {
        encoding = QStringConverter::Utf8;
    }
    if (!encoding)
        return QString::fromLatin1(body);
    // Stateless: bytes cut off at the end count as invalid rather than waiting for more.
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    failed = decoder.hasError();
    return text;
}

} // namespace

QString decodeReplyText(const QByteArray &contentType, const QByteArray &body)
{
    bool failed = false;
    return decodeReply(contentType, body, failed);
}

std::optional<QString> decodeReplyTextExactly(const QByteArray &contentType, const QByteArray &body)
{
    bool failed = false;
    QString text = decodeReply(contentType, body, failed);
    if (failed)
        return std::nullopt;
    return text;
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

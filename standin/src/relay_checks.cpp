/*
 * Checks what a relay request carries and turns each failure into one shape of JSON error. A
 * handler reads its body through relayBody, then takes fields out of the parsed Json with the text
 * and id helpers, which give back a usable value or leave by way of refuse. The is... tests only
 * answer true or false and leave the refusal to their caller. Nothing is kept between calls except
 * the compiled patterns.
 */
#include "relay_checks.h"

#include <QRegularExpression>
#include <df_core/text.h>

namespace df::standin {

using namespace Qt::StringLiterals;

Reply relayError(int status, const char *reason, const QString &message)
{
    return Reply::json(status, Json { { "error", message.toStdString() }, { "reason", reason } });
}

// Leaves only by throwing, so code after a call runs only when the check passed; relayBody relies
// on this to end its catch without a return value.
void refuse(int status, const char *reason, const QString &message)
{
    throw HttpError(relayError(status, reason, message));
}

Json relayBody(const Request &request, std::initializer_list<BodyField> fields)
{
    try {
        return parseJsonBody(request, fields);
    } catch (const BodyRefused &refused) {
        // The parser's own status is kept, and only 413 gets a reason of its own, so a client can
        // tell an oversized body from a malformed one.
        refuse(refused.status(),
               refused.status() == 413 ? "too_large" : "bad_body",
               refused.message());
    }
}

void relayObject(const Json &value, std::initializer_list<BodyField> fields, const QString &what)
{
    try {
        checkObject(value, fields, what);
    } catch (const BodyRefused &refused) {
        refuse(refused.status(), "bad_body", refused.message());
    }
}

void requireNoBody(const Request &request)
{
    if (!request.body.isEmpty())
        refuse(400, "bad_body", u"This operation takes no body"_s);
}

bool isUpperUuid(const QString &text)
{
    static const QRegularExpression form(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return form.match(text).hasMatch();
}

bool isLowerUuid(const QString &text)
{
    static const QRegularExpression form(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
    return form.match(text).hasMatch();
}

// Mixed case fails both forms: the letters must be all upper or all lower.
bool isUuid(const QString &text)
{
    return isUpperUuid(text) || isLowerUuid(text);
}

QString upperUuidField(const Json &body, std::string_view name)
{
    const QString value = textField(body, name);
    if (!isUpperUuid(value)) {
        refuse(400,
               "bad_id",
               u"Field %1 must be an id in upper case"_s.arg(
                   QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
    }
    return value;
}

namespace {

// Trims first, so the length limit ignores outer blanks, a text of blanks alone counts as empty,
// and a line break is refused only inside the text. The trimmed value is what the caller gets.
QString checkedText(const Json &body,
                    std::string_view name,
                    const std::function<bool(const QString &)> &tooLong,
                    bool allowEmpty,
                    const char *reason)
{
    // A string_view need not end in a null, so its size goes along.
    const QString field = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString value = textField(body, name).trimmed();
    if (tooLong(value))
        refuse(400, reason, u"Field %1 is too long"_s.arg(field));
    if (value.isEmpty() && !allowEmpty)
        refuse(400, reason, u"Field %1 must not be empty"_s.arg(field));
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control)
            refuse(400, reason, u"Field %1 must not hold control characters"_s.arg(field));
    }
    return value;
}

} // namespace

QString boundedText(const Json &body,
                    std::string_view name,
                    qsizetype maxLength,
                    bool allowEmpty,
                    const char *reason)
{
    return checkedText(
        body,
        name,
        [maxLength](const QString &value) { return value.size() > maxLength; },
        allowEmpty,
        reason);
}

// Counts graphemes where boundedText counts UTF-16 units: "e" with a combining accent is one here
// and two there.
QString boundedCharacters(const Json &body,
                          std::string_view name,
                          qsizetype maxCharacters,
                          bool allowEmpty,
                          const char *reason)
{
    return checkedText(
        body,
        name,
        [maxCharacters](const QString &value) { return graphemeCount(value) > maxCharacters; },
        allowEmpty,
        reason);
}

// Unlike checkedText, keeps outer blanks and line breaks as sent; trimming serves only the test
// for emptiness.
QString momentText(const Json &body, std::string_view name, bool allowEmpty)
{
    const QString field = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString text = textField(body, name);
    // Both limits are needed, as one grapheme can hold a long run of combining marks.
    if (text.size() > kMomentUnits || graphemeCount(text) > kMomentCharacters)
        refuse(400, "bad_body", u"Field %1 is too long"_s.arg(field));
    if (!allowEmpty && text.trimmed().isEmpty())
        refuse(400, "bad_body", u"Field %1 must not be empty"_s.arg(field));
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            refuse(400, "bad_body", u"Field %1 must not hold control characters"_s.arg(field));
    }
    return text;
}

bool isBase64Url(const QString &text, int bytes)
{
    static const QRegularExpression form(u"^[A-Za-z0-9_-]*$"_s);
    // Unpadded base64 of n bytes has ceil(4n / 3) characters.
    if (text.size() != (4 * bytes + 2) / 3 || !form.match(text).hasMatch())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
            | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == bytes;
}

} // namespace df::standin

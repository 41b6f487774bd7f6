#include "json_body.h"

#include <algorithm>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

bool hasType(const Json &value, JsonType type)
{
    switch (type) {
    case JsonType::string:
        return value.is_string();
    case JsonType::boolean:
        return value.is_boolean();
    case JsonType::integer:
        return value.is_number_integer();
    case JsonType::any:
        return true;
    }
    return false;
}

QString typeName(JsonType type)
{
    switch (type) {
    case JsonType::string:
        return u"a string"_s;
    case JsonType::boolean:
        return u"a boolean"_s;
    case JsonType::integer:
        return u"a whole number"_s;
    case JsonType::any:
        break;
    }
    return u"a value"_s;
}

// The media type without parameters, lower-cased: "application/json; charset=utf-8" gives
// "application/json".
QByteArray mediaType(const Request &request)
{
    QByteArray type = request.header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().toLower();
}

void checkSize(const Request &request)
{
    if (static_cast<std::size_t>(request.body.size()) > kMaxBodyBytes)
        failWithMessage(413, u"Request body is too large"_s);
}

QString fieldName(std::string_view name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

Json readJsonBody(const Request &request, std::initializer_list<BodyField> fields)
{
    checkSize(request);
    if (mediaType(request) != "application/json")
        failWithMessage(400, u"Content-Type must be application/json"_s);
    Json body;
    try {
        body = parseJson(request.body, { .maxBytes = kMaxBodyBytes, .maxDepth = 8 });
    } catch (const JsonError &) {
        failWithMessage(400, u"Could not parse request body as JSON"_s);
    }
    if (!body.is_object())
        failWithMessage(400, u"Request body must be a JSON object"_s);
    for (const auto &[key, value] : body.items()) {
        const auto field = std::find_if(
            fields.begin(), fields.end(), [&key](const BodyField &f) { return f.name == key; });
        if (field == fields.end())
            failWithMessage(400, u"Unexpected field: %1"_s.arg(QString::fromStdString(key)));
        if (!hasType(value, field->type))
            failWithMessage(
                400, u"Field %1 must be %2"_s.arg(fieldName(field->name), typeName(field->type)));
    }
    for (const BodyField &field : fields) {
        if (field.required && !body.contains(field.name))
            failWithMessage(400, u"Missing field: %1"_s.arg(fieldName(field.name)));
    }
    return body;
}

QUrlQuery readFormBody(const Request &request)
{
    checkSize(request);
    if (mediaType(request) != "application/x-www-form-urlencoded")
        failWithMessage(400, u"Content-Type must be application/x-www-form-urlencoded"_s);
    // Forms encode spaces as "+", which QUrlQuery leaves alone.
    QByteArray text = request.body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

QString textField(const Json &body, std::string_view name)
{
    return QString::fromStdString(body.at(name).get<std::string>());
}

} // namespace df::standin

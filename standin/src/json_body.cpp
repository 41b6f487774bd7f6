/*
 * Checks request bodies before handlers use them. JSON goes through parseObject for size, media
 * type and syntax, then through checkFields, which compares the keys with the caller's field list.
 * The parse functions report a refusal by throwing BodyRefused, while the read functions pass it
 * to failWithMessage. The strict route refuses unknown keys; the lenient one lists and removes
 * them. Field checks cover one level, so a nested object needs its own checkObject call.
 */
#include "json_body.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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
        // Goes by how the number is stored: one held as floating point is refused even when its
        // value is whole.
        return value.is_number_integer();
    case JsonType::number:
        // The parser gives no infinities or NaN, but a number past the double range reads as one.
        return value.is_number() && std::isfinite(value.get<double>());
    case JsonType::object:
        return value.is_object();
    case JsonType::array:
        return value.is_array();
    case JsonType::any:
        return true;
    }
    // Reached only by a value outside the enum, which then matches nothing.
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
    case JsonType::number:
        return u"a number"_s;
    case JsonType::object:
        return u"an object"_s;
    case JsonType::array:
        return u"a list"_s;
    case JsonType::any:
        break;
    }
    return u"a value"_s;
}

void checkSize(const Request &request)
{
    // Runs before parsing, so an oversized body costs no parse and gets 413 rather than a syntax
    // error.
    if (static_cast<std::size_t>(request.body.size()) > kMaxBodyBytes)
        throw BodyRefused(413, u"Request body is too large"_s);
}

QString fieldName(std::string_view name)
{
    // A string_view need not end with a zero byte, so the length is passed along.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// "name" at the top level, "avatar.style" inside the avatar.
QString qualified(const QString &what, const QString &name)
{
    return what.isEmpty() ? name : what + u'.' + name;
}

// Checks the known keys; unknown ones are refused, or named in `ignored` when it is given.
void checkFields(const Json &body,
                 std::span<const BodyField> fields,
                 const QString &what,
                 QStringList *ignored = nullptr)
{
    // Goes through the keys the body has; required keys it lacks are found by the second loop. The
    // first problem thrown ends the check, so a wrong type is reported before a missing field.
    for (const auto &[key, value] : body.items()) {
        // Named again: clang 14 cannot capture a structured binding.
        const std::string &name = key;
        const auto field = std::find_if(
            fields.begin(), fields.end(), [&name](const BodyField &f) { return f.name == name; });
        // The key is the client's text; it is named back only when it is short and printable.
        const auto shortKey = [&key] { return QString::fromStdString(key).left(40); };
        if (field == fields.end() && ignored) {
            ignored->append(qualified(what, shortKey()));
            continue;
        }
        if (field == fields.end())
            throw BodyRefused(400, u"Unexpected field: %1"_s.arg(qualified(what, shortKey())));
        // Null passes here only for a field that is nullable and not required; otherwise it faces
        // the type check, where only JsonType::any accepts it.
        if (value.is_null() && field->nullable && !field->required)
            continue;
        if (!hasType(value, field->type))
            throw BodyRefused(400,
                              u"Field %1 must be %2"_s.arg(qualified(what, fieldName(field->name)),
                                                           typeName(field->type)));
    }
    for (const BodyField &field : fields) {
        if (field.required && !body.contains(field.name))
            throw BodyRefused(400,
                              u"Missing field: %1"_s.arg(qualified(what, fieldName(field.name))));
    }
}

} // namespace

QByteArray mediaType(const Request &request)
{
    QByteArray type = request.header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    // Parameters are cut off before trimming and lower-casing, so "Application/JSON ;
    // charset=utf-8" compares equal to "application/json".
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().toLower();
}

namespace {

Json parseObject(const Request &request)
{
    checkSize(request);
    if (mediaType(request) != "application/json")
        throw BodyRefused(400, u"Content-Type must be application/json"_s);
    Json body;
    try {
        body = parseJson(request.body, { .maxBytes = kMaxBodyBytes, .maxDepth = 8 });
    } catch (const JsonError &) {
        throw BodyRefused(400, u"Could not parse request body as JSON"_s);
    }
    // The field checks work on keys, so valid JSON such as a list or a bare number is refused
    // here.
    if (!body.is_object())
        throw BodyRefused(400, u"Request body must be a JSON object"_s);
    return body;
}

} // namespace

Json parseJsonBody(const Request &request, std::initializer_list<BodyField> fields)
{
    Json body = parseObject(request);
    // The empty name marks the top level, so messages give plain field names without a prefix.
    checkFields(body, std::span(fields.begin(), fields.size()), {});
    return body;
}

LenientBody parseLenientBody(const Request &request, std::span<const BodyField> fields)
{
    LenientBody body { parseObject(request), {} };
    // Known fields are still held to their types and required ones must be present; being lenient
    // covers unknown keys only.
    checkFields(body.json, fields, {}, &body.ignored);
    // Removal waits until checkFields has finished iterating. With only "a" known, {"a":1,"x":2}
    // becomes {"a":1} and `ignored` holds "x". Erasing returns the next item, so the loop must not
    // advance again.
    for (auto item = body.json.begin(); item != body.json.end();) {
        const std::string &key = item.key();
        const bool known = std::any_of(
            fields.begin(), fields.end(), [&key](const BodyField &f) { return f.name == key; });
        item = known ? std::next(item) : body.json.erase(item);
    }
    return body;
}

// Meant for a value already taken out of a body, since JsonType::object says nothing about the
// keys inside. `what` is the field's own name and prefixes the names in messages.
void checkObject(const Json &value, std::initializer_list<BodyField> fields, const QString &what)
{
    if (!value.is_object())
        throw BodyRefused(400, u"Field %1 must be an object"_s.arg(what));
    checkFields(value, std::span(fields.begin(), fields.size()), what);
}

Json readJsonBody(const Request &request, std::initializer_list<BodyField> fields)
{
    try {
        return parseJsonBody(request, fields);
    } catch (const BodyRefused &refused) {
        // Must not return: there is no Json to give back after it. The status and message are
        // passed on unchanged.
        failWithMessage(refused.status(), refused.message());
    }
}

QUrlQuery readFormBody(const Request &request)
{
    // Uses failWithMessage directly, unlike checkSize, whose BodyRefused nothing here would catch.
    // The code after it relies on the call not returning.
    if (static_cast<std::size_t>(request.body.size()) > kMaxBodyBytes)
        failWithMessage(413, u"Request body is too large"_s);
    if (mediaType(request) != "application/x-www-form-urlencoded")
        failWithMessage(400, u"Content-Type must be application/x-www-form-urlencoded"_s);
    // Forms encode spaces as "+", which QUrlQuery leaves alone.
    QByteArray text = request.body;
    // Done while the text is still percent-encoded, so a real plus sign, sent as %2B, is not
    // turned into a space.
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

QString textField(const Json &body, std::string_view name)
{
    // Throws if the field is absent or not a string, so call it only after a check has established
    // both; an optional or nullable field needs its own test first.
    return QString::fromStdString(body.at(name).get<std::string>());
}

} // namespace df::standin

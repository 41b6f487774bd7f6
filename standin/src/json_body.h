#pragma once
// Strict request bodies: a JSON object with exactly the keys the client is meant to send, each of
// its type. Anything else is refused before a handler looks at the values. Each service words the
// refusal in its own shape: the auth service as {"msg": ...}, the relay as {"error", "reason"}.

#include "http.h"

#include <QStringList>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace df::standin {

enum class JsonType { string, boolean, integer, number, object, array, any };

struct BodyField
{
    std::string_view name;
    JsonType type;
    bool required = true;
    bool nullable = false; // null counts as absent (an optional field only)
};

// Why a body was refused: the status and a sentence that names the field, never its value.
class BodyRefused : public std::exception
{
public:
    BodyRefused(int status, QString message)
        : _status(status)
        , _message(std::move(message))
    { }
    int status() const { return _status; }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return "body refused"; }

private:
    int _status;
    QString _message;
};

// The body as a JSON object holding only `fields`, every required one present, each of its type.
// The Content-Type must be JSON and the body at most kMaxBodyBytes (else 413). Throws BodyRefused.
Json parseJsonBody(const Request &request, std::initializer_list<BodyField> fields);

// A body as the hosted auth service reads one: keys outside `fields` are dropped from `json` and
// named in `ignored` instead of being refused; the known ones are checked as above.
struct LenientBody
{
    Json json;
    QStringList ignored;
};
LenientBody parseLenientBody(const Request &request, std::span<const BodyField> fields);

// The same check for an object nested in a body; `what` names it in the refusal ("avatar").
// Throws BodyRefused.
void checkObject(const Json &value, std::initializer_list<BodyField> fields, const QString &what);

// parseJsonBody, refusing with {"msg": ...} (HttpError).
Json readJsonBody(const Request &request, std::initializer_list<BodyField> fields);

// Form fields of an "application/x-www-form-urlencoded" body (the browser pages post these).
// Throws HttpError for another content type or an oversized body.
QUrlQuery readFormBody(const Request &request);

// The text, bool or whole number of a field that readJsonBody has checked.
QString textField(const Json &body, std::string_view name);

// The media type without parameters, lower-cased: "application/json; charset=utf-8" gives
// "application/json".
QByteArray mediaType(const Request &request);

} // namespace df::standin

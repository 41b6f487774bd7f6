#pragma once
// Strict request bodies: a JSON object with exactly the keys the client is meant to send, each of
// its type. Anything else is refused with 400 {"msg": ...} before a handler looks at the values.

#include "http.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace df::standin {

inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

enum class JsonType { string, boolean, integer, any };

struct BodyField
{
    std::string_view name;
    JsonType type;
    bool required = true;
};

// The body as a JSON object holding only `fields`, every required one present, each of its type.
// The Content-Type must be JSON and the body at most kMaxBodyBytes (else 413). Throws HttpError.
Json readJsonBody(const Request &request, std::initializer_list<BodyField> fields);

// Form fields of an "application/x-www-form-urlencoded" body (the browser pages post these).
// Throws HttpError for another content type or an oversized body.
QUrlQuery readFormBody(const Request &request);

// The text, bool or whole number of a field that readJsonBody has checked.
QString textField(const Json &body, std::string_view name);

} // namespace df::standin

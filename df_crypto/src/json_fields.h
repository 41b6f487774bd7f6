#pragma once
// Reading fields of the JSON forms. A missing field or one of the wrong type is an error of JSON
// decoding (nlohmann's own exceptions), which passes to the caller unchanged.

#include "df_core/json_limits.h"

#include <QByteArray>
#include <string>

namespace df::crypto {

inline const std::string &textField(const Json &object, const char *key)
{
    return object.at(key).get_ref<const std::string &>();
}

inline QByteArrayView textBytes(const Json &object, const char *key)
{
    const std::string &text = textField(object, key);
    return { text.data(), static_cast<qsizetype>(text.size()) };
}

// True when `object` is an object whose "v" is the number 1.
inline bool isVersionOne(const Json &object)
{
    if (!object.is_object())
        return false;
    const auto v = object.find("v");
    return v != object.end() && v->is_number() && *v == 1;
}

} // namespace df::crypto

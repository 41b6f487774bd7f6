#pragma once
// What the realtime service reads out of a frame's JSON without trusting its shape.

#include "http.h"

#include <QString>

namespace df::standin::realtime {

inline QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The value at `key` when `object` is an object holding it; null otherwise.
inline const Json &field(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

} // namespace df::standin::realtime

#pragma once
// What the kit's routines check of their numbers before anything reaches the painter, and the
// one unit they convert: scenes turn things in radians, QPainter in degrees.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace df::scenes {

inline bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

inline double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

} // namespace df::scenes

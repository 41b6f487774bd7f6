#pragma once
// An enum's names on the wire, written once as a table and read both ways at the JSON boundary.

#include <QLatin1String>
#include <QString>
#include <optional>
#include <span>

namespace df::watch {

template<typename E> struct WireName
{
    E value;
    const char *wire;
};

// The wire name of `value`; every value has a row.
template<typename E> const char *wireNameOf(std::span<const WireName<E>> table, E value)
{
    for (const WireName<E> &row : table) {
        if (row.value == value)
            return row.wire;
    }
    Q_UNREACHABLE();
    return "";
}

// The value written as `wire`, or nothing for a name the table lacks.
template<typename E>
std::optional<E> valueNamed(std::span<const WireName<E>> table, const QString &wire)
{
    for (const WireName<E> &row : table) {
        if (wire == QLatin1String(row.wire))
            return row.value;
    }
    return std::nullopt;
}

} // namespace df::watch

/*
 * Looks views up by place in a table that is checked once, when built.
 */
#include "screen_registry.h"

#include <QWidget>
#include <algorithm>
#include <stdexcept>

namespace df {

ScreenRegistry::ScreenRegistry(std::vector<Entry> entries)
    : _entries(std::move(entries))
{
    // Each entry is compared with those before it, so the second of a pair throws.
    for (auto it = _entries.begin(); it != _entries.end(); ++it)
        if (std::any_of(_entries.begin(), it, [&](const Entry &e) { return e.place == it->place; }))
            throw std::invalid_argument("a place has two entries in the screen table");
}

bool ScreenRegistry::has(const Place &place) const
{
    return std::any_of(
        _entries.begin(), _entries.end(), [&](const Entry &e) { return e.place == place; });
}

QWidget *ScreenRegistry::make(const Place &place, const ScreenParts &parts) const
{
    for (const Entry &e : _entries)
        if (e.place == place)
            return e.make(parts);
    return nullptr;
}

ViewMaker viewsOf(const ScreenParts &parts)
{
    // The maker keeps its own copy of the parts, but what their references and pointers name must
    // outlive it.
    return [parts](const Place &place) { return parts.screens.make(place, parts); };
}

} // namespace df

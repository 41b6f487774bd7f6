/*
 * Converts between a free position in an area and a docked one, held as an edge plus a fraction
 * from 0 to 1 along it. snapDock makes the placement from a box and restingBox turns it back into
 * one, also for an area of another size.
 */
#include "df_core/dock.h"

#include <algorithm>
#include <cmath>

namespace df {
namespace {

struct DockEdgeName
{
    DockEdge edge;
    const char *name;
};

constexpr DockEdgeName kDockEdgeNames[] = {
    { DockEdge::bottom, "bottom" },
    { DockEdge::top, "top" },
    { DockEdge::left, "left" },
    { DockEdge::right, "right" },
};

// NaN is caught first because std::clamp would let it through.
double withinUnit(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

QString dockEdgeName(DockEdge edge)
{
    for (const DockEdgeName &entry : kDockEdgeNames) {
        if (entry.edge == edge)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("bottom");
}

std::optional<DockEdge> dockEdgeNamed(const QString &name)
{
    for (const DockEdgeName &entry : kDockEdgeNames) {
        if (name == QLatin1String(entry.name))
            return entry.edge;
    }
    return std::nullopt;
}

DockPlacement::DockPlacement(DockEdge edge, double along)
    : _edge(edge)
    , _along(withinUnit(along))
{ }

bool DockPlacement::operator==(const DockPlacement &other) const
{
    return _edge == other._edge && std::abs(_along - other._along) < 1e-9;
}

// In a 1000 by 800 area at the origin, a 100 by 50 item at (225, 740) has its centre 35 from the
// bottom, the nearest edge, and gives 225 / 900 = 0.25.
DockPlacement snapDock(const Box &area, const Box &item)
{
    const double cx = item.x + item.width / 2;
    const double cy = item.y + item.height / 2;
    const double bottom = area.bottom() - cy;
    const double top = cy - area.y;
    const double left = cx - area.x;
    const double right = area.right() - cx;
    const double nearest = std::min({ bottom, top, left, right });

    DockEdge edge = DockEdge::top;
    // Ties go to bottom, then left, then right; top is what remains.
    if (nearest == bottom)
        edge = DockEdge::bottom;
    else if (nearest == left)
        edge = DockEdge::left;
    else if (nearest == right)
        edge = DockEdge::right;

    const bool across = edge == DockEdge::bottom || edge == DockEdge::top;
    const double span = across ? area.width - item.width : area.height - item.height;
    // With no room to slide there is no meaningful fraction, so the item counts as centred and the
    // division is avoided.
    if (!(span > 0))
        return { edge, 0.5 };
    const double offset = across ? item.x - area.x : item.y - area.y;
    return { edge, offset / span };
}

// On the side edges the item lies turned, with width and height swapped: 100 by 50 at the right of
// a 1000 by 800 area, halfway along, gives (950, 350) sized 50 by 100.
Box restingBox(const Box &area, const DockPlacement &placement, double width, double height)
{
    const double a = placement.along();
    switch (placement.edge()) {
    case DockEdge::bottom:
        return {
            area.x + a * std::max(area.width - width, 0.0), area.bottom() - height, width, height
        };
    case DockEdge::top:
        return { area.x + a * std::max(area.width - width, 0.0), area.y, width, height };
    case DockEdge::left:
        return { area.x, area.y + a * std::max(area.height - width, 0.0), height, width };
    case DockEdge::right:
        return {
            area.right() - height, area.y + a * std::max(area.height - width, 0.0), height, width
        };
    }
    return {};
}

} // namespace df

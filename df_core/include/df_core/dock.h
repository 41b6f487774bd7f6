#pragma once
// Where the companion's characters rest: rectangles in logical screen pixels, the screen edges
// and a place along one of them, and the two sums the overlay makes with them (which edge a
// dropped character snaps to, and the box it rests in).

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace df {

struct Box
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const Box &) const = default;
};

// In this order; the name is the stored form.
enum class DockEdge { bottom, top, left, right };

QString dockEdgeName(DockEdge edge);
std::optional<DockEdge> dockEdgeNamed(const QString &name);

class DockPlacement
{
public:
    // Along is kept within 0 to 1.
    DockPlacement(DockEdge edge = DockEdge::bottom, double along = 0.9);

    DockEdge edge() const { return _edge; }
    double along() const { return _along; }
    // The same edge at another place, kept within 0 to 1.
    DockPlacement copyWith(double along) const { return { _edge, along }; }

    // Places a billionth apart are one place.
    bool operator==(const DockPlacement &other) const;

private:
    DockEdge _edge;
    double _along;
};

// Only the edge goes into the hash: equality lets along differ by a hair, and any rounding of
// along would split two equal places that straddle a rounding step into different buckets.
inline size_t qHash(const DockPlacement &placement, size_t seed = 0)
{
    return ::qHash(int(placement.edge()), seed);
}

// The edge and place a character dropped with the box `item` snaps to within `area`: the edge
// nearest the item's centre (ties: bottom, left, right, top), the place from the item's corner.
DockPlacement snapDock(const Box &area, const Box &item);

// The box of a character `width` wide and `height` tall resting at `placement` within `area`. On
// the side edges it lies on its side: as wide as it is tall, sliding by its width.
Box restingBox(const Box &area, const DockPlacement &placement, double width, double height);

} // namespace df

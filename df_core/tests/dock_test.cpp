// Where characters rest on the screen edges: snapping a dropped box to an edge, the box a
// character rests in, and placements that compare and hash alike.

#include <QHash>
#include <QSet>
#include <df_core/dock.h>
#include <df_testkit/testkit.h>

namespace df {

// Found by the failure messages through the argument's namespace.
inline void PrintTo(const Box &box, std::ostream *os)
{
    *os << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

inline void PrintTo(const DockPlacement &placement, std::ostream *os)
{
    *os << dockEdgeName(placement.edge()).toStdString() << "@" << placement.along();
}

namespace {

TEST(DockPlacement, EdgesByNameAndAlongKeptWithinTheEdge)
{
    for (const DockEdge edge : { DockEdge::bottom, DockEdge::top, DockEdge::left, DockEdge::right })
        EXPECT_EQ(dockEdgeNamed(dockEdgeName(edge)), edge);
    EXPECT_EQ(dockEdgeName(DockEdge::left), QStringLiteral("left"));
    EXPECT_FALSE(dockEdgeNamed(QStringLiteral("Left")));
    EXPECT_EQ(DockPlacement(DockEdge::top, 1.7).along(), 1.0);
    EXPECT_EQ(DockPlacement(DockEdge::top, 0.4).copyWith(-3), DockPlacement(DockEdge::top, 0));
    EXPECT_EQ(DockPlacement(DockEdge::top, 0.4).copyWith(0.6).edge(), DockEdge::top);
}

TEST(DockPlacement, EqualPlacesHashAlikeEvenAcrossARoundingStep)
{
    // 0.1234565 and a hair above it: equal within a billionth, yet on either side of the step
    // where six decimals round one way or the other.
    const DockPlacement a(DockEdge::left, 0.1234565 - 4e-10);
    const DockPlacement b(DockEdge::left, 0.1234565 + 4e-10);
    ASSERT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<DockPlacement>({ a, b }).size(), 1);
    EXPECT_NE(a, DockPlacement(DockEdge::left, 0.1234565 + 2e-9));
    EXPECT_NE(a, DockPlacement(DockEdge::right, 0.1234565));
}

TEST(DockGeometry, SnapsADroppedBoxToTheNearestEdge)
{
    const Box area { 0, 0, 1920, 1040 };
    struct Case
    {
        const char *what;
        Box item;
        DockPlacement expected;
    };
    const std::vector<Case> cases = {
        // Centre (100, 940): 100 from the left and 100 from the bottom: bottom wins the tie.
        { "tie of left and bottom", { 50, 890, 100, 100 }, { DockEdge::bottom, 50.0 / 1820 } },
        { "near the left", { 10, 400, 100, 100 }, { DockEdge::left, 400.0 / 940 } },
        { "near the right", { 1800, 200, 100, 100 }, { DockEdge::right, 200.0 / 940 } },
        { "near the top", { 960, 5, 100, 100 }, { DockEdge::top, 960.0 / 1820 } },
        { "as wide as the area", { 0, 950, 1920, 80 }, { DockEdge::bottom, 0.5 } },
        { "dragged past the right end", { 1880, 1000, 80, 100 }, { DockEdge::bottom, 1.0 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(snapDock(area, c.item), c.expected) << c.what;
    // A work area that does not start at the origin (a taskbar on the left).
    EXPECT_EQ(snapDock({ 48, 0, 1872, 1080 }, { 48, 980, 100, 100 }),
              DockPlacement(DockEdge::bottom, 0.0));
}

TEST(DockGeometry, RestingBoxLiesOnItsSideOnTheSideEdges)
{
    const Box area { 0, 0, 1920, 1040 };
    struct Case
    {
        DockPlacement placement;
        Box expected;
    };
    const std::vector<Case> cases = {
        { { DockEdge::right, 0 }, { 1752, 0, 168, 157 } },
        { { DockEdge::right, 1 }, { 1752, 883, 168, 157 } },
        { { DockEdge::left, 0.5 }, { 0, 441.5, 168, 157 } },
        { { DockEdge::bottom, 0.9 }, { 0.9 * 1763, 872, 157, 168 } },
        { { DockEdge::top, 1 }, { 1763, 0, 157, 168 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(restingBox(area, c.placement, 157, 168), c.expected);
    // A character wider than the area stays at the area's start.
    EXPECT_EQ(restingBox({ 10, 20, 100, 300 }, { DockEdge::bottom, 0.7 }, 157, 168),
              (Box { 10, 152, 157, 168 }));
}

} // namespace
} // namespace df

// Where the overlay puts things, as tables of the pure layout: the default line along the
// taskbar, peeking, the side and top edges, what takes clicks, the view the window must cover,
// the chat, pop-ups and assistant card kept inside the work area, the bubbles, and when a dropped
// character settles at once.

#include "companion/overlay_layout.h"

#include <df_testkit/testkit.h>

namespace df {
namespace {

const QSizeF kOverlay { 1920, 1080 };
const QRectF kWork { 0, 0, 1920, 1040 };
constexpr double kT = 112;
constexpr double kW = 1.4 * kT; // 156.8
constexpr double kH = 1.5 * kT; // 168

OverlayPerson friendNamed(const QString &id)
{
    OverlayPerson p;
    p.id = id;
    p.online = true;
    return p;
}

OverlayPerson me()
{
    OverlayPerson p = friendNamed(QStringLiteral("ME"));
    p.mine = true;
    return p;
}

OverlayInput fiveFriendsAndMe()
{
    OverlayInput in;
    in.overlay = kOverlay;
    in.workArea = kWork;
    for (const char *id : { "A", "B", "C", "D", "E" })
        in.people << friendNamed(QString::fromLatin1(id));
    in.people << me();
    return in;
}

const OverlayCharacter &character(const OverlayLayout &layout, const QString &id)
{
    for (const OverlayCharacter &c : layout.characters)
        if (c.id == id)
            return c;
    throw std::runtime_error("no such character");
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

TEST(OverlayLayout, UnplacedCharactersLineUpAlongTheTaskbarOwnLast)
{
    OverlayInput in = fiveFriendsAndMe();
    in.peekWhenIdle = false;
    const OverlayLayout layout = layOutOverlay(in);
    ASSERT_EQ(layout.characters.size(), 6);
    const double along[] = { 0.9, 0.81, 0.72, 0.63, 0.54, 0.45 };
    for (int i = 0; i < 6; ++i) {
        const OverlayCharacter &c = layout.characters[i];
        EXPECT_TRUE(near(c.box.x(), along[i] * (1920 - kW))) << i << ": " << c.box.x();
        EXPECT_TRUE(near(c.box.bottom(), 1040)) << "rests on the work area's bottom";
        EXPECT_TRUE(near(c.box.width(), kW));
        EXPECT_EQ(c.quarterTurns, 0);
        EXPECT_EQ(c.hit, c.box);
    }
    EXPECT_EQ(layout.characters.back().id, QStringLiteral("ME"));

    in.taskbarEdge = DockEdge::left;
    const OverlayCharacter first = layOutOverlay(in).characters.front();
    EXPECT_EQ(first.edge, DockEdge::left) << "the line follows the taskbar's edge";
    EXPECT_EQ(first.quarterTurns, 1);
}

struct PeekCase
{
    const char *what;
    bool hasEvent;
    bool dragged;
    bool mineWithFennet;
    bool peeks;
};

TEST(OverlayLayout, AnIdleCharacterShowsFiftySixPercentOfItsDepth)
{
    const PeekCase cases[] = {
        { "idle friend", false, false, false, true },
        { "friend with an event", true, false, false, false },
        { "dragged friend", false, true, false, false },
        { "own character beside the assistant", false, false, true, false },
    };
    for (const PeekCase &c : cases) {
        OverlayInput in = fiveFriendsAndMe();
        const QString id = c.mineWithFennet ? QStringLiteral("ME") : QStringLiteral("B");
        if (c.hasEvent)
            in.people[1].hasEvent = true;
        if (c.dragged) {
            in.dragId = id;
            in.dragPos = { 500, 500 };
        }
        in.fennetShown = c.mineWithFennet;
        const OverlayLayout layout = layOutOverlay(in);
        const OverlayCharacter &ch = character(layout, id);
        EXPECT_EQ(ch.peeking, c.peeks) << c.what;
        const double shown = ch.hit.height() / ch.box.height();
        EXPECT_TRUE(near(shown, c.peeks ? 0.56 : 1.0)) << c.what << ": " << shown;
    }
    // On the left edge the character goes out to the left.
    OverlayInput in = fiveFriendsAndMe();
    in.people[0].spot = DockPlacement(DockEdge::left, 0.5);
    const OverlayLayout onTheLeft = layOutOverlay(in);
    const OverlayCharacter &left = character(onTheLeft, QStringLiteral("A"));
    EXPECT_TRUE(near(left.hit.left(), 0));
    EXPECT_TRUE(near(left.hit.width(), 0.56 * kH));
}

TEST(OverlayLayout, AFriendOnTheLeftEdgeLiesTurnedWithItsBubbleToTheRight)
{
    OverlayInput in = fiveFriendsAndMe();
    in.people[0].spot = DockPlacement(DockEdge::left, 0);
    in.people[0].hasEvent = true;
    in.people[0].bubble = QStringLiteral("hi");
    const OverlayLayout layout = layOutOverlay(in);
    const OverlayCharacter &a = character(layout, QStringLiteral("A"));
    EXPECT_EQ(a.quarterTurns, 1) << "a quarter clockwise, feet to the edge";
    EXPECT_EQ(a.box, QRectF(0, 0, kH, kW)) << "as wide as the character is tall";
    ASSERT_EQ(layout.bubbles.size(), 1);
    EXPECT_TRUE(near(layout.bubbles[0].left, kH + 6));
    EXPECT_TRUE(near(layout.bubbles[0].top, kW / 2 - 20));

    const int turns[] = { 0, 2, 1, 3 };
    for (DockEdge edge : { DockEdge::bottom, DockEdge::top, DockEdge::left, DockEdge::right }) {
        in.people[0].spot = DockPlacement(edge, 0.5);
        EXPECT_EQ(character(layOutOverlay(in), QStringLiteral("A")).quarterTurns, turns[int(edge)]);
    }
}

TEST(OverlayLayout, OnlyCharactersHugBoxesAndCardsTakeClicks)
{
    OverlayInput in;
    in.overlay = kOverlay;
    in.workArea = kWork;
    in.peekWhenIdle = false;
    OverlayPerson bea = friendNamed(QStringLiteral("B"));
    bea.hasEvent = true;
    bea.bubble = QStringLiteral("thinking of you");
    bea.offersHug = true;
    OverlayPerson cyd = friendNamed(QStringLiteral("C"));
    cyd.hasEvent = true;
    cyd.bubble = QStringLiteral("no hug offered");
    in.people = { bea, cyd, me() };
    in.chatWith = QStringLiteral("B");
    in.dueReminders = 1;
    in.fennetShown = true;
    const OverlayLayout layout = layOutOverlay(in);

    ASSERT_EQ(layout.bubbles.size(), 2);
    ASSERT_TRUE(layout.bubbles[0].hugBox);
    EXPECT_FALSE(layout.bubbles[1].hugBox);
    ASSERT_TRUE(layout.chat && layout.popups && layout.fennet);
    const QList<QRectF> expected = { layout.characters[0].hit, *layout.bubbles[0].hugBox,
                                     layout.characters[1].hit, layout.characters[2].hit,
                                     *layout.chat,             *layout.popups,
                                     *layout.fennet };
    EXPECT_EQ(layout.hits, expected) << "no bubble text, nothing else";
}

TEST(OverlayLayout, TheViewIsTheWholeOverlayWhileSomethingMovesOrOpens)
{
    struct ViewCase
    {
        const char *what;
        std::function<void(OverlayInput &)> change;
        bool whole;
    };
    const ViewCase cases[] = {
        { "resting", [](OverlayInput &) { }, false },
        { "dragging", [](OverlayInput &in) { in.dragId = QStringLiteral("B"); }, true },
        { "quick menu", [](OverlayInput &in) { in.menuOpen = true; }, true },
        { "waiting to settle",
          [](OverlayInput &in) { in.dropped.insert(QStringLiteral("B"), QPointF(900, 400)); },
          true },
        { "app panel open", [](OverlayInput &in) { in.panelOpen = true; }, true },
    };
    for (const ViewCase &c : cases) {
        OverlayInput in = fiveFriendsAndMe();
        c.change(in);
        const OverlayLayout layout = layOutOverlay(in);
        EXPECT_EQ(!layout.view.has_value(), c.whole) << c.what;
    }

    // At rest: the boxes grown by the character size, joined.
    const OverlayLayout resting = layOutOverlay(fiveFriendsAndMe());
    QRectF joined;
    for (const OverlayCharacter &ch : resting.characters)
        joined = joined.united(ch.box.adjusted(-kT, -kT, kT, kT));
    ASSERT_TRUE(resting.view);
    EXPECT_EQ(*resting.view, joined);

    OverlayInput nobody;
    nobody.overlay = kOverlay;
    EXPECT_FALSE(layOutOverlay(nobody).view) << "nothing joined: none";
}

TEST(OverlayLayout, ChatPopupsAndCardKeepEightPixelsInsideTheWorkArea)
{
    OverlayInput in = fiveFriendsAndMe();
    in.workArea = QRectF(0, 40, 1920, 1040); // the taskbar at the top
    in.people[0].spot = DockPlacement(DockEdge::top, 0); // A in the top-left corner
    in.people[5].spot = DockPlacement(DockEdge::right, 1); // mine in the bottom-right corner
    in.chatWith = QStringLiteral("A");
    in.dueReminders = 5;
    in.reminderNotice = true;
    in.fennetShown = true;
    const OverlayLayout layout = layOutOverlay(in);
    ASSERT_TRUE(layout.chat && layout.popups && layout.fennet);
    EXPECT_EQ(*layout.chat, QRectF(8, 48, 340, 420));
    EXPECT_EQ(layout.popups->height(), 140 * 3 + 60 + 10) << "three cards at most";
    for (const QRectF &r : { *layout.chat, *layout.popups, *layout.fennet }) {
        EXPECT_GE(r.left(), 8);
        EXPECT_GE(r.top(), 48);
        EXPECT_LE(r.right(), 1920 - 8);
        EXPECT_LE(r.bottom(), 1080 - 8);
    }
    EXPECT_EQ(layout.fennet->right(), 1912) << "pushed in from the own character's corner";

    // Without the own character the pop-ups stand by the work area's bottom right.
    OverlayInput alone;
    alone.overlay = kOverlay;
    alone.workArea = kWork;
    alone.dueReminders = 2;
    alone.reminderNotice = true;
    EXPECT_EQ(*layOutOverlay(alone).popups, QRectF(1920 - 186 - 170, 1040 - 350 - 8, 340, 350));

    // A work area smaller than the chat keeps 8 px from its left and top.
    EXPECT_EQ(keptInside({ -50, -50, 340, 420 }, { 0, 0, 300, 300 }), QRectF(8, 8, 340, 420));
}

TEST(OverlayLayout, BubblesStayInsideAndGrowAwayFromTheEdge)
{
    const double w = 1.6 * kT;
    const QRectF nearLeftEnd { 0, 1040 - kH, kW, kH };
    const OverlayBubble bottom = bubbleFor(nearLeftEnd, DockEdge::bottom, kWork, kT);
    EXPECT_EQ(bottom.left, 0) << "pushed right to stay in the work area";
    EXPECT_EQ(bottom.width, w);
    ASSERT_TRUE(bottom.bottom);
    EXPECT_EQ(*bottom.bottom, nearLeftEnd.top() - 4);
    EXPECT_EQ(hugBoxFor(nearLeftEnd, DockEdge::bottom, kWork, kT),
              QRectF(0, nearLeftEnd.top() - 124, w, 120));

    const QRectF onTop { 900, 0, kW, kH };
    const OverlayBubble top = bubbleFor(onTop, DockEdge::top, kWork, kT);
    EXPECT_FALSE(top.bottom);
    EXPECT_EQ(top.top, kH + 4);
    EXPECT_EQ(hugBoxFor(onTop, DockEdge::top, kWork, kT).top(), kH + 4);

    const QRectF onRight { 1920 - kH, 400, kH, kW };
    const OverlayBubble right = bubbleFor(onRight, DockEdge::right, kWork, kT);
    EXPECT_EQ(right.left, 1920 - kH - w - 6);
}

TEST(OverlayLayout, AWaitingOrDraggedCharacterStandsUprightWhereItIsAndIsNotCut)
{
    OverlayInput in = fiveFriendsAndMe();
    in.people[1].spot = DockPlacement(DockEdge::right, 0.3);
    in.dropped.insert(QStringLiteral("B"), QPointF(1850, 500)); // reaching past the right edge
    const OverlayLayout laidOut = layOutOverlay(in);
    const OverlayCharacter &b = character(laidOut, QStringLiteral("B"));
    EXPECT_EQ(b.edge, DockEdge::bottom);
    EXPECT_EQ(b.quarterTurns, 0);
    EXPECT_EQ(b.box, QRectF(1850, 500, kW, kH));
    EXPECT_EQ(b.hit, b.box) << "not cut by the work area while it moves";

    OverlayPerson offline = friendNamed(QStringLiteral("Z"));
    offline.online = false;
    in.people = { offline };
    EXPECT_TRUE(layOutOverlay(in).characters[0].asleep);
    in.dragId = QStringLiteral("Z");
    EXPECT_FALSE(layOutOverlay(in).characters[0].asleep) << "awake while carried";
}

TEST(OverlayLayout, ADropNearAnEdgeSettlesAtOnceElsewhereItWaits)
{
    const QSizeF size { kW, kH };
    struct DropCase
    {
        const char *what;
        QPointF at;
        bool atOnce;
    };
    const DropCase cases[] = {
        { "mid-screen", { 800, 400 }, false },
        { "20 px from the left", { 20, 400 }, true },
        { "47 px from the bottom", { 800, 1040 - kH - 47 }, true },
        { "48 px from the top", { 800, 48 }, false },
        { "past the right edge", { 1900, 400 }, true },
    };
    for (const DropCase &c : cases)
        EXPECT_EQ(settlesAtOnce(QRectF(c.at, size), kWork), c.atOnce) << c.what;
}

} // namespace
} // namespace df

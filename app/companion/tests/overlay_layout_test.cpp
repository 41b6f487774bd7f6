// Where the overlay puts things, as tables of the pure layout: the default line along the
// taskbar, peeking, the side and top edges, what takes clicks, the view the window must cover,
// the chat, pop-ups and assistant card kept inside the work area, the bubbles, nothing covering
// anything else with the chat open at each edge, and when a dropped character settles at once.

#include "companion/overlay_layout.h"

#include <df_testkit/testkit.h>

namespace df {
namespace {

// The work area is 40 px shorter than the overlay: the strip below y = 1040 belongs to the
// taskbar.
const QSizeF kOverlay { 1920, 1080 };
const QRectF kWork { 0, 0, 1920, 1040 };
// The character size the expected numbers are built from: an upright box is 1.4 times as wide and
// 1.5 times as tall, and on a side edge the two swap.
constexpr double kT = 112;
constexpr double kW = 1.4 * kT; // 156.8
constexpr double kH = 1.5 * kT; // 168

// Online, with no spot, event or bubble: such a friend stands in the default line and peeks while
// peeking is on.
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

// Tests reach people by index: 0 to 4 are A to E and 5 is the own character. Changing the order
// here changes whom they place.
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

// The reference points into `layout`, so a caller that keeps it has to keep the layout in a
// variable as well; with a temporary it may be used only within the same expression. An unknown id
// throws, which fails the test at once.
const OverlayCharacter &character(const OverlayLayout &layout, const QString &id)
{
    for (const OverlayCharacter &c : layout.characters)
        if (c.id == id)
            return c;
    throw std::runtime_error("no such character");
}

// For values that come out of products of fractions, such as 0.9 * 1763.2, where exact equality
// could fail on rounding.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

TEST(OverlayLayout, UnplacedCharactersLineUpAlongTheTaskbarOwnLast)
{
    OverlayInput in = fiveFriendsAndMe();
    // Peeking would cut the hit areas down to a part of each box, and the check that both are
    // equal would fail.
    in.peekWhenIdle = false;
    const OverlayLayout layout = layOutOverlay(in);
    ASSERT_EQ(layout.characters.size(), 6);
    // Shares of the room left for a box, 1920 - 156.8 = 1763.2. The first stands at 0.9 * 1763.2 =
    // 1586.88 and each next one 0.09 further left, 158.688 px, just over a box's width, so
    // neighbours do not overlap.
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

    // Only the edge changes, not the work area: the line follows this field and not the shape of
    // the free space.
    in.taskbarEdge = DockEdge::left;
    const OverlayCharacter first = layOutOverlay(in).characters.front();
    EXPECT_EQ(first.edge, DockEdge::left) << "the line follows the taskbar's edge";
    EXPECT_EQ(first.quarterTurns, 1);
}

// One reason at a time for a character to come out fully. `mineWithFennet` also makes the test
// look at the own character instead of B.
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
        // Index 1 is B, the character the check looks up.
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
        // Peeking leaves the box whole and cuts only the hit area: 0.56 * 168 = 94.08 px of the
        // height are left to click.
        const double shown = ch.hit.height() / ch.box.height();
        EXPECT_TRUE(near(shown, c.peeks ? 0.56 : 1.0)) << c.what << ": " << shown;
    }
    // On the left edge the character goes out to the left.
    OverlayInput in = fiveFriendsAndMe();
    in.people[0].spot = DockPlacement(DockEdge::left, 0.5);
    // Kept in a variable because character() returns a reference into it.
    const OverlayLayout onTheLeft = layOutOverlay(in);
    const OverlayCharacter &left = character(onTheLeft, QStringLiteral("A"));
    EXPECT_TRUE(near(left.hit.left(), 0));
    // On a side edge the depth runs along x, so the share is taken of kH, the box's width once the
    // character is turned.
    EXPECT_TRUE(near(left.hit.width(), 0.56 * kH));
}

TEST(OverlayLayout, AFriendOnTheLeftEdgeLiesTurnedWithItsBubbleToTheRight)
{
    OverlayInput in = fiveFriendsAndMe();
    in.people[0].spot = DockPlacement(DockEdge::left, 0);
    // An event also stops the peeking, so the bubble is measured from the full box.
    in.people[0].hasEvent = true;
    in.people[0].bubble = QStringLiteral("hi");
    const OverlayLayout layout = layOutOverlay(in);
    const OverlayCharacter &a = character(layout, QStringLiteral("A"));
    EXPECT_EQ(a.quarterTurns, 1) << "a quarter clockwise, feet to the edge";
    EXPECT_EQ(a.box, QRectF(0, 0, kH, kW)) << "as wide as the character is tall";
    ASSERT_EQ(layout.bubbles.size(), 1);
    // 6 px beside the box, at 168 + 6 = 174, and starting 20 px above the middle of its height, at
    // 78.4 - 20 = 58.4.
    EXPECT_TRUE(near(layout.bubbles[0].left, kH + 6));
    EXPECT_TRUE(near(layout.bubbles[0].top, kW / 2 - 20));

    // Indexed by the value of DockEdge, not by the order of the loop below, so reordering the enum
    // means reordering this table.
    const int turns[] = { 0, 2, 1, 3 };
    for (DockEdge edge : { DockEdge::bottom, DockEdge::top, DockEdge::left, DockEdge::right }) {
        in.people[0].spot = DockPlacement(edge, 0.5);
        EXPECT_EQ(character(layOutOverlay(in), QStringLiteral("A")).quarterTurns, turns[int(edge)]);
    }
}

// The three people differ in one thing each: B offers a hug back, C has only words, and the own
// character has no bubble. That shows which parts of a bubble count as clickable.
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
    // Has to hold before the three are dereferenced in the list below.
    ASSERT_TRUE(layout.chat && layout.popups && layout.fennet);
    // Order counts in this comparison: each character is followed by its own hug box, if it has
    // one, and the chat, pop-ups and assistant card come last.
    const QList<QRectF> expected = { layout.characters[0].hit,
                                     *layout.bubbles[0].hugBox,
                                     layout.characters[1].hit,
                                     layout.characters[2].hit,
                                     *layout.chat,
                                     *layout.popups,
                                     *layout.fennet };
    EXPECT_EQ(layout.hits, expected) << "no bubble text, nothing else";
}

// An empty `view` stands for the whole overlay. A resting layout gives a rectangle instead, so
// that the window covers only what it needs.
TEST(OverlayLayout, TheViewIsTheWholeOverlayWhileSomethingMovesOrOpens)
{
    struct ViewCase
    {
        const char *what;
        // Changes a fresh input for each case, so that no case inherits the change of another.
        std::function<void(OverlayInput &)> change;
        bool whole;
    };
    const ViewCase cases[] = {
        { "resting", [](OverlayInput &) {}, false },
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
    // Starts null, and united() with a null rectangle gives the other one, so the first box sets
    // the bounds.
    QRectF joined;
    // The full boxes are joined, not the smaller hit areas of peeking characters, so there is room
    // for one to come out. Each grows by 112 px on every side, and the result is not clipped to
    // the overlay.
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
    // Under what shows of A, who peeks out of the top-left corner.
    EXPECT_EQ(layout.chat->topLeft().x(), 8);
    // 94.08 px of A show below the work area's top at 40, and the chat keeps 4 px from them: 40 +
    // 94.08 + 4 = 138.08.
    EXPECT_TRUE(near(layout.chat->top(), 40 + 0.56 * kH + 4)) << layout.chat->top();
    EXPECT_EQ(layout.chat->size(), QSizeF(340, 420));
    // Five reminders are due, but the height has room for three cards of 140, 60 for the notice
    // and 10 more: 490.
    EXPECT_EQ(layout.popups->height(), 140 * 3 + 60 + 10) << "three cards at most";
    for (const QRectF &r : { *layout.chat, *layout.popups, *layout.fennet }) {
        EXPECT_GE(r.left(), 8);
        // The work area starts at 40 here, so 8 px inside it is 48; its bottom is 40 + 1040 =
        // 1080.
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
    // Two cards and the notice make 140 * 2 + 60 + 10 = 350. The middle is 186 px from the right,
    // at 1734, so the left is 1734 - 170 = 1564; the top is 1040 - 350 - 8 = 682.
    EXPECT_EQ(*layOutOverlay(alone).popups, QRectF(1920 - 186 - 170, 1040 - 350 - 8, 340, 350));

    // A work area smaller than the chat keeps 8 px from its left and top.
    EXPECT_EQ(keptInside({ -50, -50, 340, 420 }, { 0, 0, 300, 300 }), QRectF(8, 8, 340, 420));
}

// Every bubble's room and every card of a layout, each named.
QList<QPair<QString, QRectF>> piecesOf(const OverlayLayout &layout)
{
    // The test below picks pieces by these names: the "bubble" prefix selects the looser edge
    // rule, and "assistant" is allowed over the own character. Renaming one here means changing it
    // there.
    QList<QPair<QString, QRectF>> pieces;
    for (const OverlayBubble &b : layout.bubbles)
        pieces.append({ QStringLiteral("bubble ") + b.id, b.room });
    if (layout.chat)
        pieces.append({ QStringLiteral("chat"), *layout.chat });
    if (layout.popups)
        pieces.append({ QStringLiteral("pop-ups"), *layout.popups });
    if (layout.fennet)
        pieces.append({ QStringLiteral("assistant"), *layout.fennet });
    return pieces;
}

// Lays out one crowded scene per edge and compares the pieces with each other, with the
// characters, with the work area and with the window's view. D moves from case to case, while the
// others keep their places in the default line.
TEST(OverlayLayout, NoCardBubbleOrChatCoversAnotherOrACharacterWithTheChatOpenAtEachEdge)
{
    struct EdgeCase
    {
        const char *what;
        DockPlacement chatSpot; // of D, whose chat is open; the own character stays by the taskbar
        bool fennet;
    };
    const EdgeCase cases[] = {
        { "bottom, beside the own character", DockPlacement(DockEdge::bottom, 0.5), false },
        { "bottom, on the own character's other side", DockPlacement(DockEdge::bottom, 0.4), true },
        { "bottom-right corner", DockPlacement(DockEdge::bottom, 1), false },
        { "top", DockPlacement(DockEdge::top, 0.45), false },
        { "top-left corner", DockPlacement(DockEdge::top, 0), true },
        { "left", DockPlacement(DockEdge::left, 0.5), false },
        { "left, low", DockPlacement(DockEdge::left, 1), true },
        { "right", DockPlacement(DockEdge::right, 0.5), false },
        { "right, low", DockPlacement(DockEdge::right, 1), false },
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.what);
        OverlayInput in = fiveFriendsAndMe();
        // Refers into the list, so nothing may be added to `people` while `d` is in use.
        OverlayPerson &d = in.people[3];
        d.spot = c.chatSpot;
        in.chatWith = d.id;
        // Bubbles on the friend, on the neighbours that stand closest to each other and on the
        // own character; a card due and the notice of a command.
        for (OverlayPerson *p : { &in.people[0], &in.people[1], &d, &in.people[5] }) {
            p->hasEvent = true;
            p->bubble = QStringLiteral("thinking of you");
            // The own character gets a bubble but no hug box, since nobody hugs back to
            // themselves.
            p->offersHug = !p->mine;
        }
        in.dueReminders = 1;
        in.reminderNotice = true;
        in.fennetShown = c.fennet;
        const OverlayLayout layout = layOutOverlay(in);
        ASSERT_TRUE(layout.chat && layout.popups);
        // A, B, D and the own character; C and E have no bubble and still count as characters to
        // keep clear of.
        ASSERT_EQ(layout.bubbles.size(), 4);

        const QList<QPair<QString, QRectF>> pieces = piecesOf(layout);
        for (int i = 0; i < pieces.size(); ++i) {
            const auto &[name, rect] = pieces[i];
            // Bubbles may touch the edges; cards keep 8 px from them.
            if (name.startsWith(QStringLiteral("bubble")))
                EXPECT_TRUE(kWork.contains(rect)) << name.toStdString() << " on the screen";
            else
                EXPECT_EQ(keptInside(rect, kWork), rect) << name.toStdString() << " inside";
            // Starts after i, so each pair is tested once and no piece against itself.
            // intersects() is false for rectangles that only share an edge, so touching is
            // allowed.
            for (int j = i + 1; j < pieces.size(); ++j)
                EXPECT_FALSE(rect.intersects(pieces[j].second))
                    << name.toStdString() << " covers " << pieces[j].first.toStdString();
        }
        // Nor over a character, but for the assistant's card standing on the own one.
        for (const auto &[name, rect] : pieces) {
            for (const OverlayCharacter &ch : layout.characters) {
                // The hit area is what counts, so a piece may lie over the hidden part of a
                // character that peeks.
                if (name != QStringLiteral("assistant") || ch.id != QStringLiteral("ME")) {
                    EXPECT_FALSE(rect.intersects(ch.hit))
                        << name.toStdString() << " lies over " << ch.id.toStdString();
                }
            }
        }
        // Each bubble stays by its character (in a crowded corner a little off), its hug-back
        // box on it.
        for (const OverlayBubble &b : layout.bubbles) {
            const OverlayCharacter &owner = character(layout, b.id);
            const QPointF apart = b.room.center() - owner.hit.center();
            // Measured between the middles: 3.5 * 112 = 392 px at most, which lets a bubble step
            // aside in a crowd but not drift to someone else's end of the screen.
            EXPECT_LT(std::hypot(apart.x(), apart.y()), 3.5 * kT) << b.id.toStdString();
            if (b.hugBox) {
                EXPECT_EQ(b.hugBox->topLeft(), b.room.topLeft()) << b.id.toStdString();
                // The clickable box has to move along with the bubble; left at its first place, it
                // would take clicks away from where it is drawn.
                EXPECT_TRUE(layout.hits.contains(*b.hugBox));
            }
        }
        // What shows lies inside the window's part of the overlay.
        ASSERT_TRUE(layout.view);
        for (const auto &[name, rect] : pieces)
            EXPECT_TRUE(layout.view->contains(rect)) << name.toStdString();
    }
}

TEST(OverlayLayout, APieceTakesTheFreePlaceNearestItsOwn)
{
    // Spans x 800 to 1000 and y 400 to 500. Pieces already placed must stay 8 px away, so one that
    // starts at x = 1008 is just clear.
    const QRectF wanted { 800, 400, 200, 100 };
    struct FreeCase
    {
        const char *what;
        QList<QRectF> taken;
        QRectF expected;
    };
    // In the third case down costs least: 420 + 8 = 428 is 28 px away, against 58 to the left and
    // 128 up. Between the two pieces, the right one forces the left side to 990 - 8 - 200 = 782
    // and the lower one forces the top to 450 - 8 - 100 = 342.
    const FreeCase cases[] = {
        { "nothing in the way", { { 0, 0, 100, 100 } }, wanted },
        { "8 px apart is clear", { { 1008, 400, 50, 50 } }, wanted },
        { "its top right covered: down past it",
          { { 950, 380, 300, 40 } },
          { 800, 428, 200, 100 } },
        { "covered at its top: down", { { 700, 350, 500, 80 } }, { 800, 438, 200, 100 } },
        { "between two: the nearest place clear of both",
          { { 750, 450, 100, 30 }, { 990, 300, 30, 400 } },
          { 782, 342, 200, 100 } },
        { "nowhere free: kept inside where it was", { { 0, 0, 1920, 1040 } }, wanted },
    };
    for (const FreeCase &c : cases)
        EXPECT_EQ(freePlace(wanted, c.taken, kWork), c.expected) << c.what;
    // A piece keeps 4 px off a character, moving the least to do so.
    EXPECT_EQ(freePlace(wanted, {}, kWork, { { 700, 504, 160, 170 } }), wanted);
    // The character starts at y = 480, so up to 480 - 4 - 100 = 376 is a move of 24 px, shorter
    // than the 64 px to its right.
    EXPECT_EQ(freePlace(wanted, {}, kWork, { { 700, 480, 160, 170 } }), QRectF(800, 376, 200, 100));
    // Now a piece ends at y = 390 and needs clearance down to 398, so 376 is no longer free. The
    // way right remains: 700 + 160 + 4 = 864, with the top still at 400.
    EXPECT_EQ(freePlace(wanted, { { 600, 300, 600, 90 } }, kWork, { { 700, 480, 160, 170 } }),
              QRectF(864, 400, 200, 100))
        << "clear of both";
    // The place reaches past the work area, yet nothing touches it: freePlace() does not pull in a
    // piece it has no reason to move.
    EXPECT_EQ(freePlace({ 1800, 1000, 200, 100 }, { { 1700, 900, 10, 10 } }, kWork),
              QRectF(1800, 1000, 200, 100))
        << "a clear place is left as it is";
    // Inside with 8 px to spare, the left can be at most 1920 - 8 - 200 = 1712. There the taken
    // piece is still in the way, so the top goes up to 990 - 8 - 100 = 882.
    EXPECT_EQ(freePlace({ 1800, 1000, 200, 100 }, { { 1790, 990, 30, 30 } }, kWork),
              QRectF(1712, 882, 200, 100))
        << "moved, it stays inside the work area";
}

TEST(OverlayLayout, BubblesStayInsideAndGrowAwayFromTheEdge)
{
    const double w = 1.6 * kT;
    const QRectF nearLeftEnd { 0, 1040 - kH, kW, kH };
    const OverlayBubble bottom = bubbleFor(nearLeftEnd, DockEdge::bottom, kWork, kT);
    // Centred on the character it would start at 78.4 - 89.6 = -11.2, which is outside.
    EXPECT_EQ(bottom.left, 0) << "pushed right to stay in the work area";
    EXPECT_EQ(bottom.width, w);
    ASSERT_TRUE(bottom.bottom);
    // Held by its lower end, 4 px over the character at 872 - 4 = 868, so longer text grows
    // upward. The hug box ends at the same 868: it starts at 748 and is 120 tall.
    EXPECT_EQ(*bottom.bottom, nearLeftEnd.top() - 4);
    EXPECT_EQ(hugBoxFor(nearLeftEnd, DockEdge::bottom, kWork, kT),
              QRectF(0, nearLeftEnd.top() - 124, w, 120));

    const QRectF onTop { 900, 0, kW, kH };
    const OverlayBubble top = bubbleFor(onTop, DockEdge::top, kWork, kT);
    // No lower end is set at the top edge: the bubble hangs from its top at 172 and grows
    // downward.
    EXPECT_FALSE(top.bottom);
    EXPECT_EQ(top.top, kH + 4);
    EXPECT_EQ(hugBoxFor(onTop, DockEdge::top, kWork, kT).top(), kH + 4);

    const QRectF onRight { 1920 - kH, 400, kH, kW };
    const OverlayBubble right = bubbleFor(onRight, DockEdge::right, kWork, kT);
    // On the right edge it stands to the left of the character: 1752 - 179.2 - 6 = 1566.8.
    EXPECT_EQ(right.left, 1920 - kH - w - 6);
}

TEST(OverlayLayout, AWaitingOrDraggedCharacterStandsUprightWhereItIsAndIsNotCut)
{
    OverlayInput in = fiveFriendsAndMe();
    // This spot must be ignored while B waits to settle; otherwise B would lie turned on the right
    // edge.
    in.people[1].spot = DockPlacement(DockEdge::right, 0.3);
    in.dropped.insert(QStringLiteral("B"), QPointF(1850, 500)); // reaching past the right edge
    const OverlayLayout laidOut = layOutOverlay(in);
    const OverlayCharacter &b = character(laidOut, QStringLiteral("B"));
    EXPECT_EQ(b.edge, DockEdge::bottom);
    EXPECT_EQ(b.quarterTurns, 0);
    EXPECT_EQ(b.box, QRectF(1850, 500, kW, kH));
    // The box reaches x = 2006.8, beyond the work area's 1920, and the hit area keeps all of it,
    // so the character can be grabbed anywhere.
    EXPECT_EQ(b.hit, b.box) << "not cut by the work area while it moves";

    OverlayPerson offline = friendNamed(QStringLiteral("Z"));
    offline.online = false;
    // B leaves the list but its entry in `dropped` stays, and only Z is laid out.
    in.people = { offline };
    EXPECT_TRUE(layOutOverlay(in).characters[0].asleep);
    in.dragId = QStringLiteral("Z");
    EXPECT_FALSE(layOutOverlay(in).characters[0].asleep) << "awake while carried";
}

// The gap between the box and the nearest edge of the work area decides, and it must be under 48
// px: 47 settles, exactly 48 waits. A box past an edge, like the one ending at 2056.8, counts as
// near.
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

/*
 * Computes the whole arrangement of the overlay from one OverlayInput, without any state of its
 * own. layOutOverlay() first fixes every character's box and hit area, then places bubbles, chat,
 * assistant card and pop-ups one after another. Each placed piece joins `taken`, and freePlace()
 * moves later pieces off it, so the order of placing is the order of priority. Along the way it
 * gathers the areas that take the pointer and the rectangle that must be visible. All rectangles
 * share the coordinates of the work area.
 */
#include "overlay_layout.h"

#include <algorithm>

namespace df {
namespace {

// Pixels at scale 1. A character's upright box is 1.4 by 1.5 times this, so 156.8 by 168.
constexpr double kSizeUnit = 112;
constexpr double kPeekOut = 0.44; // of the depth across the edge
constexpr double kInset = 8;
// Equal to MiniChat::kSize, at which the card fixes itself; change both together.
constexpr QSizeF kChatSize { 340, 420 };
// The chat's height of 420 plus the 8 px inset, so the card ends 8 px above the character's box.
constexpr double kChatAbove = 428;
constexpr double kPopupsWidth = 340;
constexpr double kPopupCard = 140;
constexpr double kPopupNotice = 60;
constexpr double kPopupRoom = 10;
constexpr int kPopupCards = 3;
constexpr QSizeF kFennetSize { 380, 480 };
constexpr double kHugRoom = 120;
constexpr double kCharacterGap = 4; // a bubble's own distance from its character
// Three lines of words without a hug-back button.
constexpr double kBubbleRoom = 72;

Box boxOf(const QRectF &r)
{
    return { r.x(), r.y(), r.width(), r.height() };
}

QRectF rectOf(const Box &b)
{
    return { b.x, b.y, b.width, b.height };
}

int quarterTurnsFor(DockEdge edge)
{
    switch (edge) {
    case DockEdge::bottom:
        return 0;
    case DockEdge::top:
        return 2;
    case DockEdge::left:
        return 1;
    case DockEdge::right:
        return 3;
    }
    // Reached only by a value outside the four edges, which is then treated as the bottom.
    return 0;
}

// Moves the box outward across its edge: one 168 high at the bottom goes down by 73.92.
QPointF peekShift(const QRectF &box, DockEdge edge)
{
    switch (edge) {
    case DockEdge::bottom:
        return { 0, kPeekOut * box.height() };
    case DockEdge::top:
        return { 0, -kPeekOut * box.height() };
    case DockEdge::left:
        return { -kPeekOut * box.width(), 0 };
    case DockEdge::right:
        return { kPeekOut * box.width(), 0 };
    }
    return {};
}

// `rect` moved the least to lie inside `area` (its left and top kept when it is too large).
QRectF onScreen(QRectF rect, const QRectF &area)
{
    // The far limit is applied first and the near one last, so the near edge wins for an oversized
    // rectangle. In an area from 0 to 1920, one 340 wide at 1700 moves to 1580.
    rect.moveTo(std::max(area.left(), std::min(rect.left(), area.right() - rect.width())),
                std::max(area.top(), std::min(rect.top(), area.bottom() - rect.height())));
    return rect;
}

void joinInto(std::optional<QRectF> &view, const QRectF &rect)
{
    view = view ? view->united(rect) : rect;
}

// On a side edge the bubble stands 6 px inward of the character. On top or bottom it is centred
// and held inside the work area: 179.2 wide over a centre at 50, its centre moves to 89.6 and its
// left to 0.
double bubbleLeft(const QRectF &hit, DockEdge edge, const QRectF &workArea, double width)
{
    switch (edge) {
    case DockEdge::left:
        return hit.right() + 6;
    case DockEdge::right:
        return hit.left() - width - 6;
    case DockEdge::bottom:
    case DockEdge::top:
        break;
    }
    const double centre = std::min(std::max(hit.center().x(), workArea.left() + width / 2),
                                   workArea.right() - width / 2);
    return centre - width / 2;
}

} // namespace

// Like onScreen() but with kInset left free on every side: 340 wide at 1700 in a width of 1920
// goes to 1572. Where the piece is too large, max(l, r) keeps the left and top inset and lets the
// other side run over.
QRectF keptInside(QRectF rect, const QRectF &area)
{
    const double l = area.left() + kInset;
    const double r = area.right() - kInset - rect.width();
    const double t = area.top() + kInset;
    const double b = area.bottom() - kInset - rect.height();
    rect.moveTo(std::min(std::max(rect.left(), l), std::max(l, r)),
                std::min(std::max(rect.top(), t), std::max(t, b)));
    return rect;
}

// At the bottom edge the bubble grows upward, so `bottom` is the fixed side and `top` merely
// repeats it, as the height is not known here. On the other edges `bottom` stays unset and the
// bubble grows down from `top`.
OverlayBubble bubbleFor(const QRectF &hit, DockEdge edge, const QRectF &workArea, double t)
{
    OverlayBubble bubble;
    bubble.width = 1.6 * t;
    bubble.left = bubbleLeft(hit, edge, workArea, bubble.width);
    switch (edge) {
    case DockEdge::bottom:
        bubble.bottom = hit.top() - 4;
        bubble.top = *bubble.bottom;
        break;
    case DockEdge::top:
        bubble.top = hit.bottom() + 4;
        break;
    case DockEdge::left:
    case DockEdge::right:
        bubble.top = hit.center().y() - 20;
        break;
    }
    return bubble;
}

// The room for a bubble with a hug button, always 120 high like kHugRoom. At the bottom edge it
// ends 4 px above the character: a hit area starting at 900 gives a top of 776.
QRectF hugBoxFor(const QRectF &hit, DockEdge edge, const QRectF &workArea, double t)
{
    const OverlayBubble bubble = bubbleFor(hit, edge, workArea, t);
    const double top = edge == DockEdge::bottom ? hit.top() - 4 - 120 : bubble.top;
    return { bubble.left, top, bubble.width, 120 };
}

// Returns `wanted` untouched when it is clear, even outside the area, so callers bring it inside
// first. Otherwise it tries every pairing of the candidate columns and rows and takes the nearest
// clear one. Two taken pieces and three characters give 13 of each, so 169 places.
QRectF freePlace(const QRectF &wanted,
                 const QList<QRectF> &taken,
                 const QRectF &area,
                 const QList<QRectF> &characters)
{
    // Touching the 8 px round a piece is allowed; a hair of rounding is not an overlap.
    const double gap = kInset - 0.01;
    const auto clear = [&](const QRectF &r) {
        for (const QRectF &t : taken)
            if (r.intersects(t.adjusted(-gap, -gap, gap, gap)))
                return false;
        for (const QRectF &c : characters)
            if (r.intersects(c.adjusted(-kCharacterGap + 0.01,
                                        -kCharacterGap + 0.01,
                                        kCharacterGap - 0.01,
                                        kCharacterGap - 0.01)))
                return false;
        return true;
    };
    if (clear(wanted))
        return wanted;
    // The places worth trying: where the piece is, and beside each taken piece or an edge.
    QList<double> xs { wanted.x(), area.left() + kInset, area.right() - kInset - wanted.width() };
    QList<double> ys { wanted.y(), area.top() + kInset, area.bottom() - kInset - wanted.height() };
    for (const QRectF &t : taken) {
        xs << t.left() - kInset - wanted.width() << t.right() + kInset;
        ys << t.top() - kInset - wanted.height() << t.bottom() + kInset;
    }
    for (const QRectF &c : characters) {
        xs << c.left() - kCharacterGap - wanted.width() << c.right() + kCharacterGap;
        ys << c.top() - kCharacterGap - wanted.height() << c.bottom() + kCharacterGap;
    }
    std::optional<QRectF> best;
    double bestDistance = 0;
    for (const double x : std::as_const(xs)) {
        for (const double y : std::as_const(ys)) {
            // Pulled inside before the test, since that move can push a candidate onto another
            // piece.
            const QRectF place = keptInside(QRectF(QPointF(x, y), wanted.size()), area);
            if (!clear(place))
                continue;
            const QPointF moved = place.topLeft() - wanted.topLeft();
            const double distance = QPointF::dotProduct(moved, moved);
            // Squared distances are enough for comparing. On a tie the earlier candidate stays.
            if (!best || distance < bestDistance) {
                best = place;
                bestDistance = distance;
            }
        }
    }
    // With no clear place left the piece stays near its own and may overlap others.
    return best.value_or(keptInside(wanted, area));
}

// A box reaching past an edge gives a negative distance and settles too. In a work area of 1920 by
// 1040, a box 156.8 by 168 dropped at (1740, 400) is 23.2 from the right and docks at once; at
// (800, 400) the nearest edge is 400 away and it waits.
bool settlesAtOnce(const QRectF &dropped, const QRectF &workArea)
{
    const double nearest = std::min({ dropped.left() - workArea.left(),
                                      workArea.right() - dropped.right(),
                                      dropped.top() - workArea.top(),
                                      workArea.bottom() - dropped.bottom() });
    return nearest < 48;
}

OverlayLayout layOutOverlay(const OverlayInput &in)
{
    OverlayLayout out;
    const double t = kSizeUnit * in.scale;
    out.size = t;
    out.workArea = in.workArea.value_or(QRectF(QPointF(0, 0), in.overlay));
    const QRectF &wa = out.workArea;
    const QSizeF upright { 1.4 * t, 1.5 * t };

    // The characters first: every bubble and card keeps off all of them.
    for (int i = 0; i < in.people.size(); ++i) {
        const OverlayPerson &person = in.people[i];
        // Without a stored spot, people line up along the taskbar's edge at 0.9, 0.81, 0.72 and so
        // on; the clamp holds everyone from the twelfth on at 0.
        const DockPlacement spot = person.spot.value_or(
            DockPlacement(in.taskbarEdge, std::clamp(0.9 - 0.09 * i, 0.0, 1.0)));
        const bool dragged = in.dragId == person.id;
        const auto drop = in.dropped.constFind(person.id);
        const bool waiting = drop != in.dropped.cend();

        OverlayCharacter c;
        c.id = person.id;
        c.moving = dragged || waiting;
        // A character in the hand or waiting to settle stands upright, whatever edge it had
        // before.
        c.edge = c.moving ? DockEdge::bottom : spot.edge();
        if (dragged)
            c.box = QRectF(in.dragPos, upright);
        else if (waiting)
            c.box = QRectF(*drop, upright);
        else
            c.box = rectOf(restingBox(boxOf(wa), spot, upright.width(), upright.height()));
        c.peeking
            = in.peekWhenIdle && !c.moving && !person.hasEvent && !(person.mine && in.fennetShown);
        // The hit area follows the visible part: shifted out when peeking, then cut at the work
        // area. A moving character keeps its whole box, also beyond that area.
        c.hit = c.peeking ? c.box.translated(peekShift(c.box, c.edge)) : c.box;
        if (!c.moving)
            c.hit = c.hit.intersected(wa);
        c.asleep = !person.mine && !person.online && !dragged;
        c.quarterTurns = quarterTurnsFor(c.edge);
        out.characters << c;
    }
    // Complete before the first bubble is placed, so an early bubble also avoids characters that
    // come later in the list.
    QList<QRectF> shown;
    for (const OverlayCharacter &c : std::as_const(out.characters))
        shown << c.hit;

    std::optional<QRectF> view;
    std::optional<QRectF> mineBox;
    std::optional<QRectF> mineHit;
    std::optional<QRectF> chatBox;
    QList<QRectF> taken; // the bubbles and cards placed so far
    for (int i = 0; i < in.people.size(); ++i) {
        const OverlayPerson &person = in.people[i];
        const OverlayCharacter &c = out.characters[i];
        out.hits << c.hit;
        if (!person.bubble.isEmpty()) {
            OverlayBubble bubble = bubbleFor(c.hit, c.edge, wa, t);
            bubble.id = person.id;
            bubble.text = person.bubble;
            const bool hug = person.offersHug && !person.mine;
            const double room = hug ? kHugRoom : kBubbleRoom;
            bubble.room = QRectF(bubble.left,
                                 bubble.bottom ? *bubble.bottom - room : bubble.top,
                                 bubble.width,
                                 room);
            // On the screen, even beside a character low on a side edge; and where a
            // neighbour's bubble stands, aside.
            const QRectF placed = freePlace(onScreen(bubble.room, wa), taken, wa, shown);
            // The shift found for the room is applied to the bubble's own coordinates and to its
            // hug box, which keeps the three together.
            const QPointF moved = placed.topLeft() - bubble.room.topLeft();
            bubble.room = placed;
            bubble.left += moved.x();
            bubble.top += moved.y();
            if (bubble.bottom)
                *bubble.bottom += moved.y();
            taken << placed;
            if (hug) {
                bubble.hugBox = hugBoxFor(c.hit, c.edge, wa, t).translated(moved);
                out.hits << *bubble.hugBox;
            }
            joinInto(view, placed.adjusted(-kInset, -kInset, kInset, kInset));
            out.bubbles << bubble;
        }
        // The view leaves one full size free round each character's box, 112 px at scale 1.
        joinInto(view, c.box.adjusted(-t, -t, t, t));
        if (person.mine) {
            mineBox = c.box;
            mineHit = c.hit;
        }
        if (!person.mine && in.chatWith == person.id)
            chatBox = c.box;
    }

    // The chat first, as the user opened it; then the assistant's card, then the pop-ups, each
    // on the free place nearest its own. None lies over a character, except the assistant's
    // card, which stands on the own character.
    if (chatBox) {
        const QRectF chat(chatBox->center().x() - kChatSize.width() / 2,
                          chatBox->top() - kChatAbove,
                          kChatSize.width(),
                          kChatSize.height());
        out.chat = freePlace(keptInside(chat, wa), taken, wa, shown);
        taken << *out.chat;
    }
    if (in.fennetShown) {
        const QPointF anchor = mineBox ? mineBox->center() : wa.bottomRight();
        // The card ends 0.3 of the character's height above its centre, 50.4 px at scale 1, and so
        // overlaps the character's upper part. That is why the own hit area is taken out of the
        // obstacles below.
        const QRectF card(anchor.x() - kFennetSize.width() / 2,
                          anchor.y() - kFennetSize.height() - 0.3 * upright.height(),
                          kFennetSize.width(),
                          kFennetSize.height());
        QList<QRectF> others = shown;
        if (mineHit)
            others.removeOne(*mineHit);
        out.fennet = freePlace(keptInside(card, wa), taken, wa, others);
        taken << *out.fennet;
    }
    if (in.dueReminders > 0 || in.reminderNotice) {
        // An estimate until a measured size is given: two reminders and a notice need 280 + 60 +
        // 10 = 350, and five reminders count as three, 430.
        const QSizeF size = in.popupsSize.value_or(
            QSizeF(kPopupsWidth,
                   kPopupCard * std::min(in.dueReminders, kPopupCards)
                       + (in.reminderNotice ? kPopupNotice : 0) + kPopupRoom));
        // Without an own character the pop-ups go to the bottom right corner: half of 340 is 170,
        // so 186 leaves 16 px to the right.
        const QPointF anchor = mineBox ? QPointF(mineBox->center().x(), mineBox->top())
                                       : QPointF(wa.right() - 186, wa.bottom());
        const QRectF popups(anchor.x() - size.width() / 2,
                            anchor.y() - size.height() - kInset,
                            size.width(),
                            size.height());
        out.popups = freePlace(keptInside(popups, wa), taken, wa, shown);
        taken << *out.popups;
    }
    for (const std::optional<QRectF> &card : { out.chat, out.popups, out.fennet }) {
        if (!card)
            continue;
        out.hits << *card;
        joinInto(view, card->adjusted(-kInset, -kInset, kInset, kInset));
    }

    // No view stands for the whole overlay. It is needed while something moves, waits to settle,
    // or has a menu or panel open, as the joined rectangle covers only the pieces placed here.
    const bool wholeOverlay = in.dragId || in.menuOpen || !in.dropped.isEmpty() || in.panelOpen;
    out.view = wholeOverlay ? std::nullopt : view;
    return out;
}

} // namespace df

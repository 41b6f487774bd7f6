#include "overlay_layout.h"

#include <algorithm>

namespace df {
namespace {

constexpr double kSizeUnit = 112;
constexpr double kPeekOut = 0.44; // of the depth across the edge
constexpr double kInset = 8;
constexpr QSizeF kChatSize { 340, 420 };
constexpr double kChatAbove = 428;
constexpr double kPopupsWidth = 340;
constexpr double kPopupCard = 140;
constexpr double kPopupNotice = 60;
constexpr double kPopupRoom = 10;
constexpr int kPopupCards = 3;
constexpr QSizeF kFennetSize { 380, 480 };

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
    return 0;
}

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

void joinInto(std::optional<QRectF> &view, const QRectF &rect)
{
    view = view ? view->united(rect) : rect;
}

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

QRectF hugBoxFor(const QRectF &hit, DockEdge edge, const QRectF &workArea, double t)
{
    const OverlayBubble bubble = bubbleFor(hit, edge, workArea, t);
    const double top = edge == DockEdge::bottom ? hit.top() - 4 - 120 : bubble.top;
    return { bubble.left, top, bubble.width, 120 };
}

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

    std::optional<QRectF> view;
    std::optional<QRectF> mineBox;
    std::optional<QRectF> chatBox;
    for (int i = 0; i < in.people.size(); ++i) {
        const OverlayPerson &person = in.people[i];
        const DockPlacement spot = person.spot.value_or(
            DockPlacement(in.taskbarEdge, std::clamp(0.9 - 0.09 * i, 0.0, 1.0)));
        const bool dragged = in.dragId == person.id;
        const auto drop = in.dropped.constFind(person.id);
        const bool waiting = drop != in.dropped.cend();

        OverlayCharacter c;
        c.id = person.id;
        c.moving = dragged || waiting;
        c.edge = c.moving ? DockEdge::bottom : spot.edge();
        if (dragged)
            c.box = QRectF(in.dragPos, upright);
        else if (waiting)
            c.box = QRectF(*drop, upright);
        else
            c.box = rectOf(restingBox(boxOf(wa), spot, upright.width(), upright.height()));
        c.peeking = in.peekWhenIdle && !c.moving && !person.hasEvent
            && !(person.mine && in.fennetShown);
        c.hit = c.peeking ? c.box.translated(peekShift(c.box, c.edge)) : c.box;
        if (!c.moving)
            c.hit = c.hit.intersected(wa);
        c.asleep = !person.mine && !person.online && !dragged;
        c.quarterTurns = quarterTurnsFor(c.edge);
        out.hits << c.hit;

        if (!person.bubble.isEmpty()) {
            OverlayBubble bubble = bubbleFor(c.hit, c.edge, wa, t);
            bubble.id = person.id;
            bubble.text = person.bubble;
            if (person.offersHug && !person.mine) {
                bubble.hugBox = hugBoxFor(c.hit, c.edge, wa, t);
                out.hits << *bubble.hugBox;
            }
            out.bubbles << bubble;
        }
        joinInto(view, c.box.adjusted(-t, -t, t, t));
        if (person.mine)
            mineBox = c.box;
        if (!person.mine && in.chatWith == person.id)
            chatBox = c.box;
        out.characters << c;
    }

    if (chatBox) {
        const QRectF chat(chatBox->center().x() - kChatSize.width() / 2,
                          chatBox->top() - kChatAbove,
                          kChatSize.width(),
                          kChatSize.height());
        out.chat = keptInside(chat, wa);
        out.hits << *out.chat;
        joinInto(view, out.chat->adjusted(-kInset, -kInset, kInset, kInset));
    }
    if (in.dueReminders > 0 || in.reminderNotice) {
        const double height = kPopupCard * std::min(in.dueReminders, kPopupCards)
            + (in.reminderNotice ? kPopupNotice : 0) + kPopupRoom;
        const QPointF anchor = mineBox ? QPointF(mineBox->center().x(), mineBox->top())
                                       : QPointF(wa.right() - 186, wa.bottom());
        out.popups = keptInside(
            { anchor.x() - kPopupsWidth / 2, anchor.y() - height - kInset, kPopupsWidth, height },
            wa);
        out.hits << *out.popups;
        joinInto(view, out.popups->adjusted(-kInset, -kInset, kInset, kInset));
    }
    if (in.fennetShown) {
        const QPointF anchor = mineBox ? mineBox->center() : wa.bottomRight();
        out.fennet = keptInside({ anchor.x() - kFennetSize.width() / 2,
                                  anchor.y() - kFennetSize.height() - 0.3 * upright.height(),
                                  kFennetSize.width(),
                                  kFennetSize.height() },
                                wa);
        out.hits << *out.fennet;
        joinInto(view, out.fennet->adjusted(-kInset, -kInset, kInset, kInset));
    }

    const bool wholeOverlay = in.dragId || in.menuOpen || !in.dropped.isEmpty() || in.panelOpen;
    out.view = wholeOverlay ? std::nullopt : view;
    return out;
}

} // namespace df

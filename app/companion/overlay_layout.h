#pragma once
// Where everything on the desktop overlay lies, in overlay pixels: each character's box on its
// edge (peeking, dragged or waiting to settle), the speech bubbles with their hug-back boxes,
// the mini chat, the reminder pop-ups and the assistant's card, the rectangles that take clicks
// and the part of the overlay the window must cover. Bubbles, the chat, the assistant's card and
// the pop-ups never cover one another nor a character (the assistant's card stands on the own
// one): each in turn takes the free place nearest its own. A pure
// function of its input, so the overlay widget only applies what it gives and tests read it as a
// table.

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <df_core/dock.h>
#include <optional>

namespace df {

// One person shown, in the order the overlay shows them (friends first, the user's own last).
struct OverlayPerson
{
    QString id; // upper-cased
    bool mine = false;
    bool hasEvent = false;
    bool online = false;
    int missed = 0; // moments sent while the app was closed (0 for the own character)
    QString bubble; // the bubble's text; empty: no bubble
    bool offersHug = false; // a "Hug back" under the bubble
    std::optional<DockPlacement> spot; // where the user dropped the character
};

struct OverlayInput
{
    QSizeF overlay;
    std::optional<QRectF> workArea; // none: the whole overlay
    DockEdge taskbarEdge = DockEdge::bottom;
    double scale = 1.0; // the device's avatar scale
    bool peekWhenIdle = true;
    bool fennetShown = false; // the assistant's card is open beside the own character
    QList<OverlayPerson> people;
    std::optional<QString> dragId;
    QPointF dragPos;
    QHash<QString, QPointF> dropped; // waiting to settle
    std::optional<QString> chatWith;
    int dueReminders = 0;
    bool reminderNotice = false;
    // The pop-ups' size as they show; none: estimated from the cards and the notice.
    std::optional<QSizeF> popupsSize;
    bool menuOpen = false;
    bool panelOpen = false;
};

struct OverlayCharacter
{
    QString id;
    QRectF box; // where the character rests (or is carried), not moved by peeking
    QRectF hit; // the box as shown (peeking), cut to the work area unless it moves
    DockEdge edge = DockEdge::bottom; // the edge it is drawn against (bottom while moving)
    bool moving = false;
    bool peeking = false;
    bool asleep = false;
    int quarterTurns = 0; // clockwise, so the feet point at the edge
};

struct OverlayBubble
{
    QString id;
    QString text;
    double width = 0;
    double left = 0;
    double top = 0; // when it grows downwards
    std::optional<double> bottom; // set when it grows upwards from here (the bottom edge)
    std::optional<QRectF> hugBox; // the click area of its hug-back button
    QRectF room; // what the bubble may take at most, kept clear of the other pieces
};

struct OverlayLayout
{
    double size = 112; // t, the character size
    QRectF workArea;
    QList<OverlayCharacter> characters;
    QList<OverlayBubble> bubbles;
    std::optional<QRectF> chat;
    std::optional<QRectF> popups;
    std::optional<QRectF> fennet;
    QList<QRectF> hits;
    // The part of the overlay the window must cover; none: the whole overlay.
    std::optional<QRectF> view;
};

// Kept 8 px from every edge of `area` (at least from its left and top when it is too small).
QRectF keptInside(QRectF rect, const QRectF &area);

// The bubble of a character at `hit` on `edge`: its place and width; `t` is the character size.
OverlayBubble bubbleFor(const QRectF &hit, DockEdge edge, const QRectF &workArea, double t);
// The click area of that bubble's hug-back button.
QRectF hugBoxFor(const QRectF &hit, DockEdge edge, const QRectF &workArea, double t);

// `wanted` as it is when it covers none of `taken` (keeping 8 px from each) and lies over none
// of `characters` (keeping 4 px); else moved to the nearest such place inside `area`, 8 px
// from its edges; where there is none, `wanted` kept inside.
QRectF freePlace(const QRectF &wanted,
                 const QList<QRectF> &taken,
                 const QRectF &area,
                 const QList<QRectF> &characters = {});

OverlayLayout layOutOverlay(const OverlayInput &input);

// A character dropped with this box snaps to its edge at once when it lies within 48 px of an
// edge of the work area (or reaches past one); elsewhere it waits before it settles.
bool settlesAtOnce(const QRectF &dropped, const QRectF &workArea);

inline bool operator==(const OverlayCharacter &a, const OverlayCharacter &b)
{
    return a.id == b.id && a.box == b.box && a.hit == b.hit && a.edge == b.edge
        && a.moving == b.moving && a.peeking == b.peeking && a.asleep == b.asleep
        && a.quarterTurns == b.quarterTurns;
}

inline bool operator==(const OverlayBubble &a, const OverlayBubble &b)
{
    return a.id == b.id && a.text == b.text && a.width == b.width && a.left == b.left
        && a.top == b.top && a.bottom == b.bottom && a.hugBox == b.hugBox && a.room == b.room;
}

inline bool operator==(const OverlayLayout &a, const OverlayLayout &b)
{
    return a.size == b.size && a.workArea == b.workArea && a.characters == b.characters
        && a.bubbles == b.bubbles && a.chat == b.chat && a.popups == b.popups
        && a.fennet == b.fennet && a.hits == b.hits && a.view == b.view;
}

} // namespace df

// What a pointer does on the overlay: a click taps a character, a press and move drags it to
// another edge, where it settles, and a right click opens a friend's quick menu.

#include "companion/companion_overlay.h"
#include "companion/overlay_pieces.h"
#include "desktop/companion_controller.h"
#include "desktop/desktop_decision.h"
#include "desktop/device_prefs.h"
#include "state/app_state.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <df_core/async.h>
#include <df_fennet/fennet_store.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace df {

// Turns the window position into layout coordinates by adding _origin, then walks the characters
// from last to first, so where two hit areas overlap the one later in the layout wins. Only `hit`
// counts: the part of a peeking character beyond the edge takes no pointer.
std::optional<QString> CompanionOverlay::characterAt(QPointF windowPos) const
{
    const QPointF at = windowPos + _origin;
    for (auto it = _layout.characters.crbegin(); it != _layout.characters.crend(); ++it)
        if (it->hit.contains(at))
            return it->id;
    return std::nullopt;
}

// Ids are compared in upper case. The user's own character toggles the assistant or opens the app.
// For a friend, missed moments come first: the chat opens only on a tap that finds none left to
// replay.
void CompanionOverlay::tap(const QString &rawId)
{
    const QString id = rawId.toUpper();
    const std::optional<api::Snapshot> &snapshot = _in.state.snapshot();
    const bool mine = snapshot && snapshot->profile.id().toUpper() == id;
    if (mine) {
        if (_in.fennet.enabled())
            _in.controller.setFennetOpen(!_in.controller.fennetOpen());
        else
            detach(_in.controller.openApp(), QStringLiteral("Overlay: open the app"));
        return;
    }
    if (!_in.state.missedFrom(id).isEmpty()) {
        detach(_in.state.playMissed(id), QStringLiteral("Overlay: replay"));
        return;
    }
    // One friend's chat can be open at a time: the same friend's tap closes it, another friend's
    // replaces it.
    _chatWith = _chatWith == id ? std::nullopt : std::optional<QString>(id);
    rebuild();
}

// Takes the character over at the place where it shows now, found by an id the layout must hold in
// upper case. An older entry in _dropped may stay, because the layout puts a drag before a waiting
// drop and drop() overwrites it.
void CompanionOverlay::startDrag(const QString &rawId)
{
    const QString id = rawId.toUpper();
    QRectF box;
    for (const OverlayCharacter &c : std::as_const(_layout.characters))
        if (c.id == id)
            box = c.box;
    // A character picked up again while it waits must not settle under the pointer, so its earlier
    // timer goes first.
    _settleTimers.remove(id);
    _in.controller.setInteracting(true);
    _dragId = id;
    _dragPos = box.topLeft();
    _in.controller.setView(std::nullopt);
    rebuild();
}

void CompanionOverlay::dragBy(QPointF movement)
{
    if (!_dragId)
        return;
    // Movements come in screen pixels, so the window growing under the pointer needs no
    // correction.
    _dragPos += movement;
    rebuild();
}

// Ends the drag and decides when the character docks: at once near an edge, otherwise after
// kSettleAfter, during which _dropped keeps it where it was let go.
void CompanionOverlay::drop()
{
    if (!_dragId)
        return;
    const QString id = *_dragId;
    _in.controller.setInteracting(false);
    _dragId.reset();
    _dropped.insert(id, _dragPos);
    // The same upright box the layout gives a moving character: 156.8 by 168 when the size is 112.
    // The two must agree, or the distance to the edge is measured from another box than the one on
    // screen.
    const QRectF box(_dragPos, QSizeF(1.4 * _layout.size, 1.5 * _layout.size));
    if (settlesAtOnce(box, _layout.workArea)) {
        settle(id);
        return;
    }
    std::shared_ptr<Timer> timer = _in.clock.createTimer();
    connect(timer.get(), &Timer::timeout, this, [this, id] { settle(id); });
    timer->start(kSettleAfter);
    _settleTimers.insert(id, timer);
    rebuild();
}

// Runs from drop() directly or from the timer. Without an entry in _dropped there is nothing to
// dock, so a second call for the same drop does no harm.
void CompanionOverlay::settle(const QString &id)
{
    // Called from the timer's own signal: let the timer go after this call.
    if (const std::shared_ptr<Timer> timer = _settleTimers.take(id))
        QTimer::singleShot(0, [timer] {});
    const auto drop = _dropped.constFind(id);
    if (drop == _dropped.cend())
        return;
    const QRectF wa = _layout.workArea;
    const QRectF box(*drop, QSizeF(1.4 * _layout.size, 1.5 * _layout.size));
    const DockPlacement spot = snapDock({ wa.x(), wa.y(), wa.width(), wa.height() },
                                        { box.x(), box.y(), box.width(), box.height() });
    // The drop goes before the update, because update() emits in the same call and a listener that
    // lays out then should find the new spot, not the waiting box. The rebuild below is still
    // needed: a spot equal to the stored one emits nothing.
    _dropped.remove(id);
    _in.prefs.update(_in.prefs.settings().withSpot(id, spot));
    rebuild();
}

// Runs across several waits, during which the overlay may be destroyed. The arguments are taken by
// value to outlive the caller, and `self` is tested after a wait before members are touched. Every
// way out after setInteracting(true) calls setInteracting(false).
QCoro::Task<> CompanionOverlay::quickMenu(QString rawId, QPoint windowPos)
{
    const QString id = rawId.toUpper();
    const std::optional<api::Profile> person = profileOf(id);
    if (!person)
        co_return;
    // References kept in the coroutine itself, so the steps after a wait can use them without
    // reading members of an overlay that may be gone.
    CompanionController &controller = _in.controller;
    AppState &state = _in.state;
    QPointer<CompanionOverlay> self(this);
    _menuOpen = true;
    controller.setInteracting(true);
    // Held in layout coordinates, since _origin may change before the menu opens. A click at (30,
    // 20) with origin (1500, 800) becomes (1530, 820), and the origin valid at popup time is
    // subtracted again.
    const QPointF at = QPointF(windowPos) + _origin;
    std::exception_ptr failure;
    try {
        controller.setView(std::nullopt);
        QCoro::Task<> checking = controller.check();
        co_await std::move(checking);
        if (!self) {
            controller.setInteracting(false);
            co_return;
        }
        QMenu *menu = quickMenuFor(state.displayName(*person), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        _shownMenu = menu;
        // Shared with the handler because the menu deletes itself on close, while the choice is
        // read after that. It stays empty when the menu is dismissed, and then no branch below
        // runs.
        auto chosen = std::make_shared<QString>();
        connect(menu, &QMenu::triggered, menu, [chosen](QAction *action) {
            *chosen = action->data().toString();
        });
        menu->popup(mapToGlobal((at - _origin).toPoint()));
        co_await qCoro(menu, &QMenu::aboutToHide);
        // The choice is told after the menu hides: wait one more turn of the loop for it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (self)
            _shownMenu = nullptr;
        const QString value = *chosen;
        if (value == QLatin1String("open")) {
            state.select(person->id());
            QCoro::Task<> opening = controller.openApp();
            co_await std::move(opening);
        } else if (value == QLatin1String("wave") || value == QLatin1String("hug")) {
            if (const std::optional<Gesture> gesture = state.catalogue().gesture(value)) {
                QCoro::Task<bool> sending = state.send(*person, *gesture, std::nullopt, QString());
                co_await std::move(sending);
            }
        }
    } catch (...) {
        // Kept rather than passed on at once, so that the interaction and menu flags are reset
        // before the caller sees the failure.
        failure = std::current_exception();
    }
    controller.setInteracting(false);
    if (self) {
        _menuOpen = false;
        rebuild();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A press beside every character is ignored and passes on. A right press on the own character is
// taken but opens nothing. A left press only records where it began; move and release decide
// whether it is a drag or a tap.
void CompanionOverlay::mousePressEvent(QMouseEvent *event)
{
    const std::optional<QString> id = characterAt(event->position());
    if (!id) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const std::optional<api::Snapshot> &snapshot = _in.state.snapshot();
        if (!snapshot || snapshot->profile.id().toUpper() != *id)
            detach(quickMenu(*id, event->position().toPoint()), QStringLiteral("Overlay: menu"));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    _pressId = id;
    _pressAt = event->globalPosition();
    _lastGlobal = event->globalPosition();
}

void CompanionOverlay::mouseMoveEvent(QMouseEvent *event)
{
    // Below the drag distance the press stays a tap. _lastGlobal still holds the press point when
    // the drag starts, so the first dragBy() makes up the whole way: with a distance of 10, a move
    // of (7, 4) counts 11 and shifts the character by (7, 4) at once.
    if (_pressId && !_dragId
        && (event->globalPosition() - _pressAt).manhattanLength()
            >= QApplication::startDragDistance()) {
        startDrag(*_pressId);
        setCursor(Qt::ClosedHandCursor);
    }
    if (_dragId) {
        dragBy(event->globalPosition() - _lastGlobal);
        _lastGlobal = event->globalPosition();
        return;
    }
    setCursor(characterAt(event->position()) ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The press is cleared before anything else, so later moves cannot start a drag from it. A
// finished drag returns early and never counts as a tap.
void CompanionOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    const std::optional<QString> pressed = _pressId;
    _pressId.reset();
    if (_dragId) {
        drop();
        setCursor(Qt::OpenHandCursor);
        return;
    }
    if (pressed && event->button() == Qt::LeftButton)
        tap(*pressed);
}

// Only counts the stage's paint events; the event itself goes on unchanged.
bool CompanionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _stage && event->type() == QEvent::Paint)
        ++_paints;
    return QWidget::eventFilter(watched, event);
}

bool CompanionOverlay::event(QEvent *event)
{
    // The badges let the mouse through to the character under them, so the overlay answers
    // for their tooltips.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // Help position and badge geometry are compared directly, so the badges must lie in the
        // overlay's own coordinates. The geometry passed along makes the tooltip vanish once the
        // pointer leaves the badge.
        for (const MissedBadge *badge : std::as_const(_badges)) {
            if (badge->isVisible() && badge->geometry().contains(help->pos())) {
                QToolTip::showText(help->globalPos(), badge->toolTip(), this, badge->geometry());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void CompanionOverlay::resizeEvent(QResizeEvent *)
{
    rebuild();
}

} // namespace df

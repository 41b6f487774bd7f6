/*
 * Works out which window state the companion wants and carries a given state out through the
 * window host. Flag changes are signalled with changed(), while apply() takes the state to put in
 * force; entering the overlay lays it out, checks the pointer and then starts polling. Timers
 * drive the rest: the delayed shrink of the crop, the pointer poll, the window keeper and the
 * capture check. The steps are coroutines that share _desired, _overlayBox and _view, so _desired
 * can change while one waits for the host. Until an overlay has been laid out there is no
 * _overlaySize, and setView() does nothing.
 */
#include "companion_controller.h"

#include "desktop/window_host.h"

#include <QScopeGuard>
#include <cmath>
#include <df_core/async.h>
#include <df_motion/character/motion_budget.h>

namespace df {
namespace {

// Half-open, as the overlay's views are laid out: the right and bottom edges lie outside.
bool rectHolds(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

// Widens to whole grid cells, so small movements of the content give the same rectangle and no new
// window bounds. With a grid of 32, x from 100 to 500 becomes 96 to 512.
QRectF snappedOutward(const QRectF &rect, double grid)
{
    const double left = std::floor(rect.left() / grid) * grid;
    const double top = std::floor(rect.top() / grid) * grid;
    const double right = std::ceil(rect.right() / grid) * grid;
    const double bottom = std::ceil(rect.bottom() / grid) * grid;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Rectangles that do not overlap give a negative width or height, not an empty rectangle; the
// caller has to test for that.
QRectF intersectionOf(const QRectF &a, const QRectF &b)
{
    const double left = std::max(a.left(), b.left());
    const double top = std::max(a.top(), b.top());
    const double right = std::min(a.right(), b.right());
    const double bottom = std::min(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

QRectF unionOf(const QRectF &a, const QRectF &b)
{
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

bool reachesBeyond(const QRectF &wanted, const QRectF &current)
{
    return wanted.left() < current.left() || wanted.top() < current.top()
        || wanted.right() > current.right() || wanted.bottom() > current.bottom();
}

// Differences under 3 pixels count as the same place, so a window 2 pixels off is not treated as
// drifted, while one 3 pixels off is.
bool boxesNear(const Box &a, const Box &b)
{
    return std::abs(a.x - b.x) < 3 && std::abs(a.y - b.y) < 3 && std::abs(a.width - b.width) < 3
        && std::abs(a.height - b.height) < 3;
}

QString boxText(const Box &box)
{
    const auto whole = [](double value) { return QString::number(qint64(std::round(value))); };
    return whole(box.x) + QLatin1Char(',') + whole(box.y) + QLatin1Char(' ') + whole(box.width)
        + QLatin1Char('x') + whole(box.height);
}

Box screenBoxOf(const Box &overlay, const QRectF &rect)
{
    return { overlay.x + rect.left(), overlay.y + rect.top(), rect.width(), rect.height() };
}

} // namespace

QString desiredName(const DesiredWindow &desired)
{
    // The cases follow the order of the types in the DesiredWindow variant; reordering the variant
    // would change the names in the log.
    switch (desired.index()) {
    case 0:
        return QStringLiteral("DesiredNormal");
    case 1:
        return QStringLiteral("DesiredOverlay");
    default:
        return QStringLiteral("DesiredHidden");
    }
}

DesiredWindow desiredWindow(bool panelOpen,
                            int shownCount,
                            bool captureHides,
                            CompanionMode mode,
                            bool otherContent,
                            bool spark)
{
    if (mode == CompanionMode::normal)
        return DesiredNormal {};
    if (panelOpen)
        return DesiredOverlay { spark };
    if (captureHides)
        return DesiredHidden {};
    if (spark)
        return DesiredOverlay { true };
    if (shownCount > 0 || otherContent)
        return DesiredOverlay { false };
    return DesiredHidden {};
}

// Each gap is the strip of the frame that the work area leaves free on that side. A frame of
// 1920x1080 with a work area of 1920x1040 at the same origin gives 40 at the bottom and 0
// elsewhere, so bottom; with the work area moved down by 40 the gap is at the top instead.
DockEdge taskbarEdgeOf(const Box &frame, const Box &area)
{
    const double bottom = frame.bottom() - area.bottom();
    const double left = area.x - frame.x;
    const double right = frame.right() - area.right();
    const double top = area.y - frame.y;
    const double widest = std::max({ bottom, left, right, top });
    if (!(widest > 0) || widest == bottom)
        return DockEdge::bottom;
    if (widest == left)
        return DockEdge::left;
    if (widest == right)
        return DockEdge::right;
    return DockEdge::top;
}

CompanionController::CompanionController(WindowHost &host,
                                         Clock &clock,
                                         MotionBudget &budget,
                                         QObject *parent)
    : QObject(parent)
    , _host(host)
    , _clock(clock)
    , _budget(budget)
    , _viewTimer(clock.createTimer())
    , _pollTimer(clock.createTimer())
    , _keepTimer(clock.createTimer())
    , _sharingTimer(clock.createTimer())
{
    connect(_viewTimer.get(), &Timer::timeout, this, [this] {
        if (!_pendingView)
            return;
        // The outer optional says that a view change is waiting, the inner one which view, where
        // none means the whole overlay. It is emptied before the change is applied, so it no
        // longer counts as waiting.
        const std::optional<QRectF> target = *_pendingView;
        _pendingView.reset();
        detach(applyView(target), QStringLiteral("Companion: shrinking the overlay"));
    });
    // This timer is not set repeating: pollOnce() starts it again after each run, which lets the
    // interval follow how near the pointer is.
    connect(_pollTimer.get(), &Timer::timeout, this, [this] {
        detach(pollOnce(), QStringLiteral("Companion: pointer check"));
    });
    _keepTimer->setRepeating(true);
    connect(_keepTimer.get(), &Timer::timeout, this, [this] {
        detach(keepOnce(), QStringLiteral("Companion: keeping the window"));
    });
    _sharingTimer->setRepeating(true);
    connect(_sharingTimer.get(), &Timer::timeout, this, [this] {
        detach(checkSharing(), QStringLiteral("Companion: sharing check"));
    });
}

CompanionController::~CompanionController() = default;

void CompanionController::log(const QString &line) const
{
    if (_logger)
        _logger(line);
}

// Callers take flags() first, change several fields and then call this, so listeners hear of the
// finished change once. The sharing state is not part of Flags and is signalled where it changes.
void CompanionController::toldIfChanged(const Flags &before)
{
    if (!(flags() == before))
        Q_EMIT changed();
}

bool CompanionController::overlayDesired() const
{
    return std::holds_alternative<DesiredOverlay>(_desired);
}

bool CompanionController::fullOverlayDesired() const
{
    const auto *overlay = std::get_if<DesiredOverlay>(&_desired);
    return overlay && overlay->full;
}

// Starts at 0,0 because overlay coordinates are relative to the overlay's own corner. It is a null
// rectangle before the first layout, so callers check _overlaySize first.
QRectF CompanionController::whole() const
{
    return _overlaySize ? QRectF(QPointF(0, 0), *_overlaySize) : QRectF();
}

void CompanionController::setViewValue(std::optional<QRectF> view)
{
    // Both sides must have a value, or both none, before the rectangles are compared; none and a
    // rectangle as large as the overlay count as different.
    const bool same = view.has_value() == _view.has_value() && (!view || sameRect(*view, *_view));
    _view = view;
    if (!same)
        Q_EMIT viewChanged();
}

void CompanionController::setPointer(std::optional<QPointF> pointer)
{
    if (pointer == _pointer)
        return;
    _pointer = pointer;
    Q_EMIT pointerChanged();
}

void CompanionController::setPanelRect(std::optional<QRectF> rect)
{
    const bool same
        = rect.has_value() == _panelRect.has_value() && (!rect || sameRect(*rect, *_panelRect));
    if (same)
        return;
    _panelRect = rect;
    Q_EMIT panelRectChanged();
}

QCoro::Task<> CompanionController::init()
{
    co_await _host.init();
    if (!_keepTimer->isActive())
        _keepTimer->start(kKeepEvery);
}

// The floating branch only changes flags and focuses the window; it applies no state itself and
// leaves that to whoever reacts to changed(). The other branch applies the ordinary window
// directly.
QCoro::Task<> CompanionController::openApp()
{
    const Flags before = flags();
    _fennetOpen = false;
    if (_keepFriendsWithApp && _trayAvailable) {
        _mode = CompanionMode::floating;
        _panelOpen = true;
        log(QStringLiteral("panel: open"));
        toldIfChanged(before);
        co_await _host.focus();
        co_return;
    }
    _mode = CompanionMode::normal;
    _panelOpen = false;
    toldIfChanged(before);
    _leftMinimised = false;
    if (std::holds_alternative<DesiredNormal>(_desired)) {
        // Applying the state in force does nothing, yet the window may lie minimised.
        co_await _host.showNormal();
        co_return;
    }
    co_await apply(DesiredNormal {});
}

QCoro::Task<bool> CompanionController::closeRequested()
{
    if (!_trayAvailable)
        co_return false;
    const Flags before = flags();
    _mode = CompanionMode::floating;
    // Floating on start comes right after the sign-in opened the panel: the log says it went.
    if (_panelOpen) {
        _panelOpen = false;
        log(QStringLiteral("panel: put away"));
    }
    toldIfChanged(before);
    co_return true;
}

QCoro::Task<> CompanionController::toWindow()
{
    if (_mode == CompanionMode::normal)
        co_return;
    _panelOpen = false;
    _mode = CompanionMode::normal;
    // Signalled without comparing flags: the early return above means that the mode has really
    // changed.
    Q_EMIT changed();
    co_await apply(DesiredNormal {});
}

void CompanionController::closePanel()
{
    if (!_panelOpen)
        return;
    _panelOpen = false;
    log(QStringLiteral("panel: put away"));
    Q_EMIT changed();
}

void CompanionController::setFennetOpen(bool open)
{
    if (_fennetOpen == open)
        return;
    _fennetOpen = open;
    Q_EMIT changed();
}

void CompanionController::leftMinimised()
{
    _leftMinimised = true;
}

// Leaving the overlay stops the polling before the host is called, so no new pointer check starts
// on a window that is being changed. Going from one overlay state to another keeps the layout and
// only updates the view and click-through.
QCoro::Task<> CompanionController::apply(DesiredWindow next)
{
    if (next == _desired)
        co_return;
    const DesiredWindow old = _desired;
    // Set before the first window operation: the same state applied meanwhile does nothing.
    _desired = next;
    log(QStringLiteral("window: ") + desiredName(old) + QStringLiteral(" -> ") + desiredName(next));

    if (std::holds_alternative<DesiredNormal>(next)) {
        stopPolling();
        // Click-through is switched off before the window is shown, since an ordinary window that
        // lets clicks through could not be used.
        co_await _host.setClickThrough(false);
        _clickThrough = false;
        _leftMinimised = false;
        co_await _host.showNormal();
        co_return;
    }
    if (std::holds_alternative<DesiredHidden>(next)) {
        stopPolling();
        co_await _host.hide();
        co_return;
    }
    if (!std::holds_alternative<DesiredOverlay>(old)) {
        co_await layOutOverlay();
        if (!(_desired == next))
            co_return; // another state took over while the window moved
    }
    if (std::get<DesiredOverlay>(next).full)
        setView(std::nullopt);
    _clickThrough.reset(); // the next check sends its value whatever it is
    co_await check();
    // The check waits for the host, so the state may have changed again; polling must not start
    // for an overlay that is no longer wanted.
    if (_desired == next)
        watchPointer();
}

QCoro::Task<> CompanionController::layOutOverlay()
{
    const Box frame = co_await _host.screenFrame();
    const Box area = co_await _host.screenArea();
    _taskbarEdge = taskbarEdgeOf(frame, area);
    // A shrink still waiting was measured against the previous layout, so it is thrown away before
    // the box changes.
    _viewTimer->stop();
    _pendingView.reset();
    setViewValue(std::nullopt);
    // The whole width, from the top of the work area down to the bottom of the screen: a
    // taskbar at the bottom lies inside, so characters can sit on it.
    const Box wanted { frame.x, area.y, frame.width, frame.bottom() - area.y };
    // The box the host returns, not the one asked for, becomes the origin of all overlay
    // coordinates. With a 60 pixel taskbar on the left and the overlay at x 0, the work area
    // starts at x 60 in the overlay.
    const Box shown = co_await _host.showOverlay(wanted);
    _overlayBox = shown;
    _overlaySize = QSizeF(shown.width, shown.height);
    const QRectF work(area.x - shown.x, area.y - shown.y, area.width, area.height);
    if (!_workArea || !sameRect(*_workArea, work)) {
        _workArea = work;
        Q_EMIT workAreaChanged();
    }
}

// Works out the wanted crop, then compares it with the view in force. Anything reaching outside
// the current view is shown at once, and a pure shrink waits for the timer. A full overlay ignores
// the requested part.
void CompanionController::setView(std::optional<QRectF> requested)
{
    if (!_overlaySize || !overlayDesired())
        return;
    const QRectF all = whole();
    std::optional<QRectF> target;
    if (requested && !fullOverlayDesired()) {
        // In a 1920x1080 overlay, a request from 100,770 to 500,1080 snaps to 96,768 to 512,1088
        // and is cut to 1080 at the bottom, giving 416x312. A crop covering 80 percent or more of
        // the overlay is not worth making: the target stays empty and the whole overlay is used.
        const QRectF cut = intersectionOf(snappedOutward(*requested, kGrid), all);
        const bool empty = !(cut.width() > 0) || !(cut.height() > 0);
        if (!empty && cut.width() * cut.height() < 0.8 * all.width() * all.height())
            target = cut;
    }
    const QRectF current = _view.value_or(all);
    const QRectF wanted = target.value_or(all);

    if (sameRect(wanted, current)) {
        // The current view is wanted again, so a shrink still waiting would cut away content that
        // must stay visible.
        dropWaitingShrink();
        return;
    }
    if (reachesBeyond(wanted, current)) {
        _viewTimer->stop();
        _pendingView.emplace(target);
        // The old part stays visible while the new one is added. With equal heights, going from x
        // 0 to 320 to x 640 to 960 first shows 0 to 960, and the timer later cuts it to 640 to
        // 960. When the union already equals the wanted view, nothing is left to shrink.
        const QRectF grown = target ? unionOf(current, wanted) : all;
        const std::optional<QRectF> shown
            = sameRect(grown, all) ? std::nullopt : std::optional<QRectF>(grown);
        detach(applyView(shown), QStringLiteral("Companion: growing the overlay"));
        if (!target || sameRect(grown, wanted)) {
            _pendingView.reset();
            return;
        }
        _viewTimer->start(kShrinkAfter);
        return;
    }
    // Repeating the same request leaves the timer running; restarting it each time would put the
    // shrink off for as long as requests keep coming. A different target starts the full wait
    // again.
    if (_viewTimer->isActive() && _pendingView && *_pendingView == target)
        return;
    _pendingView.emplace(target);
    startShrink();
}

void CompanionController::dropWaitingShrink()
{
    _viewTimer->stop();
    _pendingView.reset();
}

void CompanionController::startShrink()
{
    _viewTimer->stop();
    _viewTimer->start(kShrinkAfter);
}

QCoro::Task<> CompanionController::applyView(std::optional<QRectF> rect)
{
    // A shrink can come due after the overlay was left, and overlay bounds must not be sent to an
    // ordinary or hidden window.
    if (!overlayDesired() || !_overlaySize)
        co_return;
    const QRectF r = rect.value_or(whole());
    const Box bounds = screenBoxOf(_overlayBox, r);
    co_await _host.setOverlayBounds(bounds);
    setViewValue(rect);
}

QCoro::Task<> CompanionController::check()
{
    if (!overlayDesired())
        co_return;
    const std::optional<QPointF> cursor = co_await _host.cursor();
    // Asked again after the wait: leaving the overlay has cleared the pointer meanwhile, and going
    // on would set it anew.
    if (!overlayDesired())
        co_return;
    std::optional<QPointF> pointer;
    if (cursor)
        pointer = *cursor - QPointF(_overlayBox.x, _overlayBox.y);
    setPointer(pointer);

    const std::optional<QRectF> area
        = _overlaySize ? std::optional<QRectF>(_view.value_or(whole())) : std::nullopt;
    // Decides the next poll interval. A view from x 96 to 512 counts as near from -24 up to 632,
    // which gives the 50 ms interval; farther away, or without a cursor position, it is 250 ms.
    if (!pointer)
        _pointerNear = false;
    else if (!area)
        _pointerNear = true;
    else
        _pointerNear = rectHolds(
            area->adjusted(-kNearPixels, -kNearPixels, kNearPixels, kNearPixels), *pointer);

    const bool overCharacter = pointer && takesClicksAt(*pointer);
    if (overCharacter)
        _budget.wake();
    const bool overPanel = _panelOpen && pointer && _panelRect && rectHolds(*_panelRect, *pointer);
    // The window takes clicks as a whole, so this flips as the cursor moves on and off the panel
    // or a character. _interacting keeps clicks coming during a drag even when the cursor slips
    // off the character.
    const bool clickable = fullOverlayDesired() || _interacting || overPanel || overCharacter;
    const bool through = !clickable;
    if (_clickThrough != through) {
        // Stored before the host is called, so a check that starts meanwhile compares with the
        // value already on its way.
        _clickThrough = through;
        co_await _host.setClickThrough(through);
    }
}

void CompanionController::watchPointer()
{
    // While a poll's check is running there is nothing to start, because pollOnce() starts the
    // timer itself when that check ends.
    if (_pollTimer->isActive() || _checking)
        return;
    _pollTimer->start(_pointerNear ? kPollNear : kPollFar);
}

void CompanionController::stopPolling()
{
    _pollTimer->stop();
    dropWaitingShrink();
    // Listeners see no pointer while no overlay shows, rather than the last position it had.
    setPointer(std::nullopt);
}

QCoro::Task<> CompanionController::pollOnce()
{
    if (!_checking) {
        _checking = true;
        const auto done = qScopeGuard([this] { _checking = false; });
        co_await check();
    }
    // Polling goes on while an overlay is wanted; leaving it stopped the timer for good.
    if (overlayDesired() && !_pollTimer->isActive())
        _pollTimer->start(_pointerNear ? kPollNear : kPollFar);
}

QCoro::Task<> CompanionController::keepOnce()
{
    co_await keepWindow();
}

QCoro::Task<> CompanionController::keepWindow()
{
    // The keep timer fires every second whether or not the last run has finished, so a run that
    // finds another one waiting for the host leaves. A hidden window is not brought back.
    if (_keeping || std::holds_alternative<DesiredHidden>(_desired))
        co_return;
    _keeping = true;
    const auto done = qScopeGuard([this] { _keeping = false; });

    // A minimise the app let happen stays; a window off every screen still comes back.
    const bool restoreMinimised
        = !(std::holds_alternative<DesiredNormal>(_desired) && _leftMinimised);
    const bool rescued = co_await _host.rescue(restoreMinimised);
    if (rescued) {
        log(QStringLiteral("window was lost (minimized or off-screen) while ")
            + desiredName(_desired) + QStringLiteral("; putting it back"));
    }
    if (std::holds_alternative<DesiredNormal>(_desired)) {
        if (rescued)
            co_await _host.showNormal();
        co_return;
    }
    if (!overlayDesired() || !_overlaySize)
        co_return;
    const Box wanted = screenBoxOf(_overlayBox, _view.value_or(whole()));
    const std::optional<Box> found = co_await _host.currentBounds();
    const bool drifted = found && !boxesNear(*found, wanted);
    if (!rescued && !drifted) {
        _fixes = 0;
        co_return;
    }
    bool fix = rescued;
    if (!rescued) {
        // A drifting window is moved back on three runs in a row, with _fixes at 0, 1 and 2, and
        // then left where it is. Finding it in place without a rescue resets the count; putting
        // back a rescued window neither counts nor is limited.
        fix = _fixes + 1 <= 3;
        ++_fixes;
    }
    if (!fix)
        co_return;
    if (drifted) {
        log(QStringLiteral("window drifted: wanted ") + boxText(wanted) + QStringLiteral(", found ")
            + boxText(*found));
    }
    co_await _host.setOverlayBounds(wanted);
}

QCoro::Task<> CompanionController::keepOutOfCapturesNow(bool want)
{
    // _excludeKnown lets the first call through even when it asks for false, which equals the
    // initial value, so the window receives a definite setting once.
    if (_excludeKnown && want == _hideFromCaptures)
        co_return;
    _excludeKnown = true;
    _hideFromCaptures = want;
    co_await _host.excludeFromCapture(want);
    _sharingTimer->stop();
    if (!want || _host.excluded()) {
        if (_sharing) {
            _sharing = false;
            Q_EMIT changed();
        }
        co_return;
    }
    // The system cannot keep the window out: watch for a capture and hide while one runs.
    _sharingTimer->start(kSharingEvery);
    // Checks at once instead of waiting 2 seconds for the first tick, during which a running
    // capture would show the overlay.
    co_await checkSharing();
}

QCoro::Task<> CompanionController::checkSharing()
{
    if (!_hideFromCaptures || _host.excluded())
        co_return;
    const bool now = co_await _host.sharingNow();
    if (now == _sharing)
        co_return;
    _sharing = now;
    Q_EMIT changed();
}

bool CompanionController::captureHides() const
{
    return _hideFromCaptures && _sharing && !_host.excluded();
}

// Asks the host for the cursor instead of using _pointer, so it also answers while no polling
// runs. With a work area 1040 high starting at y 0, a cursor at y 1039 is inside and one at y 1040
// is already off it.
QCoro::Task<bool> CompanionController::pointerOffWorkArea()
{
    const std::optional<QRectF> area = _workArea;
    const std::optional<QPointF> cursor = co_await _host.cursor();
    if (!area || !cursor)
        co_return true;
    co_return !rectHolds(*area, *cursor - QPointF(_overlayBox.x, _overlayBox.y));
}

void CompanionController::dispose()
{
    _keepTimer->stop();
    _sharingTimer->stop();
    _pollTimer->stop();
    // A shrink still waiting is discarded, not carried out early.
    dropWaitingShrink();
}

} // namespace df

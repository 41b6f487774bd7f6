/*
 * Shows a character as a fixed-size widget and decides when it is redrawn. State changes, showing,
 * hiding and budget notifications lead to schedule(), which picks the gesture ticker, the idle
 * ticker paced by kIdleFrame, or neither. The ticks move _time through setTime(), and paintEvent()
 * draws that stored moment. Once a gesture has run its time, advance() calls schedule() again to
 * hand over to idling.
 */
#include "df_motion/character/drawn_character.h"

#include "df_motion/character/idle_images.h"
#include "df_motion/character/motion_budget.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"
#include "df_motion/kit/frame_clock.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

constexpr double kBlinkPeriod = 4.6;
// Frames stop only before this phase: the blink begins at 4.35 s of each 4.6 s.
constexpr double kOpenEyedUntil = 4.3;

} // namespace

CharacterServices CharacterServices::defaults()
{
    return { kit::FrameClock::instance(), MotionBudget::instance(), IdleImages::instance() };
}

DrawnCharacter::DrawnCharacter(State state, QWidget *parent, CharacterServices services)
    : QWidget(parent)
    , _state(std::move(state))
    , _services(services)
    , _frames(std::make_unique<kit::Ticker>(services.frames, [this] { advance(); }))
    , _idleFrames(std::make_unique<kit::Ticker>(
          services.frames, [this] { idleTick(); }, MotionBudget::kIdleFrame))
    , _timeLine(services.frames.clock())
{
    applySize();
    _services.budget.addListener(this, [this] { schedule(); });
}

DrawnCharacter::~DrawnCharacter()
{
    // The listener captures this and reaches both tickers through schedule(), so it must go before
    // the members are destroyed.
    _services.budget.removeListener(this);
}

bool DrawnCharacter::isAnimating() const
{
    return _frames->isRunning() || _idleFrames->isRunning();
}

// Rounds up so that a fraction is not cut off: 100 by 140.2 becomes 100 by 141, before the margins
// are added.
QSize DrawnCharacter::sizeHint() const
{
    const QSizeF s = paintSize();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))).grownBy(contentsMargins());
}

// The fixed size includes the margins, so it must be set again when they change.
void DrawnCharacter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ContentsRectChange)
        applySize();
}

QSizeF DrawnCharacter::paintSize() const
{
    return { _state.size, _state.size * CharacterRenderer::kHeight / CharacterRenderer::kWidth };
}

void DrawnCharacter::applySize()
{
    setFixedSize(sizeHint());
}

double DrawnCharacter::phaseOffset() const
{
    return _state.gesture == u"idle" ? _timeLine.phase() : 0.0;
}

double DrawnCharacter::elapsed() const
{
    return _timeLine.elapsed();
}

// Turns false through time alone: _state.gesture keeps its value after the gesture has ended.
bool DrawnCharacter::greeting() const
{
    return _state.gesture != u"idle" && elapsed() < kGestureDuration;
}

void DrawnCharacter::setState(State state)
{
    if (state == _state)
        return;
    // Compared before the move below overwrites _state. A changed replay value restarts the same
    // gesture.
    const bool restart = state.gesture != _state.gesture || state.replay != _state.replay;
    const bool resized = state.size != _state.size;
    _state = std::move(state);
    if (resized)
        applySize();
    update();
    if (restart) {
        _timeLine.restart();
        setTime(0);
        if (_state.gesture != u"idle")
            _services.budget.wake();
    }
    // Needed even without a restart, because reduced may have changed.
    schedule();
}

void DrawnCharacter::schedule()
{
    const MotionBudget &budget = _services.budget;
    if (_state.reduced || _muted || budget.paused()) {
        _frames->stop();
        _idleFrames->stop();
        return; // the last frame stays
    }
    if (greeting()) {
        _idleFrames->stop();
        _frames->start();
        return;
    }
    _frames->stop();
    setTime(elapsed());
    if (budget.lowPower() || !budget.awake()) {
        // A running idle timer may still finish the blink it is in; a frozen view moved to a
        // moment inside a blink starts one to finish it.
        _settling = true;
        if (!openEyed())
            _idleFrames->start();
    } else {
        _settling = false;
        _idleFrames->start();
    }
}

void DrawnCharacter::advance()
{
    setTime(elapsed());
    if (_frames->isRunning() && !greeting())
        schedule(); // the gesture is over
}

// With no offset, 8.8 s falls at 4.2 in its period and counts as open; 8.95 s falls at 4.35 and
// does not.
bool DrawnCharacter::openEyed() const
{
    // The same phase the picture is drawn at, so the eyes are open in the frame that stays.
    return std::fmod(elapsed() + phaseOffset(), kBlinkPeriod) < kOpenEyedUntil;
}

void DrawnCharacter::idleTick()
{
    // Stopping does not skip the setTime() below, so this last tick still moves the picture to an
    // open-eyed moment instead of leaving the previous frame, perhaps mid-blink.
    if (_settling && openEyed())
        _idleFrames->stop();
    setTime(elapsed());
}

void DrawnCharacter::setTime(double time)
{
    if (time == _time)
        return;
    _time = time;
    update();
}

void DrawnCharacter::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.translate(contentsRect().topLeft());
    const QSizeF size = paintSize();
    if (_state.flip) {
        // Together these map x to width - x: with a width of 100, a point at 10 lands at 90.
        // Without the shift the mirrored picture would fall left of the contents.
        canvas.translate(size.width(), 0);
        canvas.scale(-1, 1);
    }
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 2.0;
    const CharacterPainter painter(_state, _time, phaseOffset(), ratio, _services.images);
    if (painter.paint(canvas, size) == CharacterPainter::Frame::Live)
        ++_liveFrames;
    else
        ++_cachedFrames;
}

// Showing does not restart the time line, so a gesture goes on only if greeting() still holds.
void DrawnCharacter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _muted = false;
    schedule();
}

void DrawnCharacter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _muted = true;
    schedule();
}

} // namespace df::motion

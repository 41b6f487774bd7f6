/*
 * Draws a picture-based avatar with a motion pose, a badge and emoji, and keeps it moving as a
 * widget. Two tickers share one callback, advance(), which stores the time line's elapsed time and
 * asks for a repaint; paintEvent() then builds a painter for that single frame from the state, the
 * picture and the stored time. Which ticker runs, if either, is decided in schedule(), so whatever
 * changes an input to that choice has to call it afterwards: a new state, showing, hiding or a
 * notice from the motion budget.
 */
#include "df_motion/character/animated_avatar.h"

#include "df_motion/character/character_painter.h"
#include "df_motion/character/motion_budget.h"
#include "df_motion/kit/frame_clock.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 180 / kPi;

} // namespace

// Images are compared by cache key, so no pixels are read. Copies that share their data are equal;
// the same picture loaded twice is not, which costs setState() no more than an extra repaint.
bool AnimatedAvatarState::operator==(const AnimatedAvatarState &other) const
{
    return image.cacheKey() == other.image.cacheKey() && size == other.size
        && motion == other.motion && effect == other.effect && still == other.still
        && mirror == other.mirror && badge == other.badge && imageScale == other.imageScale;
}

AnimatedAvatarPainter::AnimatedAvatarPainter(const AnimatedAvatarState &state,
                                             const QImage &picture,
                                             double time,
                                             double offset)
    : _state(state)
    , _picture(picture)
    , _time(time)
    , _offset(offset)
{ }

Pose AnimatedAvatarPainter::pose() const
{
    return poseFor(_state.motion, _state.still, _time + _offset, _state.size);
}

QMarginsF AnimatedAvatarPainter::reach(double size, double imageScale)
{
    // The widest, highest and lowest a posed picture gets about its bottom centre, as parts of
    // its side: lean, wave and dance turn it, hop lifts it, bow and tilt swing a corner below
    // the ground. The badge and the emoji stay inside the box.
    constexpr double kAside = 0.71, kAbove = 1.16, kBelow = 0.14;
    const QSizeF box = boxSize(size);
    const double side = imageScale * size;
    // The picture is centred, so half the box already covers each side. With a side of 100 in a
    // box 100 wide, 71 - 50 leaves 21 to add at the left and at the right.
    const double aside = std::max(0.0, kAside * side - box.width() / 2);
    // Order is left, top, right, bottom. Nothing is taken off the bottom margin because the pivot
    // lies on the box's lower edge.
    return { aside, std::max(0.0, kAbove * side - box.height()), aside, kBelow * side };
}

void AnimatedAvatarPainter::paint(QPainter &canvas) const
{
    const Pose p = pose();
    canvas.save();
    // Pins the text direction, so the badge and emoji do not depend on the one the canvas came
    // with.
    canvas.setLayoutDirection(Qt::LeftToRight);
    paintPicture(canvas, p);
    if (!_state.badge.isEmpty())
        paintBadge(canvas, p);
    if (!_state.effect.isEmpty())
        paintParticles(canvas);
    canvas.restore();
}

void AnimatedAvatarPainter::paintPicture(QPainter &canvas, const Pose &p) const
{
    if (_picture.isNull())
        return;
    // The picture fits a square standing at the bottom centre of the box, and moves about that
    // square's bottom centre. A wide picture stands on the square's bottom, as a drawn
    // character stands on the ground.
    const QSizeF box = boxSize(_state.size);
    const double side = _state.imageScale * _state.size;
    // A 400 by 200 picture with a side of 100 becomes 100 by 50, and its target is (-50, -50, 100,
    // 50): the origin is its bottom centre.
    const QSizeF fitted = QSizeF(_picture.size()).scaled(side, side, Qt::KeepAspectRatio);
    const QRectF target(-fitted.width() / 2, -fitted.height(), fitted.width(), fitted.height());
    canvas.save();
    // The last transform reaches the picture first: it is mirrored and squeezed along its own
    // axes, then turned, then moved. Scaling after the turn would skew it, and mirroring after it
    // would reverse the lean.
    canvas.translate(box.width() / 2 + p.dx, box.height() + p.dy);
    canvas.rotate(p.rotation * kDegreesPerRadian);
    canvas.scale(_state.mirror ? -p.scaleX : p.scaleX, p.scaleY);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(target, _picture);
    canvas.restore();
}

void AnimatedAvatarPainter::paintBadge(QPainter &canvas, const Pose &p) const
{
    const double size = _state.size;
    const QFont font = AnimatedAvatarSymbols::font(canvas, 0.24 * size);
    const QFontMetricsF metrics(font, canvas.device());
    const double width = metrics.horizontalAdvance(_state.badge);
    const double height = metrics.height();
    // Its left edge and bottom follow the picture's shift; it turns about its own centre.
    const double left = 0.58 * size + p.dx;
    // The pose's scale and the mirror flag are left out here, so the badge stays readable on a
    // mirrored picture. At size 100 its bottom edge is 86 above the box's bottom.
    const double bottom = boxSize(size).height() - 0.86 * size + p.dy;
    canvas.save();
    canvas.setFont(font);
    canvas.translate(left + width / 2, bottom - height / 2);
    canvas.rotate(p.rotation * kDegreesPerRadian);
    // Text is placed by its baseline, which lies one ascent below the top of the centred box.
    canvas.drawText(QPointF(-width / 2, -height / 2 + metrics.ascent()), _state.badge);
    canvas.restore();
}

void AnimatedAvatarPainter::paintParticles(QPainter &canvas) const
{
    const double size = _state.size;
    const double bottom = boxSize(size).height();
    const SymbolStyle style = AnimatedAvatarSymbols::styleOf(_state.effect);
    const int n = _state.still ? 3 : 6;
    const double base = canvas.opacity();
    canvas.save();
    for (int i = 0; i < n; ++i) {
        // The emoji keep their own time: a floating picture's phase does not move them.
        const auto [d, m, angle, opacity]
            = AnimatedAvatarSymbols::phase(style, i, n, _time, _state.still);
        if (opacity <= 0)
            continue;
        double shift = 0, height = 0;
        switch (style) {
        case SymbolStyle::Burst:
            // Odd emoji swap sides. At size 100 the first one (27 degrees) starts 85 above the
            // bottom, is at about 89 halfway and ends at about 80, having moved 49 sideways.
            shift = std::cos(angle) * size * 0.55 * m * (i % 2 ? -1 : 1);
            height = size * (0.85 + 0.45 * m * std::sin(angle) - 0.25 * m * m);
            break;
        case SymbolStyle::Fall:
            shift = size * 0.22 * std::sin(2 * kPi * (0.8 * m + d));
            // Falls from 1.25 to 0.5 of the size above the bottom, while Rise climbs from 0.72 to
            // 1.27. Adding d to the sway keeps the emoji from swinging in step.
            height = size * (1.25 - 0.75 * m);
            break;
        case SymbolStyle::Rise:
            shift = size * 0.28 * std::sin(2 * kPi * (1.5 * m + d));
            height = size * (0.72 + 0.55 * m);
            break;
        }
        const QFont font = AnimatedAvatarSymbols::font(canvas, 0.17 * size * (0.85 + 0.3 * d));
        const QFontMetricsF metrics(font, canvas.device());
        canvas.setFont(font);
        // setOpacity() replaces the old value, so the canvas's own opacity has to be multiplied
        // in.
        canvas.setOpacity(base * opacity);
        canvas.drawText(QPointF(0.6 * size + shift, bottom - height - metrics.descent()),
                        _state.effect);
    }
    canvas.restore();
}

AnimatedAvatar::AnimatedAvatar(State state, QWidget *parent, CharacterServices services)
    : QWidget(parent)
    , _state(std::move(state))
    , _services(services)
    , _shown(_state.image)
    , _frames(std::make_unique<kit::Ticker>(services.frames, [this] { advance(); }))
    , _idleFrames(std::make_unique<kit::Ticker>(
          services.frames, [this] { advance(); }, MotionBudget::kIdleFrame))
    , _timeLine(services.frames.clock())
{
    setFixedSize(sizeHint());
    // The listener holds a bare `this`. The destructor removes it, so the budget must still exist
    // then and cannot call a widget that is gone.
    _services.budget.addListener(this, [this] { schedule(); });
}

AnimatedAvatar::~AnimatedAvatar()
{
    _services.budget.removeListener(this);
}

QSize AnimatedAvatar::sizeHint() const
{
    const QSizeF s = AnimatedAvatarPainter::boxSize(_state.size);
    // Rounds up so that a fractional box is not cropped: 72.5 becomes 73. Margins are added
    // outside the box, matching the shift in paintEvent().
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))).grownBy(contentsMargins());
}

void AnimatedAvatar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ContentsRectChange)
        setFixedSize(sizeHint());
}

bool AnimatedAvatar::floating() const
{
    return _state.motion == u"float";
}

double AnimatedAvatar::phaseOffset() const
{
    return floating() ? _timeLine.phase() : 0.0;
}

bool AnimatedAvatar::isAnimating() const
{
    return _frames->isRunning() || _idleFrames->isRunning();
}

void AnimatedAvatar::setState(State state)
{
    if (state == _state)
        return;
    // Both comparisons need the old state, so they come before the move. A new size, badge or
    // mirror flag does not restart the motion.
    const bool restart = state.motion != _state.motion || state.effect != _state.effect;
    const bool resized = state.size != _state.size;
    _state = std::move(state);
    // A state without an image keeps the previous picture on show.
    if (!_state.image.isNull())
        _shown = _state.image;
    if (resized)
        setFixedSize(sizeHint());
    update();
    if (restart) {
        _timeLine.restart();
        // Makes the next paint show the start of the new motion instead of a time from the old
        // one.
        _time = 0;
        // Floating does not ask for an awake window of its own. The new state is already in place,
        // so a schedule() run during this call sees it.
        if (!floating())
            _services.budget.wake();
    }
    schedule();
}

void AnimatedAvatar::schedule()
{
    const MotionBudget &budget = _services.budget;
    if (_state.still || _muted || budget.paused()) {
        _frames->stop();
        _idleFrames->stop();
        return; // the last frame stays
    }
    if (!floating() || !_state.effect.isEmpty()) {
        // Motions and emoji play whatever the awake window and low power say.
        _idleFrames->stop();
        _frames->start();
        return;
    }
    // What is left is floating without emoji, which runs on the idle ticker and only while the
    // budget is awake and power is not low.
    _frames->stop();
    if (budget.awake() && !budget.lowPower())
        _idleFrames->start();
    else
        _idleFrames->stop();
}

void AnimatedAvatar::advance()
{
    const double time = _timeLine.elapsed();
    // Two ticks at the same clock time cause one repaint.
    if (time == _time)
        return;
    _time = time;
    update();
}

void AnimatedAvatar::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.translate(contentsRect().topLeft());
    // Uses the time of the last tick, so a repaint for another reason, such as being uncovered,
    // does not move a stopped motion on.
    AnimatedAvatarPainter(_state, _shown, _time, phaseOffset()).paint(canvas);
}

void AnimatedAvatar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _muted = false;
    schedule();
}

void AnimatedAvatar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops both tickers through schedule() but leaves the time line alone; only a new motion or
    // effect restarts that.
    _muted = true;
    schedule();
}

} // namespace df::motion

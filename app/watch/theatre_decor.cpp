/*
 * Paints the dressing of the stage: side curtains, a valance, a string of lights and a hopping
 * popcorn with a message. The free functions work out shapes from a given size and draw with the
 * caller's painter, holding no state of their own. The widgets add time: each owns an animation
 * driven by the frame clock it is given, whose callback asks for a repaint, and the paint handler
 * then reads the current value back. Curtains keeps its last picture and redraws it when its size
 * or share changes, while the lights and the popcorn paint anew each time and run their waves
 * between being shown and hidden, unless still.
 */
#include "watch/theatre_decor.h"

#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/theme_theatre.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainterPath>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <numbers>

namespace df {

namespace theatre {

// One fold for about every 26 pixels and at least three: 260 wide gives 10, while 40 rounds to 2
// and is raised to 3. No width gives 0, which paintCurtain takes as nothing to draw.
int curtainFolds(double width)
{
    if (width <= 0)
        return 0;
    return std::max(int(std::lround(width / 26)), 3);
}

namespace {

// A fold's velvet across it, from `x0` to `x1`: dark at both edges, lit along its crest.
QLinearGradient foldVelvet(double x0, double x1)
{
    // The gradient lies in the painter's own coordinates, so x0 and x1 must be the same edges the
    // caller then fills.
    QLinearGradient fold(x0, 0, x1, 0);
    const TheatreColors &c = theatreColors();
    const QColor stops[] = { c.deepWine, c.velvet, c.velvetHighlight, c.velvet, c.deepWine };
    for (int s = 0; s < 5; ++s)
        fold.setColorAt(s / 4.0, stops[s]);
    return fold;
}

} // namespace

void paintCurtain(QPainter &painter, QSizeF size, bool left)
{
    const double w = size.width();
    const double h = size.height();
    const int n = curtainFolds(w);
    if (n == 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(0, 0, w, h), theatreColors().deepWine);
    for (int i = 0; i < n; ++i) {
        const double x0 = i * w / n;
        // Half a pixel of overlap keeps a seam from showing between neighbours at fractional
        // edges; the next fold paints over it.
        const double x1 = (i + 1) * w / n + 0.5;
        painter.fillRect(QRectF(x0, 0, x1 - x0, h), foldVelvet(x0, x1));
    }
    // The tie-back and the shade sit on the edge that faces the middle of the stage.
    QColor gold = theatreColors().gold;
    gold.setAlphaF(0.85);
    // The tie-back is 8 wide and centred here, so it spans w - 8 to w on a left curtain and 0 to 8
    // on a right one. The shade is filled after it and so falls over the gold too.
    const double tieX = left ? w - 4 : 4;
    painter.setBrush(gold);
    painter.drawRoundedRect(QRectF(tieX - 4, 0.62 * h - 9, 8, 18), 4, 4);
    painter.fillRect(QRectF(left ? w - 6 : 0, 0, 6, h), theatreColors().innerShade);
    painter.restore();
}

void paintMiniCurtain(QPainter &painter, const QRectF &box)
{
    const double w = box.width();
    for (int i = 0; i < 3; ++i) {
        const double a = box.left() + i * w / 3;
        const double c = box.left() + (i + 1) * w / 3;
        // Each hem curves up by its own height, so the three folds do not hang alike.
        QPainterPath fold(QPointF(a, box.top()));
        fold.lineTo(c + 0.5, box.top());
        fold.lineTo(c + 0.5, box.bottom());
        // The control point lies 8, about 11.4 and about 11.6 above the bottom for the three
        // folds; a quadratic curve reaches half of that, so the hems rise by roughly 4, 5.7 and
        // 5.8.
        fold.quadTo((a + c) / 2, box.bottom() - 8 - 4 * std::sin(double(i)), a, box.bottom());
        fold.closeSubpath();
        painter.fillPath(fold, foldVelvet(a, c));
    }
}

// About one scallop for every 40 pixels, so 400 gives 10. The floor of 6 also holds for no width
// at all, so callers may divide by the result.
int valanceScallops(double width)
{
    return std::max(int(std::lround(width / 40)), 6);
}

void paintValance(QPainter &painter, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const int n = valanceScallops(w);
    QPainterPath outline(QPointF(0, 0));
    outline.lineTo(w, 0);
    outline.lineTo(w, 0.6 * h);
    // Runs from right to left, since the outline has just come down the right side. Each scallop
    // hangs between points at 0.6 h with its control at 1.25 h, so its lowest point is the mean of
    // the two, 0.925 h, and stays inside the height.
    for (int d = n; d >= 1; --d)
        outline.quadTo(QPointF((d - 0.5) * w / n, 1.25 * h), QPointF((d - 1) * w / n, 0.6 * h));
    outline.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, theatreColors().deepWine);
    fill.setColorAt(1, theatreColors().velvet);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(outline);
    QColor braid = theatreColors().gold;
    braid.setAlphaF(0.5);
    painter.setPen(QPen(braid, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(0, 0.2 * h), QPointF(w, 0.2 * h));
    painter.restore();
}

int bulbCount(double width)
{
    return std::max(int(std::floor(width / 46)), 6);
}

// Swings between 0.1 and 1 around 0.55, so no bulb goes fully dark. Each bulb lags the one before
// by 0.7 radians, which makes the twinkle travel along the wire. The period in t is exactly 1, so
// a phase that wraps from 1 to 0 shows no jump.
double bulbBrightness(int bulb, double t)
{
    return std::sin(2 * std::numbers::pi * t - 0.7 * bulb) * 0.45 + 0.55;
}

namespace {

// A halo of radius 6 in the middle of a 28 box leaves 8 on each side for the blur to fade out. It
// is made at full colour strength so that one image serves every brightness.
QImage bulbGlow(const QColor &colour, double ratio)
{
    QImage glow(QSize(28, 28) * ratio, QImage::Format_ARGB32_Premultiplied);
    glow.setDevicePixelRatio(ratio);
    glow.fill(Qt::transparent);
    QPainter painter(&glow);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath halo;
    halo.addEllipse(QPointF(14, 14), 6, 6);
    kit::fillBlurred(painter, halo, colour, 4);
    return glow;
}

} // namespace

void paintLights(QPainter &painter, double width, double t, BulbGlows *glows)
{
    const int n = bulbCount(width);
    painter.save();
    QPainterPath wire(QPointF(0, 4));
    // Each span sags from 4 to 8 halfway, because the curve goes half the way to its control at
    // 12. A bulb of radius 3 centred at 11 therefore touches the wire with its top.
    for (int i = 0; i < n; ++i)
        wire.quadTo(QPointF((i + 0.5) * width / n, 12), QPointF((i + 1) * width / n, 4));
    painter.setPen(QPen(theatreColors().wire, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wire);
    painter.setPen(Qt::NoPen);
    const TheatreColors &c = theatreColors();
    const QColor colours[] = { c.gold, c.bulbPink, c.bulbMint, c.bulbLilac };
    for (int i = 0; i < n; ++i) {
        const double s = bulbBrightness(i, t);
        const QPointF centre((i + 0.5) * width / n, 11);
        // With a cache the blur is done once per colour and brightness comes from the painter's
        // opacity; without one each halo is blurred afresh with the brightness in its alpha.
        if (glows) {
            QImage &glow = glows->glow[i % 4];
            const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
            // A new pixel ratio, as after a move to another screen, makes the kept glow the wrong
            // resolution, so it is built again.
            if (glow.isNull() || glow.devicePixelRatio() != ratio)
                glow = bulbGlow(colours[i % 4], ratio);
            painter.setOpacity(s * 0.18);
            painter.drawImage(QRectF(centre.x() - 14, centre.y() - 14, 28, 28), glow);
            // The core carries its own alpha, from 0.55 to 1, and must not be dimmed by the halo's
            // opacity as well.
            painter.setOpacity(1);
        } else {
            QColor glow = colours[i % 4];
            glow.setAlphaF(s * 0.18);
            QPainterPath halo;
            halo.addEllipse(centre, 6, 6);
            kit::fillBlurred(painter, halo, glow, 4);
        }
        QColor core = colours[i % 4];
        core.setAlphaF(s * 0.5 + 0.5);
        painter.setBrush(core);
        painter.drawEllipse(centre, 3, 3);
    }
    painter.restore();
}

} // namespace theatre

// The move starts out finished, at 1, so the first paint shows the curtains at rest in the given
// state rather than travelling there.
Curtains::Curtains(bool open, bool still, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _open(open)
    , _from(open ? kOpen : kClosed)
    , _move(
          frames, kMove, QEasingCurve::Linear, [this] { update(); }, 1)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Q_UNUSED(still);
}

void Curtains::setOpen(bool open, bool still)
{
    if (open == _open)
        return;
    // Must be read before _open changes, as fraction() depends on it. A move reversed halfway then
    // starts from where the cloth hangs now instead of jumping.
    _from = fraction();
    _open = open;
    if (still)
        _move.jump(1);
    else
        theatre::replay(_move);
    update();
}

// The tween itself is linear and the easing is applied here: a quarter of the way through the time
// the cloth has gone only 0.0625 of the distance, at half the time exactly half.
double Curtains::fraction() const
{
    const double to = _open ? kOpen : kClosed;
    const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(_move.valueNow());
    return _from + (to - _from) * eased;
}

void Curtains::paintEvent(QPaintEvent *event)
{
    // Still curtains are the same picture frame after frame: drawn once per size and place.
    const double ratio = devicePixelRatioF();
    const double share = fraction();
    // Comparing the share exactly is enough, since a finished move gives the same value every
    // time. While moving it differs from frame to frame and the picture is redrawn.
    if (_drawn.size() != size() * ratio || share != _drawnShare) {
        _drawn = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        _drawn.setDevicePixelRatio(ratio);
        _drawn.fill(Qt::transparent);
        QPainter painter(&_drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        QPainterPath stage;
        stage.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.setClipPath(stage);
        const double side = w * share;
        theatre::paintCurtain(painter, QSizeF(side, h), true);
        painter.save();
        // The right curtain is painted from its own left edge, so the painter is moved there
        // first. The valance comes last, over the tops of both.
        painter.translate(w - side, 0);
        theatre::paintCurtain(painter, QSizeF(side, h), false);
        painter.restore();
        theatre::paintValance(painter, QSizeF(w, kValance));
        _drawnShare = share;
    }
    // Only the cloth: the open middle is see-through, and the film beneath repaints through it
    // with every frame.
    QPainter painter(this);
    // Rounded up with a pixel to spare so a fractional edge is not cut off. The valance bound uses
    // the 1.25 of its control points, which its curve never reaches.
    const int side = int(std::ceil(width() * share)) + 1;
    const int valance = int(std::ceil(kValance * 1.25)) + 1;
    QRegion cloth(0, 0, side, height());
    cloth += QRect(width() - side, 0, side, height());
    cloth += QRect(0, 0, width(), valance);
    painter.setClipRegion(event->region() & cloth);
    painter.drawImage(0, 0, _drawn);
}

FairyLights::FairyLights(bool still, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _still(still)
    , _wave(
          frames, kWave, [this] { update(); }, theatre::kTwinkleTick)
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FairyLights::setStill(bool still)
{
    _still = still;
    // A hidden widget must not start its wave here; showEvent starts it later from the stored
    // flag.
    _wave.setRunning(!_still && isVisible());
    update();
}

void FairyLights::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    theatre::paintLights(painter, width(), _wave.phase(), &_glows);
}

void FairyLights::showEvent(QShowEvent *)
{
    _wave.setRunning(!_still);
}

void FairyLights::hideEvent(QHideEvent *)
{
    _wave.setRunning(false);
}

namespace {

// Shared by sizeHint and paintEvent, which must agree: the message begins at 78, below the box and
// the gap.
constexpr int kPopcornBox = 70;
constexpr int kPopcornGap = 8;

QFont popcornMessageFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(TheatreType().popcornLine);
    font.setBold(true);
    return font;
}

} // namespace

Popcorn::Popcorn(const QString &message, bool still, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _message(message)
    , _words(message)
    , _still(still)
    , _hop(frames, kHop, [this] { update(); })
{
    setAccessibleName(_message);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Popcorn::setMessage(const QString &message)
{
    if (message == _message)
        return;
    _message = message;
    _words.setText(message);
    setAccessibleName(_message);
    // The size hint follows from the wrapped message, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void Popcorn::setStill(bool still)
{
    _still = still;
    _hop.setRunning(!_still && isVisible());
    update();
}

// Measures with the font used for painting and wraps at 360. Words 200 by 20 give 212 by 106: 12
// added to the width, and 70, 8 and 8 to the height. Short messages count as 80 wide.
QSize Popcorn::sizeHint() const
{
    const QSizeF text = _words.size(
        EmojiScope::of(this), popcornMessageFont(font()), 360, Qt::AlignHCenter | Qt::TextWordWrap);
    return { std::max(int(std::ceil(text.width())), 80) + 12,
             kPopcornBox + kPopcornGap + int(std::ceil(text.height())) + 8 };
}

void Popcorn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = _hop.phase();
    // One hop for each turn of the phase: 0 at both ends and 22 at the middle. The squash covers
    // the part near the ground, up to a lift of about 8.
    const double lift = 22 * std::abs(std::sin(std::numbers::pi * t));
    // It squashes as it lands and stretches in the air; standing still it keeps its own shape.
    const bool hopping = _hop.isRunning();
    const bool squash = t < 0.12 || t > 0.88;
    const double sx = !hopping ? 1.0 : squash ? 1.12 : 0.96;
    const double sy = !hopping ? 1.0 : squash ? 0.88 : 1.04;
    QFont emoji = font();
    emoji.setPixelSize(TheatreType().popcornEmoji);
    painter.setFont(emoji);
    // Scaled about the bottom centre of the box, where the popcorn stands.
    painter.save();
    painter.translate(width() / 2.0, kPopcornBox - lift);
    painter.scale(sx, sy);
    // The box ends at y 0, the origin of the scaling, so squashing leaves the foot of the glyph in
    // place.
    const QRectF glyph(-40, -56, 80, 56);
    bool whole
        = _glyph.draw(EmojiScope::of(this), painter, glyph, Qt::AlignHCenter | Qt::AlignBottom);
    painter.restore();

    const QRectF text(0, kPopcornBox + kPopcornGap, width(), height() - kPopcornBox - kPopcornGap);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    painter.setFont(popcornMessageFont(font()));
    // The words are measured so that the shadow fits them and not the full width of the widget.
    const QSizeF words = _words.size(EmojiScope::of(this), painter.font(), text.width(), flags);
    QPainterPath shadow;
    shadow.addRoundedRect(
        QRectF(text.center().x() - words.width() / 2, text.top(), words.width(), words.height())
            .adjusted(-4, -2, 4, 2),
        8,
        8);
    kit::fillBlurred(painter, shadow, withAlpha(theatreColors().dark, 90), 6);
    painter.setPen(theatreColors().messageInk);
    // The draw call stands first so that the message is painted even when the glyph was not whole;
    // the other order would skip it.
    whole = _words.draw(EmojiScope::of(this), painter, text, flags) && whole;
    if (!whole)
        paintAgainLater(this);
}

void Popcorn::showEvent(QShowEvent *)
{
    _hop.setRunning(!_still);
}

void Popcorn::hideEvent(QHideEvent *)
{
    _hop.setRunning(false);
}

} // namespace df

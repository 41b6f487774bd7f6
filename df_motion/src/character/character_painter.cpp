/*
 * Paints one frame of a drawn character and works out the emoji motion that the picture-based
 * avatar uses too. A character at rest is a ready image shifted by the breathing; a gesture or
 * sleep is drawn afresh by the renderer, with emoji on top while a gesture lasts. The returned
 * Frame value tells the caller which of the two happened. Emoji share their phase, style and font
 * helpers, while each painter turns the phase into positions of its own.
 */
#include "df_motion/character/character_painter.h"

#include "df_motion/character/idle_images.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

constexpr double kPi = std::numbers::pi;

double wrap(double v)
{
    // Keeps the fractional part, for negative values as well: 2.3 gives 0.3 and -0.25 gives 0.75.
    return v - std::floor(v);
}

// Whether the image laid into (0, 0, size) is scaled, turned or mirrored on the device. Laid
// pixel for pixel, Qt puts it on whole pixels with or without smoothing, and without it copies
// the image in one pass instead of handing its rows to its thread pool.
bool stretched(const QPainter &canvas, QSizeF size, const QImage &image)
{
    const QTransform t = canvas.deviceTransform();
    // The size is compared in device pixels: on a canvas scaled by 2, a size of 100 matches an
    // image 200 wide and counts as not stretched.
    const QSizeF onDevice = t.mapRect(QRectF(QPointF(), size)).size();
    return t.type() > QTransform::TxScale || t.m11() < 0 || t.m22() < 0
        || std::abs(onDevice.width() - image.width()) > 1e-6
        || std::abs(onDevice.height() - image.height()) > 1e-6;
}

} // namespace

SymbolStyle AnimatedAvatarSymbols::styleOf(const QString &effect)
{
    // Each literal serves as a set of emoji, searched for the effect as a substring. An effect
    // found in neither set, such as a heart, rises.
    if (u"🎉🎊✨⭐🌟👏✋"_s.contains(effect))
        return SymbolStyle::Burst;
    if (u"💧☁\uFE0F🍃🌙🌅"_s.contains(effect))
        return SymbolStyle::Fall;
    return SymbolStyle::Rise;
}

CharacterPainter::CharacterPainter(const DrawnCharacterState &view,
                                   double time,
                                   double offset,
                                   double pixelRatio,
                                   IdleImages &images)
    : _view(view)
    , _time(time)
    , _offset(offset)
    , _pixelRatio(pixelRatio)
    , _images(images)
{ }

CharacterPainter::Frame CharacterPainter::paint(QPainter &canvas, QSizeF size) const
{
    // The gesture's age is _time alone; the offset only shifts the phase of the movement. Once the
    // duration is over, the character goes back to the cached path unless it sleeps.
    const bool resting = _view.gesture == u"idle" || _time >= kGestureDuration;
    if (resting && !_view.sleeping) {
        // Breathing moves the still image; a blink swaps in the closed-eyed one.
        const Rig rig = Rig::sample(u"idle", _time + _offset, _view.reduced);
        const QImage image
            = _images.of(_view.look, size, rig.eyeOpen < 0.5, _view.peeking, _pixelRatio);
        // The rig's bob is in drawing units. At half the renderer's width and height k is 0.5, so
        // a bob of 4 moves the image by 2.
        const double k = std::min(size.width() / CharacterRenderer::kWidth,
                                  size.height() / CharacterRenderer::kHeight);
        canvas.save();
        canvas.translate(0, rig.bob * k);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, stretched(canvas, size, image));
        canvas.drawImage(QRectF(QPointF(), size), image);
        canvas.restore();
        return Frame::Cached;
    }

    CharacterRenderer::Options options;
    options.gesture = _view.gesture;
    options.time = _time + _offset;
    options.reduced = _view.reduced;
    options.sleeping = _view.sleeping;
    options.peeking = _view.peeking;
    CharacterRenderer::draw(canvas, size, _view.look, options);
    if (!_view.effect.isEmpty() && _view.gesture != u"idle" && _time < kGestureDuration)
        symbols(canvas, size, _time);
    return Frame::Live;
}

AnimatedAvatarSymbols::Phase
AnimatedAvatarSymbols::phase(SymbolStyle style, int i, int n, double t, bool fixed)
{
    Phase p;
    p.d = double(i) / n;
    // Emoji are spread evenly over the cycle by d. A burst cycle takes about 1.4 seconds, the
    // others about 2.2. Fixed ones stand at 0.3, 0.43 and 0.57 when there are three.
    p.m = fixed ? 0.3 + 0.4 * p.d : wrap((style == SymbolStyle::Burst ? 0.7 : 0.45) * t + p.d);
    // Scatters the directions between 27 and 153 degrees without random numbers, so an emoji keeps
    // its angle from frame to frame: the second one gets about 105.
    p.angle = (wrap(0.618 * i) * 0.7 + 0.15) * kPi;
    // Zero at both ends of the cycle, which hides the jump when m wraps from 1 back to 0.
    p.opacity = fixed ? 0.9 : std::clamp(std::sin(kPi * p.m), 0.0, 1.0);
    return p;
}

QFont AnimatedAvatarSymbols::font(const QPainter &canvas, double pixelSize)
{
    // Point sizes keep the fraction a whole pixel size would lose.
    QFont font = canvas.font();
    font.setFamilies({ CharacterPainter::emojiFamily(), font.family() });
    // At 96 dots per inch, 24 pixels become 18 points.
    font.setPointSizeF(pixelSize * 72.0 / canvas.device()->logicalDpiY());
    return font;
}

void CharacterPainter::symbols(QPainter &canvas, QSizeF size, double t) const
{
    const double w = size.width();
    const SymbolStyle style = AnimatedAvatarSymbols::styleOf(_view.effect);
    // Half a second in and out; a reduced view's time stands at 0, so its still symbols show
    // in full rather than never.
    const double fade = _view.reduced
        ? 1.0
        : std::clamp(std::min(t / 0.5, (kGestureDuration - t) / 0.5), 0.0, 1.0);
    if (fade <= 0)
        return;
    const int n = _view.reduced ? 3 : 6;
    const double base = canvas.opacity();
    canvas.save();
    canvas.setLayoutDirection(Qt::LeftToRight);
    for (int i = 0; i < n; ++i) {
        const auto [d, m, angle, cycle]
            = AnimatedAvatarSymbols::phase(style, i, n, t, _view.reduced);
        double x = 0, y = 0;
        switch (style) {
        case SymbolStyle::Burst:
            // Out to both sides on arcs.
            y = (0.3 - 0.35 * m * std::sin(angle) + 0.2 * m * m) * w;
            x = 0.45 * w * m * std::cos(angle) * (i % 2 ? -1 : 1);
            break;
        case SymbolStyle::Fall:
            // Heights are parts of the width, measured down from the top: Fall goes from 0.05 to
            // 0.65, and Rise from 0.45 to -0.05, just past the upper edge.
            y = (0.05 + 0.6 * m) * w;
            x = 0.2 * w * std::sin((0.8 * m + d) * 2 * kPi);
            break;
        case SymbolStyle::Rise:
            y = (0.45 - 0.5 * m) * w;
            x = 0.25 * w * std::sin((1.5 * m + d) * 2 * kPi);
            break;
        }
        const double opacity = cycle * fade;
        if (opacity <= 0)
            continue;
        const QFont font = AnimatedAvatarSymbols::font(canvas, 0.13 * w * (0.85 + 0.3 * d));
        const QFontMetricsF metrics(font, canvas.device());
        canvas.setFont(font);
        canvas.setOpacity(base * opacity);
        const double width = metrics.horizontalAdvance(_view.effect);
        // Centres the emoji on its path, with y as the top of the text.
        canvas.drawText(QPointF(w / 2 + x - width / 2, y + metrics.ascent()), _view.effect);
    }
    canvas.restore();
}

} // namespace df::motion

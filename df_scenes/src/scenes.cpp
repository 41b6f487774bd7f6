// The frame of a spark show: a scene by its id, or the still scene for every other id.

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/cinema.h>
#include <df_scenes/scenes.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints one frame of a scene into a canvas of a given size at time t. An id that isCinema accepts
// goes to paintCinema with its texts and pictures. Any other id gets a colour wash, then drifting
// marks and the avatar in a centred 1440 by 900 design space. The still scene hands back an Actor
// that tells paintAvatar where the picture stands.
constexpr double kDesignWidth = 1440;
constexpr double kDesignHeight = 900;

// The modulo whose result lies in [0, b) for a positive b, also for a negative a.
double floorMod(double a, double b)
{
    // floorMod(-1, 640) gives 639, where std::fmod would give -1.
    return a - b * std::floor(a / b);
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

bool samePictures(const QList<QImage> &a, const QList<QImage> &b)
{
    // Lists of different lengths are unequal. Keys stand in for pixels, so equal pictures made
    // separately count as different and merely cost a repaint.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QImage &x, const QImage &y) {
        return x.cacheKey() == y.cacheKey();
    });
}

} // namespace

void SceneCanvas::paint(QPainter &canvas, QSizeF size) const
{
    const double width = size.width();
    const double height = size.height();
    // Below a pixel the design space would shrink to nothing and its bleed grow without end.
    if (!(width >= 1 && height >= 1) || !std::isfinite(width) || !std::isfinite(height)
        || !std::isfinite(t))
        return;

    if (isCinema(id)) {
        paintCinema(id,
                    Shot { .canvas = canvas,
                           .size = size,
                           .t = t,
                           .title = title,
                           .detail = detail,
                           .avatar = avatar,
                           .cast = cast,
                           .partner = partner,
                           .still = still,
                           .font = font });
        return;
    }

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient wash(QPointF(0, 0), QPointF(width, height));
    wash.setColorAt(0, palette[0]);
    wash.setColorAt(1, palette[1]);
    // Filled before the transform, so the wash also covers the margins beside the design space.
    canvas.fillRect(QRectF(0, 0, width, height), wash);

    // The smaller ratio fits the whole design: 1920 by 900 gives s = 1 and a margin of 240 left
    // and right.
    const double s = std::min(width / kDesignWidth, height / kDesignHeight);
    canvas.translate((width - kDesignWidth * s) / 2, (height - kDesignHeight * s) / 2);
    canvas.scale(s, s);
    const D d(canvas);
    // The argument is evaluated first, so the scene is painted before the avatar and lies beneath
    // it.
    paintAvatar(canvas, paintStillScene(d));
    canvas.restore();
}

bool SceneCanvas::shouldRepaint(const SceneCanvas &old) const
{
    if (t != old.t)
        return true;
    return !(id == old.id && partner == old.partner && still == old.still
             && avatar.cacheKey() == old.avatar.cacheKey() && samePictures(cast, old.cast));
}

Actor SceneCanvas::paintStillScene(const D &d) const
{
    const double m = still ? 2.6 : t;
    const double bob = still ? 0 : std::sin(2 * m);

    d.flat(D::oval(80, 545, 1280, 290), withOpacity(palette[1], 0.55));

    const QColor heartColour = rgb(0xD1364B, 0.55);
    const QColor starColour = rgb(0xE8BC67, 0.8);
    for (int i = 0; i < 14; ++i) {
        const double x = floorMod(211 * i + 90, 1340) + 18 * std::sin(i + m);
        // Marks rise 36 units a second from y = 700 and start over there before reaching 60.
        const double y = 700 - floorMod(71 * i + 36 * m, 640);
        const int k = i % 3;
        if (partner)
            d.heart(heartColour, x, y, 16 + 6 * k);
        else
            d.star(starColour, x, y, 8 + 4 * k);
    }
    return Actor { .x = 720, .y = 430, .rot = 0, .lift = -8 * bob };
}

void SceneCanvas::paintAvatar(QPainter &canvas, const Actor &actor) const
{
    if (avatar.isNull())
        return;
    const double breath = still ? 0 : 0.012 * std::sin(2.2 * t);
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin is the pivot for turning and breathing, 28 units above the picture's bottom edge.
    canvas.translate(actor.x, actor.y + actor.lift + 101);
    canvas.rotate(actor.rot * 180 / std::numbers::pi);
    canvas.scale(1 - breath, 1 + breath);
    canvas.drawImage(QRectF(-175, -322, 350, 350), avatar, QRectF(avatar.rect()));
    canvas.restore();
}

} // namespace df::scenes

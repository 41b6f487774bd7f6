// The camera of one frame: the design space letterboxed into the window, a zoom about its
// centre, parallax layers by depth.

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {
namespace {

constexpr double kDesignWidth = 1440;
constexpr double kDesignHeight = 900;
constexpr double kBleedMargin = 60;
// A window narrower or lower than a pixel still gets a finite, non-zero camera: the picture it
// makes is not seen, but nothing drawn through it may turn into NaN or infinity.
constexpr double kSmallestSide = 1;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

Stage::Stage(const Shot &shot, double zoom, double stillTime, StageOptions options)
    : shot(shot)
    , time(shot.still ? stillTime : shot.t)
    , motion(shot.still ? 0 : 1)
    , camX(finiteOr(options.camX, 0))
    , camY(finiteOr(options.camY, 0))
    , width(finiteOr(shot.size.width(), 0))
    , height(finiteOr(shot.size.height(), 0))
{
    const double w = std::max(kSmallestSide, finiteOr(width, kSmallestSide));
    const double h = std::max(kSmallestSide, finiteOr(height, kSmallestSide));
    scale = std::min(w / kDesignWidth, h / kDesignHeight);
    bleedX = (w / scale - kDesignWidth) / 2 + kBleedMargin;
    bleedY = (h / scale - kDesignHeight) / 2 + kBleedMargin;
    if (!std::isfinite(zoom) || zoom <= 0)
        zoom = 1;

    QPainter &canvas = shot.canvas;
    canvas.save();
    canvas.translate((w - kDesignWidth * scale) / 2, (h - kDesignHeight * scale) / 2);
    canvas.scale(scale, scale);
    canvas.translate(kDesignWidth / 2, kDesignHeight / 2);
    canvas.scale(zoom, zoom);
    canvas.translate(-kDesignWidth / 2, -kDesignHeight / 2);
}

Stage::~Stage()
{
    end();
}

void Stage::layer(const std::function<void()> &paint, double depth) const
{
    QPainter &canvas = shot.canvas;
    canvas.save();
    canvas.translate(camX * finiteOr(depth, 0), camY * finiteOr(depth, 0));
    paint();
    canvas.restore();
}

void Stage::end()
{
    if (_ended)
        return;
    _ended = true;
    shot.canvas.restore();
}

QRectF Stage::all() const
{
    return QRectF(-bleedX, -bleedY, kDesignWidth + 2 * bleedX, kDesignHeight + 2 * bleedY);
}

} // namespace df::scenes

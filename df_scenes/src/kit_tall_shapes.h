#pragma once
// Tall shapes filled straight into an image canvas's pixels: Qt's antialiased fill costs about
// a microsecond a scanline whatever the shape's width, so a fan of rays or beams, a meadow or a
// big heart across the window cost more than the rest of the frame.

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <df_scenes/cinema_kit.h>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace df::scenes {

// Fills `path` (in the canvas's coordinates; curves in several contours only under the winding
// rule; curves flattened in the device's pixels) with `colour`, antialiased by each pixel's covered
// area, as Qt's fill does within a few levels at the edges (a few pixels more at a tight bend,
// which Qt flattens more coarsely). Parts of a path that overlap count once. Draws only on an
// antialiased canvas that paints straight into a premultiplied image, unclipped or clipped by one
// curved path (a rounded card: cut as Qt cuts by it, within a few levels at the clip's edge),
// laying over (source-over) or adding (plus, as a beam of light adds), for a path that reaches
// at least `fewestRows` rows of pixels; answers false, having drawn nothing, otherwise, and the
// caller fills through Qt.
bool fillTallShape(QPainter &canvas,
                   const QPainterPath &path,
                   const QColor &colour,
                   int fewestRows = 48);

// Fills each of `fills` in turn, the same pixels as fillTallShape on each one after the other,
// laying over: row by row, each row taking them all while it is in the cache, where each shape
// alone would stream the image through it again. Unclipped only; answers false, having drawn
// nothing, where any of them cannot be filled so.
bool fillTallShapes(QPainter &canvas, std::span<const Filled> fills, int fewestRows = 48);

// The same, shaded from `top` at the top of the path's bounds to `bottom` at their bottom, as
// the kit's shade does; only where the canvas keeps things upright.
bool shadeTallShape(QPainter &canvas,
                    const QPainterPath &path,
                    const QColor &top,
                    const QColor &bottom,
                    int fewestRows = 48);

// The same, shaded by a padded linear gradient that runs straight down (its start and its end
// share an x), on an upright canvas at full opacity; the colours between its stops mix as Qt's
// gradients mix them.
bool shadeTallShapeDown(QPainter &canvas,
                        const QPainterPath &path,
                        const QLinearGradient &gradient,
                        int fewestRows = 48);

// The same, shaded by a padded linear gradient that runs any way, on a canvas with no
// perspective at full opacity.
bool shadeTallShapeAlong(QPainter &canvas,
                         const QPainterPath &path,
                         const QLinearGradient &gradient,
                         int fewestRows = 48);

// The colours of `count` pixels of device row `y` from device column `x`, premultiplied.
using RunShades = std::function<void(int y, int x, int count, QRgb *out)>;

// The colours of `count` pixels of device row `y`, premultiplied, at device `columns` (left to
// right, the array reaching seven past `count`), each the colour RunShades gives it in a run that
// starts `intoRun[i]` pixels left of it: a row's runs asked for together.
using RowShades
    = std::function<void(int y, int count, const int *columns, const int *intoRun, QRgb *out)>;

// The same, each pixel in the colour `shades` gives it, on a canvas with no perspective; where
// `row` is given (the same colours), the neighbouring pixels of each row are asked for there
// together instead. Unclipped only: a clip cuts the runs.
bool shadeTallShapeBy(QPainter &canvas,
                      const QPainterPath &path,
                      const RunShades &shades,
                      int fewestRows = 48,
                      const RowShades *row = nullptr);

// As Qt's raster fill shades a gradient: the share at a pixel's centre picks one of 1024 steps,
// and between two stops the premultiplied colours mix in 256ths.
constexpr int kGradientSteps = 1024;
std::shared_ptr<const std::vector<QRgb>> gradientSteps(const QGradientStops &stops);
// Whether Qt's fill and these steps agree on the gradient's colours: in the gradient's own
// coordinates, mixing colours, at full opacity on a canvas with no perspective.
bool gradientShadesAsQt(const QPainter &canvas, const QGradient &gradient);

// Whether two paths are the same, element by element: what a kept measure or cut was made for.
bool samePath(const QPainterPath &a, const QPainterPath &b);

// The first device row from which `band`, filled in an opaque colour on the canvas as it stands
// (upright, unclipped, at full opacity, laying over), covers the canvas's image whole down to
// its bottom: a band of straight lines rises from below the image left of it, runs its ridge
// left to right past its right side and falls back below it, as ground and hills are drawn.
// Past the image's last row for any other path or canvas.
int rowsCoveredFrom(const QPainter &canvas, const QPainterPath &band);

// While it lives, the kit's fills on the canvas's image leave out pixels that opaque paint laid
// later covers whole, where nothing laid before that reads them: its rows from `row` down, or
// `pixels` (device pixels; a one-coloured fill's). Rows left out are a fill's bottom rows, and
// every pixel laid comes out as it does when nothing is left out. Within another on the same
// image both hold; a fill leaves out one rectangle of pixels, the innermost.
class CoveredLater
{
public:
    CoveredLater(QPainter &canvas, int row);
    CoveredLater(QPainter &canvas, const QRect &pixels);
    ~CoveredLater();
    CoveredLater(const CoveredLater &) = delete;
    CoveredLater &operator=(const CoveredLater &) = delete;

private:
    void enter(QPainter &canvas, int row, const QRect *pixels);

    // What was covered before, restored after.
    const uchar *_image;
    int _row;
    QRect _pixels;
};

} // namespace df::scenes

// Paint helpers and scenery shared by every scene.

#include "clear_centre.h"
#include "kept_recent.h"
#include "kit_numbers.h"
#include "kit_round_shades.h"
#include "kit_tall_shapes.h"

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/group_layer.h>
#include <df_motion/kit/path_measure.h>
#include <df_motion/kit/pixels.h>
#include <df_motion/kit/radial_light.h>
#include <df_scenes/cinema_kit.h>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace df::scenes {
namespace {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0)));
    return colour;
}

// Fills at least this many pixel rows tall are filled by the kit: by covered area even a
// flower's petal of a dozen rows costs less than through Qt's fill, with its setup per shape.
constexpr int kFilledRows = 4;

// Strokes at least this many pixel rows tall are filled as outlines by the kit.
constexpr int kTallStrokeRows = 48;

// Hills with more points than this would only cost: a window far wider than high.
constexpr int kMostHillSteps = 2048;

// The light of a glow: its colour at the centre, fading to nothing at `radius`.
QRadialGradient glowLight(const QColor &colour, QPointF centre, double radius)
{
    QRadialGradient light(centre, radius);
    light.setColorAt(0, colour);
    light.setColorAt(0.4, withOpacity(colour, colour.alphaF() * 0.45));
    light.setColorAt(1, withOpacity(colour, 0));
    return light;
}

// A wide glow is drawn on a square this many pixels across and scaled up: its light is smooth
// throughout, so it looks as a fill at full size does, at a fraction of the cost. A lantern's
// halo covers much of the window, several times a frame. Smaller glows are filled directly.
constexpr int kGlowSide = 128;

// Draws a wide glow's light from a smaller image when the canvas paints pixels and keeps
// circles round (the device pixels then need no turn or slant). The colour's opacity is drawn
// into the image: added light at a lowered opacity would blend differently where it saturates.
bool drawWideGlow(QPainter &canvas, const QColor &colour, QPointF centre, double radius)
{
    const QPaintEngine *engine = canvas.paintEngine();
    const QTransform device = canvas.deviceTransform();
    const bool round = device.type() <= QTransform::TxRotate
        && qFuzzyCompare(device.m11(), device.m22()) && qFuzzyCompare(device.m12(), -device.m21());
    if (!engine || engine->type() != QPaintEngine::Raster || !round)
        return false;
    const double deviceRadius = radius * std::sqrt(std::abs(device.determinant()));
    const QPointF deviceCentre = device.map(centre);
    if (!(deviceRadius > kGlowSide / 2.0)
        || !allFinite({ deviceRadius, deviceCentre.x(), deviceCentre.y() }))
        return false;
    const QRectF square(deviceCentre.x() - deviceRadius,
                        deviceCentre.y() - deviceRadius,
                        2 * deviceRadius,
                        2 * deviceRadius);
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    if (!square.intersects(QRectF(kit::reachablePixels(canvas))))
        return true;
    QImage light(kGlowSide, kGlowSide, QImage::Format_ARGB32_Premultiplied);
    light.fill(Qt::transparent);
    {
        QPainter painter(&light);
        const double half = kGlowSide / 2.0;
        painter.fillRect(light.rect(), glowLight(colour, QPointF(half, half), half));
    }
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(square, light);
    return true;
}

// Scenes walk, cut and stroke the same few paths every frame (lamps on a string, a rainbow's
// bands grown by trim, a painted band once it is whole): what was made for the last few is kept
// for exactly the same path again, with the same number that goes with it (a width).
struct PathAndNumber
{
    QPainterPath path;
    double number = 0;

    bool operator==(const PathAndNumber &other) const
    {
        return number == other.number && samePath(path, other.path);
    }
};

const kit::PathMeasure &measureOf(const QPainterPath &path)
{
    thread_local KeptRecent<PathAndNumber, kit::PathMeasure, 16> kept;
    return kept.get({ path, 0 }, [&] { return kit::PathMeasure(path); });
}

// The outline of a stroke with round caps and joins.
const QPainterPath &strokeOutlineOf(const QPainterPath &path, double width)
{
    thread_local KeptRecent<PathAndNumber, QPainterPath, 16> kept;
    return kept.get({ path, width }, [&] {
        QPainterPathStroker outline;
        outline.setWidth(width);
        outline.setCapStyle(Qt::RoundCap);
        outline.setJoinStyle(Qt::RoundJoin);
        return outline.createStroke(path);
    });
}

// A stroke many rows tall (a ray across the sky, a long stem) filled as its outline, flattened
// in the device's pixels; the outline's parts overlap, and coverage counts them once.
// `fillFlat` fills the outline on the canvas set to device pixels.
bool strokeTall(QPainter &canvas,
                const QPainterPath &path,
                double width,
                int fewestRows,
                const std::function<bool(const QPainterPath &flat)> &fillFlat)
{
    const QTransform device = canvas.deviceTransform();
    const QRectF reach = device.mapRect(path.controlPointRect());
    if (!(reach.height() + width * std::sqrt(std::abs(device.determinant())) >= fewestRows)
        || device.type() > QTransform::TxShear)
        return false;
    QPainterPath flat;
    for (const QPolygonF &polygon : strokeOutlineOf(path, width).toFillPolygons(device))
        flat.addPolygon(polygon);
    canvas.save();
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    const bool done = fillFlat(flat);
    canvas.restore();
    return done;
}

// `area` in device pixels, when it lies within a million pixels of the window, where its edges
// become whole pixels without overflowing.
std::optional<QRectF> tameDeviceRect(const QTransform &device, const QRectF &area)
{
    const QRectF reach = device.mapRect(area);
    if (!allFinite({ reach.left(), reach.right(), reach.top(), reach.bottom() })
        || std::max({ std::abs(reach.left()),
                      std::abs(reach.right()),
                      std::abs(reach.top()),
                      std::abs(reach.bottom()) })
            >= 1e6)
        return std::nullopt;
    return reach;
}

// Qt's antialiased fill keeps each pixel row's touched cells in a list it walks from the left
// for every cell it adds, and starts again with more memory when a band of rows holds more cells
// than it has room for: a long flat stroke (a garland across the window) costs about the square
// of its width. A stroke wider than this is stroked in columns about this wide, one at a time;
// each column costs Qt's stroking and a walk along the whole outline again.
constexpr int kStrokeColumn = 320;

// Strokes `path` with `pen` through Qt a column of pixels at a time when it is wide: each column
// is an image over the canvas's own pixels, with the canvas's transform moved by the column's
// whole pixels. Qt rasterises each pixel there from the same outline as on the whole canvas, and
// what lies left of a column adds to its pixels only through the edges' vertical share, which the
// shape's parts left of it give alike however they run. Answers false, having drawn nothing, when
// the canvas does not paint antialiased straight into an unclipped premultiplied image with an
// upright transform, or the stroke is narrow.
bool strokeInColumns(QPainter &canvas, const QPainterPath &path, const QPen &pen)
{
    QImage *image = kit::paintedImage(canvas);
    const QTransform transform = canvas.deviceTransform();
    if (!image || canvas.compositionMode() != QPainter::CompositionMode_SourceOver
        || !canvas.testRenderHint(QPainter::Antialiasing) || transform.type() > QTransform::TxScale)
        return false;
    const double reach
        = pen.widthF() * std::max(std::abs(transform.m11()), std::abs(transform.m22()));
    const std::optional<QRectF> area = tameDeviceRect(transform, path.controlPointRect());
    if (!area || !std::isfinite(reach))
        return false;
    const int from = std::max(0, int(std::floor(area->left() - reach)) - 2);
    const int to = std::min(image->width(), int(std::ceil(area->right() + reach)) + 2);
    const int columns = (to - from + kStrokeColumn - 1) / kStrokeColumn;
    if (columns < 2)
        return false;
    // Painting already made the image its own: no detaching here.
    auto *bits = const_cast<uchar *>(image->constBits());
    for (int i = 0; i < columns; ++i) {
        const int left = from + (to - from) * i / columns;
        const int width = from + (to - from) * (i + 1) / columns - left;
        QImage column(bits + left * 4,
                      width,
                      image->height(),
                      image->bytesPerLine(),
                      QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&column);
        painter.setRenderHints(canvas.renderHints());
        painter.setOpacity(canvas.opacity());
        painter.setTransform(transform * QTransform::fromTranslate(-left, 0));
        painter.strokePath(path, pen);
    }
    return true;
}

} // namespace

void fill(QPainter &canvas, const QPainterPath &path, const QColor &colour)
{
    if (!fillTallShape(canvas, path, colour, kFilledRows))
        canvas.fillPath(path, colour);
}

void fillEach(QPainter &canvas, std::span<const Filled> fills)
{
    if (fillTallShapes(canvas, fills, kFilledRows))
        return;
    for (const Filled &each : fills)
        fill(canvas, each.path, each.colour);
}

void fill(QPainter &canvas, const QPainterPath &path, const QLinearGradient &gradient)
{
    if (!shadeTallShapeDown(canvas, path, gradient, kFilledRows)
        && !shadeTallShapeAlong(canvas, path, gradient, kFilledRows))
        canvas.fillPath(path, gradient);
}

void stroke(QPainter &canvas, const QPainterPath &path, const QColor &colour, double width)
{
    if (!(width > 0) || !std::isfinite(width))
        return;
    const auto flatFill = [&](const QPainterPath &flat) {
        return fillTallShape(canvas, flat, colour, kTallStrokeRows);
    };
    if (strokeTall(canvas, path, width, kTallStrokeRows, flatFill))
        return;
    const QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (!strokeInColumns(canvas, path, pen))
        canvas.strokePath(path, pen);
}

void stroke(QPainter &canvas, const QPainterPath &path, const QConicalGradient &sweep, double width)
{
    if (!(width > 0) || !std::isfinite(width))
        return;
    // The sweep is laid out where the canvas had it, not in the device's pixels of the outline.
    const QTransform device = canvas.deviceTransform();
    const auto flatShade = [&](const QPainterPath &flat) {
        return shadeTallShapeSweep(canvas, flat, sweep, device, kTallStrokeRows);
    };
    if (!strokeTall(canvas, path, width, kTallStrokeRows, flatShade))
        canvas.strokePath(path,
                          QPen(QBrush(sweep), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void shade(QPainter &canvas, const QPainterPath &path, const QColor &top, const QColor &bottom)
{
    if (shadeTallShape(canvas, path, top, bottom))
        return;
    const QRectF bounds = path.boundingRect();
    QLinearGradient gradient(QPointF(bounds.center().x(), bounds.top()),
                             QPointF(bounds.center().x(), bounds.bottom()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    canvas.fillPath(path, gradient);
}

void soft(QPainter &canvas, const QPainterPath &path, const QColor &colour, double sigma)
{
    kit::fillBlurred(canvas, path, colour, sigma);
}

void glow(QPainter &canvas, const QColor &colour, double x, double y, double r)
{
    const double radius = 1.6 * r;
    if (!(radius > 0) || !(colour.alphaF() > 0) || !allFinite({ x, y, radius }))
        return;
    const QRectF square(x - radius, y - radius, 2 * radius, 2 * radius);
    if (kit::fillRadialLight(canvas,
                             square,
                             QPointF(x, y),
                             radius,
                             colour,
                             { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
                             QPainter::CompositionMode_Plus))
        return;
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_Plus);
    if (drawWideGlow(canvas, colour, QPointF(x, y), radius)) {
        canvas.restore();
        return;
    }
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(glowLight(colour, QPointF(x, y), radius));
    canvas.drawEllipse(QPointF(x, y), radius, radius);
    canvas.restore();
}

QRect pixelsInside(const QPainter &canvas, const QRectF &rect)
{
    const QTransform device = canvas.deviceTransform();
    const QRectF whole = device.mapRect(rect);
    if (device.type() > QTransform::TxScale
        || !allFinite({ whole.left(), whole.right(), whole.top(), whole.bottom() }))
        return {};
    const QRectF mapped = whole & QRectF(-1e6, -1e6, 2e6, 2e6);
    if (mapped.isEmpty())
        return {};
    return QRect(QPoint(int(std::ceil(mapped.left())) + 1, int(std::ceil(mapped.top())) + 1),
                 QPoint(int(std::floor(mapped.right())) - 2, int(std::floor(mapped.bottom())) - 2));
}

bool landsWithin(const QPainter &canvas, const QRectF &area, const QRect &covered)
{
    if (covered.isEmpty())
        return false;
    const std::optional<QRectF> reach = tameDeviceRect(canvas.deviceTransform(), area);
    return reach && covered.contains(reach->toAlignedRect().adjusted(-2, -2, 2, 2));
}

namespace {

// Whether the kit's light gives each pixel of `pixels` the same colour whichever span of its row
// it is laid in: the light measures each pixel's distance across from the centre in single
// precision, stepping along a span, and those distances are exact (so independent of where a
// span begins) while they stay below the power of two above the centre's own position.
bool lightCutsExactly(QPointF centre, const QRect &pixels)
{
    const float cx = float(centre.x());
    if (!std::isfinite(cx) || cx == 0)
        return false;
    int exponent = 0;
    std::frexp(cx, &exponent);
    const double farthest
        = std::max(std::abs(pixels.left() - double(cx)), std::abs(pixels.right() + 1 - double(cx)))
        + 1;
    return exponent < 24 && farthest < std::ldexp(1.0, exponent);
}

} // namespace

void glow(
    QPainter &canvas, const QColor &colour, double x, double y, double r, const QRegion &covered)
{
    const double radius = 1.6 * r;
    const QTransform device = canvas.deviceTransform();
    if (covered.isEmpty() || !(radius > 0) || !(colour.alphaF() > 0) || !allFinite({ x, y, radius })
        || device.type() > QTransform::TxScale) {
        glow(canvas, colour, x, y, r);
        return;
    }
    const std::optional<QRectF> deviceSquare
        = tameDeviceRect(device, QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
    if (!deviceSquare) {
        glow(canvas, colour, x, y, r);
        return;
    }
    // The kit lays light only on an image's pixels.
    const QImage *target = kit::rasterImage(canvas);
    if (!target) {
        glow(canvas, colour, x, y, r);
        return;
    }
    const QRect pixels = deviceSquare->toAlignedRect() & target->rect();
    if (!lightCutsExactly(device.map(QPointF(x, y)), pixels)) {
        glow(canvas, colour, x, y, r);
        return;
    }
    const QTransform back = device.inverted();
    bool first = true;
    for (const QRect &part : QRegion(pixels).subtracted(covered)) {
        // A quarter pixel inside the part: its bounds come back as exactly its pixels.
        const QRectF area = back.mapRect(QRectF(part).adjusted(0.25, 0.25, -0.25, -0.25));
        if (!kit::fillRadialLight(canvas,
                                  area,
                                  QPointF(x, y),
                                  radius,
                                  colour,
                                  { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
                                  QPainter::CompositionMode_Plus)) {
            // The canvas takes no light of the kit's: nothing was laid, Qt lays it whole.
            if (first)
                glow(canvas, colour, x, y, r);
            return;
        }
        first = false;
    }
}

void lightDisc(QPainter &canvas,
               QPointF centre,
               double radius,
               const QColor &colour,
               std::initializer_list<kit::LightStop> stops)
{
    if (!(radius > 0) || stops.size() == 0 || !allFinite({ centre.x(), centre.y(), radius }))
        return;
    // The rim smoothed over a pixel, as a filled circle's edge is: the light whole half a pixel
    // inside it and gone half a pixel outside.
    const double half
        = 0.5 / (radius * std::sqrt(std::abs(canvas.deviceTransform().determinant())));
    std::vector<kit::LightStop> smoothed;
    double inside = stops.begin()->opacity;
    for (const kit::LightStop &stop : stops) {
        if (stop.at < 1 - half) {
            smoothed.push_back(stop);
            inside = stop.opacity;
            continue;
        }
        const kit::LightStop &before = smoothed.empty() ? stop : smoothed.back();
        const double span = stop.at - before.at;
        inside = span > 0
            ? before.opacity + (stop.opacity - before.opacity) * (1 - half - before.at) / span
            : stop.opacity;
        break;
    }
    if (std::isfinite(half) && half < 0.5) {
        smoothed.push_back({ 1 - half, inside });
        smoothed.push_back({ 1 + half, 0 });
        // The light reaches to the smoothing's outer end; the stops are shares of that.
        for (kit::LightStop &stop : smoothed)
            stop.at /= 1 + half;
        const double reach = radius * (1 + half);
        if (kit::fillEllipticLight(
                canvas,
                QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach),
                centre,
                reach,
                colour,
                smoothed,
                canvas.compositionMode()))
            return;
    }
    QRadialGradient light(centre, radius);
    for (const kit::LightStop &stop : stops)
        light.setColorAt(stop.at, withOpacity(colour, colour.alphaF() * stop.opacity));
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    canvas.fillPath(circle, light);
}

void sparkle(QPainter &canvas, const QColor &colour, double x, double y, double r)
{
    if (!(r > 0) || !(colour.alphaF() > 0) || !allFinite({ x, y, r }))
        return;
    glow(canvas, withOpacity(colour, colour.alphaF() * 0.35), x, y, 1.6 * r);
    fill(canvas, starPath(x, y, r, 4, 0.22), colour);
}

void cloud(QPainter &canvas, const QColor &colour, double x, double y, double scale)
{
    if (!(scale > 0) || !allFinite({ x, y, scale }))
        return;
    const double s = scale;
    QPainterPath puff;
    // The parts overlap; winding keeps their overlaps filled once.
    puff.setFillRule(Qt::WindingFill);
    puff.addEllipse(QRectF(x - 70 * s, y - 20 * s, 96 * s, 62 * s));
    puff.addEllipse(QRectF(x - 22 * s, y - 50 * s, 108 * s, 92 * s));
    puff.addEllipse(QRectF(x + 44 * s, y - 12 * s, 78 * s, 54 * s));
    puff.addRoundedRect(QRectF(x - 60 * s, y + 8 * s, 170 * s, 34 * s), 17 * s, 17 * s);
    fill(canvas, puff, colour);
}

QPainterPath segment(QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

QPainterPath starPath(double x, double y, double r, int points, double inner)
{
    QPainterPath star;
    if (points < 1 || !allFinite({ x, y, r, inner }))
        return star;
    for (int i = 0; i < 2 * points; ++i) {
        const double radius = i % 2 ? inner * r : r;
        const double angle = i * std::numbers::pi / points;
        const QPointF corner(x + std::sin(angle) * radius, y - std::cos(angle) * radius);
        if (i == 0)
            star.moveTo(corner);
        else
            star.lineTo(corner);
    }
    star.closeSubpath();
    return star;
}

QPainterPath heartPath(double x, double y, double size)
{
    QPainterPath heart;
    if (!allFinite({ x, y, size }))
        return heart;
    const double s = size / 40;
    heart.moveTo(x, y + 16 * s);
    heart.cubicTo(x - 36 * s, y - 6 * s, x - 17 * s, y - 29 * s, x, y - 15 * s);
    heart.cubicTo(x + 17 * s, y - 29 * s, x + 36 * s, y - 6 * s, x, y + 16 * s);
    heart.closeSubpath();
    return heart;
}

QPainterPath trim(const QPainterPath &path, double fraction)
{
    const kit::PathMeasure &measure = measureOf(path);
    double total = 0;
    for (const kit::ContourMeasure &contour : measure.contours())
        total += contour.length();
    double left = total * (std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
    QPainterPath out;
    for (const kit::ContourMeasure &contour : measure.contours()) {
        if (left <= 0)
            break;
        contour.appendSegment(out, 0, std::min(left, contour.length()));
        left -= contour.length();
    }
    return out;
}

Along along(const QPainterPath &path, double fraction)
{
    const kit::PathMeasure &measure = measureOf(path);
    if (measure.contours().empty()) {
        // Nothing to travel along: the path's first point when it has one, facing right.
        return { path.elementCount() > 0 ? QPointF(path.elementAt(0)) : QPointF(), 0 };
    }
    const kit::ContourMeasure &first = measure.contours().front();
    const double distance
        = first.length() * (std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
    const QPointF tangent = first.tangentAt(distance);
    return { first.pointAt(distance), std::atan2(tangent.y(), tangent.x()) };
}

QPainterPath hills(const Stage &stage, double baseY, double amp, double freq, double phase)
{
    QPainterPath band;
    if (!allFinite({ baseY, amp, freq, phase }))
        return band;
    const double left = -stage.bleedX;
    const double right = 1440 + stage.bleedX;
    const double bottom = 900 + stage.bleedY;
    const double step = std::max(24.0, (right - left) / kMostHillSteps);
    band.moveTo(left, bottom);
    for (int i = 0;; ++i) {
        const double x = left + i * step;
        if (x > right)
            break;
        band.lineTo(x,
                    baseY - (0.5 + 0.5 * std::sin(x * freq + phase)) * amp
                        - 0.35 * amp * std::sin(2.3 * x * freq + 1.7 * phase));
    }
    band.lineTo(right, bottom);
    band.closeSubpath();
    return band;
}

QRectF solidPart(const QPainterPath &band)
{
    const QRectF bounds = band.controlPointRect();
    double ridge = bounds.top();
    double from = bounds.right();
    double to = bounds.left();
    for (int i = 0; i < band.elementCount(); ++i) {
        const QPainterPath::Element e = band.elementAt(i);
        if (e.y < bounds.bottom()) {
            ridge = std::max(ridge, e.y);
            from = std::min(from, e.x);
            to = std::max(to, e.x);
        }
    }
    if (!(from < to) || !(ridge < bounds.bottom()))
        return {};
    return QRectF(QPointF(from, ridge), QPointF(to, bounds.bottom()));
}

int rowsCoveredBy(const QPainter &canvas, const QRectF &ground)
{
    // As a band rising from below the window, its ridge flat.
    QPainterPath band(ground.bottomLeft());
    band.lineTo(ground.topLeft());
    band.lineTo(ground.topRight());
    band.lineTo(ground.bottomRight());
    band.closeSubpath();
    return rowsCoveredFrom(canvas, band);
}

void backdrop(const Shot &shot, const QList<QColor> &colours, const QList<double> &stops)
{
    if (colours.isEmpty())
        return;
    const QRectF window(QPointF(), shot.size);
    if (colours.size() == 1) {
        shot.canvas.fillRect(window, colours.front());
        return;
    }
    QLinearGradient sky(QPointF(0, 0), QPointF(0, shot.size.height()));
    const qsizetype last = colours.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const double even = double(i) / double(last);
        const double stop = i < stops.size() && std::isfinite(stops[i]) ? stops[i] : even;
        sky.setColorAt(std::clamp(stop, 0.0, 1.0), colours[i]);
    }
    shot.canvas.fillRect(window, sky);
}

void backdrop(const Shot &shot,
              const QList<QColor> &colours,
              const QList<double> &stops,
              const QRegion &covered)
{
    const QSize whole = shot.size.toSize();
    // Only where the window's coordinates are its pixels and it has whole pixels: the sky's rows
    // are then filled as they are in one piece.
    if (covered.isEmpty() || colours.isEmpty() || QSizeF(whole) != shot.size
        || !shot.canvas.deviceTransform().isIdentity() || shot.canvas.hasClipping()) {
        backdrop(shot, colours, stops);
        return;
    }
    const QRegion shown = QRegion(QRect(QPoint(), whole)).subtracted(covered);
    for (const QRect &part : shown) {
        shot.canvas.save();
        shot.canvas.setClipRect(part, Qt::IntersectClip);
        backdrop(shot, colours, stops);
        shot.canvas.restore();
    }
}

void vignette(const Shot &shot, const QColor &colour, double strength)
{
    const double width = shot.size.width();
    const double height = shot.size.height();
    const double radius = 0.74 * std::max(width, height);
    if (!(strength > 0) || !(radius > 0) || !allFinite({ width, height, radius }))
        return;
    shadeEdges(shot.canvas,
               QRectF(0, 0, width, height),
               QPointF(width / 2, 0.46 * height),
               radius,
               0.55,
               colour,
               strength);
}

} // namespace df::scenes

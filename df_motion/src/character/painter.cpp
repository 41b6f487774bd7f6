/*
 * Draws shapes on a QPainter in one of three looks chosen by the style number: 0 is smooth, 1 has
 * a heavier outline and specks, 2 looks knitted with a dashed seam. Most solid parts go through
 * material(), which fills, textures and outlines a path, while flat() and line() add plain details
 * on top. Parts that are drawn on another canvas, for fading or for cached layers, get a new
 * Painter with the same style.
 */
#include "df_motion/character/painter.h"

#include "df_motion/character/rig.h"
#include "df_motion/kit/group_layer.h"
#include "df_motion/kit/layer_cache.h"
#include "df_motion/kit/path_measure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

const QColor kWhite = QColor::fromRgbF(1, 1, 1);

// Replaces the colour's opacity rather than multiplying it, so whatever alpha a mix produced is
// lost.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QPen roundPen(const QBrush &brush, double width)
{
    return QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

// Reads six hex digits as red, green and blue: "7A5340" gives 122, 83 and 64. Text that is not a
// hex number parses as 0 and so comes out black.
QColor rgb(QStringView hex, double alpha)
{
    const qulonglong value = hex.toULongLong(nullptr, 16) & 0xFFFFFF;
    QColor colour
        = QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    // QColor cannot hold an opacity outside 0..1.
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// Blends all four channels in a straight line, alpha included, from a at t = 0 to b at t = 1. t is
// not clamped, so callers keep it within that range.
QColor mix(const QColor &a, const QColor &b, double t)
{
    auto at = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(at(a.redF(), b.redF()),
                            at(a.greenF(), b.greenF()),
                            at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

QPainterPath oval(double x, double y, double width, double height)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, width, height));
    return p;
}

QPainterPath rounded(double x, double y, double width, double height, double radius)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return p;
}

Painter::Painter(QPainter &canvas, int style)
    : _canvas(canvas)
    , _style(style)
    , _ink(rgb(u"3D2E33"))
    , _accent(rgb(u"AD91CC"))
{ }

void Painter::flat(const QPainterPath &shape, const QColor &colour) const
{
    _canvas.fillPath(shape, colour);
}

// Returns light, middle and dark in the order gradient() unpacks them. Style 1 keeps the three
// closer together, which makes its fills look flatter.
std::array<QColor, 3> Painter::shades(const QColor &colour) const
{
    if (_style == 1)
        return { mix(colour, kWhite, 0.2), colour, mix(colour, _ink, 0.09) };
    return { mix(colour, kWhite, 0.3), colour, mix(colour, _ink, 0.22) };
}

// The gradient runs from corner to corner of the bounds in canvas coordinates, so the bounds must
// be those of the area really painted.
QBrush Painter::gradient(const QRectF &bounds, const QColor &colour) const
{
    const auto [light, mid, dark] = shades(colour);
    QLinearGradient g(bounds.topLeft(), bounds.bottomRight());
    g.setColorAt(0.0, light);
    g.setColorAt(0.48, mid);
    g.setColorAt(1.0, dark);
    return QBrush(g);
}

// The order is fill, texture, outline, seam, so the edge lines lie over the texture. Passing false
// for texture drops just the pattern inside; the outline and the style 2 seam are still drawn.
void Painter::material(const QPainterPath &shape, const QColor &colour, bool texture) const
{
    const QRectF bounds = shape.boundingRect();
    _canvas.fillPath(shape, gradient(bounds, colour));
    if (texture && _style != 0) {
        _canvas.save();
        // The pattern covers the whole bounding box, so it is clipped to the shape. Intersecting
        // respects a clip already set, and the restore below removes this one.
        _canvas.setClipPath(shape, Qt::IntersectClip);
        // The parameter hides the method of the same name, hence the explicit this.
        this->texture(bounds, colour);
        _canvas.restore();
    }
    if (_style == 1)
        line(shape, withAlpha(mix(colour, _ink, 0.5), 0.75), 1.7);
    else
        line(shape, withAlpha(mix(colour, _ink, 0.2), 0.35), 0.8);
    if (_style == 2)
        dashed(shape, withAlpha(mix(colour, kWhite, 0.4), 0.7));
}

void Painter::texture(const QRectF &bounds, const QColor &colour) const
{
    if (_style == 2) {
        QPainterPath light, dark;
        // Rows are 6 units apart and columns 5, starting 4 units outside the bounds so that the
        // pattern reaches past the edges.
        for (int row = 0;; ++row) {
            const double y = bounds.top() - 4 + 6.0 * row;
            if (y > bounds.bottom() + 4)
                break;
            // The shift follows the row's place on the design grid, not its index in the shape.
            const bool odd = static_cast<long long>(y / 6) % 2 != 0;
            for (int column = 0;; ++column) {
                const double x = bounds.left() - 4 + 5.0 * column;
                if (x > bounds.right() + 4)
                    break;
                // Odd rows move by half a column, as in knitting.
                const double d = odd ? x + 2.5 : x;
                light.moveTo(d, y);
                light.quadTo(d + 3, y + 2, d + 2, y + 4);
                dark.moveTo(d + 2, y + 4);
                dark.quadTo(d - 1, y + 3, d, y);
            }
        }
        stitches(light, withAlpha(mix(colour, kWhite, 0.3), 0.6), 0.9);
        stitches(dark, withAlpha(mix(colour, _ink, 0.3), 0.3), 0.65);
    } else if (_style == 1) {
        // The remainders scatter the specks without a random source, so a shape gets the same ones
        // at each draw: the first sits at 19/211 of the width and 11/223 of the height, the second
        // at 92/211 and 108/223.
        QPainterPath specks;
        for (int i = 0; i < 170; ++i) {
            const double x = bounds.left() + ((73 * i + 19) % 211) / 211.0 * bounds.width();
            const double y = bounds.top() + ((97 * i + 11) % 223) / 223.0 * bounds.height();
            specks.addEllipse(QRectF(x, y, 1.3, 0.8));
        }
        flat(specks, withAlpha(_ink, 0.055));
    }
}

void Painter::dashed(const QPainterPath &shape, const QColor &colour) const
{
    QPainterPath seam;
    const kit::PathMeasure measure(shape);
    for (const kit::ContourMeasure &contour : measure.contours()) {
        // A dash of 2 units starts every 5 units, counted afresh for each contour. A contour of
        // length 11 gets 0 to 2, 5 to 7 and 10 to 11, the last one cut at the end.
        for (int k = 0; 5.0 * k < contour.length(); ++k) {
            const double a = 5.0 * k;
            contour.appendSegment(seam, a, std::min(a + 2, contour.length()));
        }
    }
    stitches(seam, colour, 1.1);
}

void Painter::stitches(const QPainterPath &shape, const QColor &colour, double width) const
{
    // Qt's antialiasing rasteriser slows down sharply on one path of hundreds of small
    // contours, so raster canvases get them one by one. They do not overlap (a closed seam's
    // last dash at most touches its first), so the picture is the same; other devices still
    // see one stroke.
    if (!kit::LayerCache::usesImages(_canvas)) {
        line(shape, colour, width);
        return;
    }
    const QPen pen = roundPen(colour, width);
    QPainterPath contour;
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        if (e.isMoveTo()) {
            // A contour is stroked when the next one begins, and one holding nothing but its start
            // point is skipped.
            if (contour.elementCount() > 1)
                _canvas.strokePath(contour, pen);
            contour.clear();
            contour.moveTo(e);
        } else if (e.isLineTo()) {
            contour.lineTo(e);
        } else if (e.isCurveTo()) {
            // A curve takes three elements of a QPainterPath, so the index skips the two just
            // read.
            contour.cubicTo(e, shape.elementAt(i + 1), shape.elementAt(i + 2));
            i += 2;
        }
    }
    // No further start point follows the last contour, so it is stroked here.
    if (contour.elementCount() > 1)
        _canvas.strokePath(contour, pen);
}

void Painter::line(const QPainterPath &shape, const QColor &colour, double width) const
{
    _canvas.strokePath(shape, roundPen(colour, width));
}

// Draws a thick line that looks like a filled, outlined part. The wide stroke goes first and the
// narrower one covers its middle, leaving a rim of e on each side: a width of 20 in style 1 gives
// strokes of 21.7 and 18.3 and a rim of 1.7. The width must be greater than e.
void Painter::strokeBody(const QPainterPath &shape, const QColor &colour, double width) const
{
    const double e = _style == 1 ? 1.7 : 0.8;
    const QColor outline = _style == 1 ? withAlpha(mix(colour, _ink, 0.5), 0.75)
                                       : withAlpha(mix(colour, _ink, 0.2), 0.35);
    _canvas.strokePath(shape, roundPen(outline, width + e));
    const double grow = width / 2;
    // The path's bounds follow its centre line, so they grow by half the width to let the gradient
    // span the whole stroke.
    const QRectF bounds = shape.boundingRect().adjusted(-grow, -grow, grow, grow);
    _canvas.strokePath(shape, roundPen(gradient(bounds, colour), width - e));
}

void Painter::ellipse(const QColor &colour, double x, double y, double width, double height) const
{
    material(oval(x, y, width, height), colour);
}

void Painter::heart(const QColor &colour, double x, double y, double size) const
{
    _canvas.save();
    _canvas.translate(x, y);
    // The outline below is laid out for a size of 40 and scales with it, line widths included; x
    // and y mark the top left corner of that square.
    _canvas.scale(size / 40, size / 40);
    material(path([](QPainterPath &p) {
                 p.moveTo(20, 36);
                 p.cubicTo(-16, 14, 3, -9, 20, 5);
                 p.cubicTo(37, -9, 56, 14, 20, 36);
                 p.closeSubpath();
             }),
             colour,
             false);
    _canvas.restore();
}

void Painter::blush(double x, double y) const
{
    _canvas.save();
    _canvas.translate(x, y);
    _canvas.scale(1, 0.72);
    QRadialGradient g(QPointF(0, 0), 20);
    g.setColorAt(0, rgb(u"E98F8B", 0.55));
    // The same colour at zero opacity ends the gradient, so the spot fades out without a visible
    // edge.
    g.setColorAt(1, rgb(u"E98F8B", 0));
    _canvas.fillPath(oval(-20, -20, 40, 40), QBrush(g));
    _canvas.restore();
}

// The callback must draw through the Painter it receives, as this one still points at the original
// canvas.
void Painter::faded(const std::function<void(const Painter &)> &draw, double opacity) const
{
    kit::paintGroup(
        _canvas, opacity, [this, &draw](QPainter &layer) { draw(Painter(layer, _style)); });
}

void Painter::text(const QString &text, const QColor &colour, double x, double y, double size) const
{
    QFont font = _canvas.font();
    // Sizes are design units; the device converts points by its resolution.
    font.setPointSizeF(size * 72.0 / _canvas.device()->logicalDpiY());
    font.setWeight(QFont::Medium);
    _canvas.save();
    _canvas.setFont(font);
    _canvas.setPen(colour);
    const QFontMetricsF metrics(font, _canvas.device());
    // Qt places text by its baseline, so adding the ascent makes y the top of the text.
    _canvas.drawText(QPointF(x, y + metrics.ascent()), text);
    _canvas.restore();
}

// m is the height the mouth hangs from, higher up on a human face. A mouth name not tested here
// gets the open smile.
void Painter::mouth(const Rig &rig, bool human) const
{
    const double m = human ? 188 : 207;
    if (rig.mouth == u"sad") {
        line(path([m](QPainterPath &p) {
                 p.moveTo(184, m + 10);
                 p.quadTo(200, m - 9, 216, m + 10);
             }),
             _ink,
             2.8);
    } else if (rig.mouth == u"kiss") {
        line(path([m](QPainterPath &p) {
                 p.moveTo(194, m - 3);
                 p.quadTo(205, m - 8, 202, m);
                 p.quadTo(211, m + 5, 196, m + 8);
             }),
             _ink,
             2.8);
    } else if (rig.mouth == u"oh") {
        ellipse(_ink, 195, m, 10, 13);
    } else if (rig.mouth == u"soft") {
        line(path([m](QPainterPath &p) {
                 p.moveTo(187, m);
                 p.quadTo(200, m + 13, 213, m);
             }),
             _ink,
             2.4);
    } else {
        material(path([m](QPainterPath &p) {
                     p.moveTo(182, m);
                     p.quadTo(200, m + 9, 218, m);
                     p.cubicTo(212, m + 29, 187, m + 26, 182, m);
                     p.closeSubpath();
                 }),
                 rgb(u"64352F"),
                 false);
        flat(path([m](QPainterPath &p) {
                 p.moveTo(186, m + 2);
                 p.quadTo(200, m + 9, 214, m + 2);
                 p.lineTo(211, m + 8);
                 p.quadTo(200, m + 12, 189, m + 7);
                 p.closeSubpath();
             }),
             rgb(u"FFF9EA"));
        flat(oval(193, m + 15, 16, 7), rgb(u"E89993"));
    }
}

void Painter::eye(const QColor &colour, bool human, double x, double y, double openness) const
{
    // Nearly shut eyes become a single curve, since scaling the full eye this far would squash it
    // to a sliver.
    if (openness < 0.2) {
        line(path([x, y](QPainterPath &p) {
                 p.moveTo(x - 10, y + 1);
                 p.quadTo(x, y + 10, x + 10, y + 1);
             }),
             _ink,
             3.4);
        return;
    }
    _canvas.save();
    _canvas.translate(x, y);
    // The eye is drawn around its own centre, so it closes evenly from above and below: at 0.5 the
    // white is 17 units tall instead of 34.
    _canvas.scale(1, openness);
    // People keep the detailed eye in each style; other characters get a plain dark one in style
    // 2, where the colour is not used.
    if (_style != 2 || human) {
        ellipse(rgb(u"FFF9EA"), -14, -17, 28, 34);
        ellipse(colour, -10, -15, 21, 29);
        flat(oval(-6, -11, 14, 22), rgb(u"251B22"));
        flat(oval(-7, -11, 7, 8), kWhite);
        flat(oval(3, 4, 3, 3), withAlpha(kWhite, 0.6));
        line(path([](QPainterPath &p) {
                 p.moveTo(-13, -5);
                 p.quadTo(-11, -20, 1, -18);
             }),
             withAlpha(_ink, 0.65),
             2);
    } else {
        ellipse(_ink, -8, -10, 16, 21);
        flat(oval(-4, -7, 4, 5), withAlpha(kWhite, 0.85));
    }
    _canvas.restore();
}

// The key has to name whatever changes the drawing, apart from the style, which is added below.
// The callback should use the Painter passed to it, because that may stand for a different canvas.
void Painter::layer(const QString &key,
                    const QRectF &area,
                    const std::function<void(const Painter &)> &draw,
                    const QTransform &place) const
{
    if (!_layers) {
        _canvas.save();
        // Combining with the current transform keeps the figure's own position and scale, so place
        // works within them.
        _canvas.setTransform(place, true);
        draw(*this);
        _canvas.restore();
        return;
    }
    _layers->paint(
        _canvas,
        key + u'#' + QString::number(_style),
        area,
        [this, &draw](QPainter &canvas) { draw(Painter(canvas, _style)); },
        place);
}

} // namespace df::motion

#pragma once
// The drawing context of one character frame: one canvas, the look's drawing style and the
// primitives every character is drawn with. Coordinates are design units; the caller has
// already scaled the canvas. The style is the only thing that changes the finish.

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QStringView>
#include <QTransform>
#include <array>
#include <functional>

class QPainter;

namespace df::kit {
class LayerCache;
}

namespace df::motion {

struct Rig;

// A colour from hexadecimal digits "RRGGBB" (higher digits are ignored) and an opacity.
QColor rgb(QStringView hex, double alpha = 1.0);
// The colour between a and b at t, each channel and the opacity.
QColor mix(const QColor &a, const QColor &b, double t);
// The ellipse inside the box at (x, y) of the given size.
QPainterPath oval(double x, double y, double width, double height);
// A rectangle with all four corners rounded by one radius.
QPainterPath rounded(double x, double y, double width, double height, double radius);

// A path made by a routine that adds moves, lines and curves to it.
template<class Build> QPainterPath path(Build &&build)
{
    QPainterPath p;
    build(p);
    return p;
}

class Painter
{
public:
    Painter(QPainter &canvas, int style);

    QPainter &canvas() const { return _canvas; }
    int style() const { return _style; }
    const QColor &ink() const { return _ink; }
    const QColor &accent() const { return _accent; }

    // One plain colour, no outline, in every style.
    void flat(const QPainterPath &shape, const QColor &colour) const;
    // The standard shape: shaded fill, the style's texture, outline and, in style 2, a seam.
    void material(const QPainterPath &shape, const QColor &colour, bool texture = true) const;
    void line(const QPainterPath &shape, const QColor &colour, double width) const;
    // A limb, tail or strap: a shaded stroke with an outline on both sides.
    void strokeBody(const QPainterPath &shape, const QColor &colour, double width) const;
    void ellipse(const QColor &colour, double x, double y, double width, double height) const;
    // A heart whose 40-unit box starts at (x, y), scaled to `size`.
    void heart(const QColor &colour, double x, double y, double size) const;
    void blush(double x, double y) const;
    // Runs `draw` in a group layer composited at `opacity` (clamped to 0..1).
    void faded(const std::function<void(const Painter &)> &draw, double opacity) const;
    // One line of text with its top-left corner at (x, y).
    void text(const QString &text, const QColor &colour, double x, double y, double size) const;
    void mouth(const Rig &rig, bool human = false) const;
    // One eye centred at (x, y); `human` asks for the full eye in every style.
    void eye(const QColor &colour, bool human, double x, double y, double openness) const;

    // Parts that only move as a whole go through this cache, when one is set.
    void setLayerCache(kit::LayerCache *cache) { _layers = cache; }
    // Runs `draw`, which stays inside `area`, moved by `place`; with a layer cache, through an
    // image named by `key` and the style. The key must name all the drawing depends on.
    void layer(const QString &key,
               const QRectF &area,
               const std::function<void(const Painter &)> &draw,
               const QTransform &place = {}) const;

private:
    std::array<QColor, 3> shades(const QColor &colour) const;
    QBrush gradient(const QRectF &bounds, const QColor &colour) const;
    void texture(const QRectF &bounds, const QColor &colour) const;
    void dashed(const QPainterPath &shape, const QColor &colour) const;
    void stitches(const QPainterPath &shape, const QColor &colour, double width) const;

    QPainter &_canvas;
    int _style;
    QColor _ink;
    QColor _accent;
    kit::LayerCache *_layers = nullptr;
};

} // namespace df::motion

#pragma once
// Helpers shared by the character drawing tests: record or render a drawing, read the colour an
// operation fills with, compare regions of two renders, count a view's paints.

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <cmath>
#include <df_motion/character/look.h>
#include <df_motion/character/painter.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/rig.h>
#include <df_motion/testing/recording_paint_device.h>
#include <functional>
#include <vector>

namespace drawing {

using Ops = std::vector<df::testing::PaintOp>;
using Draw = std::function<void(QPainter &)>;

inline Ops record(const Draw &draw, QSize size = QSize(400, 460))
{
    df::testing::RecordingPaintDevice device(size);
    QPainter canvas(&device);
    canvas.setRenderHint(QPainter::Antialiasing);
    draw(canvas);
    canvas.end();
    return device.ops();
}

inline QImage render(const Draw &draw, QSize size = QSize(400, 460))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    draw(canvas);
    canvas.end();
    return image;
}

// A figure routine drawn in design space on a 400 × 460 canvas, without cached layers.
inline Draw figure(int style, const std::function<void(const df::motion::Painter &)> &draw)
{
    return [style, draw](QPainter &canvas) { draw(df::motion::Painter(canvas, style)); };
}

// The colour an operation fills or strokes with: a gradient's middle stop, else the plain one.
inline QColor colourOf(const df::testing::PaintOp &op)
{
    const QGradientStops stops = op.gradientStops();
    if (stops.size() == 3)
        return stops[1].second;
    return op.fills() ? op.brush.color() : op.pen.color();
}

inline bool sameColour(const QColor &a, const QColor &b)
{
    const auto near = [](float x, float y) { return std::abs(x - y) < 0.6f / 255; };
    return near(a.redF(), b.redF()) && near(a.greenF(), b.greenF()) && near(a.blueF(), b.blueF())
        && near(a.alphaF(), b.alphaF());
}

// The first filled operation whose shape covers a device point.
inline const df::testing::PaintOp *firstFillAt(const Ops &ops, QPointF point)
{
    for (const auto &op : ops) {
        if (op.kind == df::testing::PaintOp::Kind::Path && op.fills()
            && op.deviceShape().contains(point))
            return &op;
    }
    return nullptr;
}

inline int countOps(const Ops &ops, const std::function<bool(const df::testing::PaintOp &)> &match)
{
    return int(std::count_if(ops.begin(), ops.end(), match));
}

// Pixels of `region` where any channel of the two images differs by more than `tolerance`.
inline int differing(const QImage &a, const QImage &b, const QRect &region, int tolerance = 0)
{
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance
                || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance
                || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++n;
        }
    }
    return n;
}

// Pixels where two frames differ by more than the rounding of the texture's tiny loops, with
// the hands at rest left out: turned along the forearm, their layer images are resampled.
inline int differingBesideHands(QImage a, QImage b, const QPainterPath &alsoLeftOut = {})
{
    for (QImage *image : { &a, &b }) {
        QPainter clear(image);
        clear.setCompositionMode(QPainter::CompositionMode_Clear);
        clear.setBrush(Qt::black);
        clear.drawEllipse(QPointF(134, 311), 36, 36);
        clear.drawEllipse(QPointF(266, 311), 36, 36);
        clear.drawPath(alsoLeftOut);
    }
    return differing(a, b, a.rect(), 24);
}

// A rest frame of `look` at scale 1, drawn exactly or, live, laid together from the layer
// images where its parts only move as a whole.
inline QImage restFrame(const df::motion::CharacterLook &look, bool exact)
{
    return render([&](QPainter &canvas) {
        df::motion::DrawOptions o;
        o.still = exact;
        df::motion::CharacterRenderer::draw(canvas, QSizeF(400, 460), look, o);
    });
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

inline df::motion::Rig restRig()
{
    return df::motion::Rig::sample(u"idle", 0);
}

} // namespace drawing

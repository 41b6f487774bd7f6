#pragma once
// A paint device that draws nothing and logs every operation painted on it, with the state it
// was painted in, so a drawing test can check shapes, transforms, brushes, pens and clips
// against hand-computed numbers.

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <memory>
#include <ostream>
#include <vector>

namespace df::testing {

struct PaintOp
{
    enum class Kind { Path, Text, Image };

    Kind kind = Kind::Path;
    // Path: the shape as handed to the painter, in the painter's coordinates. A polyline comes
    // as an open path without brush.
    QPainterPath shape;
    // From the painter's coordinates to the device's.
    QTransform transform;
    QBrush brush;
    QPen pen;
    double opacity = 1;
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    QPainter::RenderHints hints;
    bool clipped = false;
    QPainterPath clip; // in device coordinates
    // Text: the string, font and baseline origin; Image: the image and its target rectangle.
    QString text;
    QFont font;
    QPointF origin;
    QImage image;
    QRectF target;

    bool fills() const { return brush.style() != Qt::NoBrush; }
    bool strokes() const { return pen.style() != Qt::NoPen; }
    QPainterPath deviceShape() const { return transform.map(shape); }
    // The stops of the brush's gradient, or of the pen's when the brush has none.
    QGradientStops gradientStops() const;
};

class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(QSize size = QSize(400, 460));
    ~RecordingPaintDevice() override;

    const std::vector<PaintOp> &ops() const { return _ops; }
    void clear() { _ops.clear(); }

    QPaintEngine *paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    friend class RecordingEngine;
    QSize _size;
    std::unique_ptr<QPaintEngine> _engine;
    std::vector<PaintOp> _ops;
};

// The number of contours (move-started sub-paths) of a path.
int contourCount(const QPainterPath &path);
// The first point of each contour.
QList<QPointF> contourStarts(const QPainterPath &path);

void PrintTo(const PaintOp &op, std::ostream *os);

} // namespace df::testing

/*
 * Stands in for a real paint target: a QPainter opened on the device gets the device's engine, and
 * each draw call the engine receives becomes one PaintOp. Every op starts as a snapshot of the
 * painter's state, gets its geometry, text or image, and is appended to the device's list in
 * painting order. The device owns the engine, which refers back to it, so the engine must not
 * outlive the device.
 */
#include "df_motion/testing/recording_paint_device.h"

#include <QGradient>
#include <QPaintEngine>
#include <QPixmap>
#include <QTextItem>

namespace df::testing {

class RecordingEngine final : public QPaintEngine
{
public:
    // Claiming all features makes QPainter pass gradients, transforms and the like through instead
    // of emulating them in simpler calls.
    explicit RecordingEngine(RecordingPaintDevice &device)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , _device(device)
    { }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // Nothing is tracked here because snapshot() reads the state from the painter at each draw
    // call.
    void updateState(const QPaintEngineState &) override { }
    Type type() const override { return QPaintEngine::User; }

    void drawPath(const QPainterPath &path) override
    {
        PaintOp op = snapshot(PaintOp::Kind::Path);
        op.shape = path;
        _device._ops.push_back(std::move(op));
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        PaintOp op = snapshot(PaintOp::Kind::Path);
        // The points are copied, as the array belongs to the caller. Modes other than a polyline
        // get their outline closed and keep the brush.
        op.shape.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        if (mode == PolylineMode)
            op.brush = Qt::NoBrush;
        else
            op.shape.closeSubpath();
        _device._ops.push_back(std::move(op));
    }

    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override
    {
        // Pixmaps are logged as images, so a test sees one kind for both.
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF &r,
                   const QImage &image,
                   const QRectF &sr,
                   Qt::ImageConversionFlags) override
    {
        PaintOp op = snapshot(PaintOp::Kind::Image);
        // A fractional source grows outwards to whole pixels: from 0.5 to 10.5 across, it copies
        // the 11 columns 0 to 10.
        op.image = image.copy(sr.toAlignedRect());
        op.target = r;
        _device._ops.push_back(std::move(op));
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        PaintOp op = snapshot(PaintOp::Kind::Text);
        op.text = item.text();
        op.font = item.font();
        op.origin = p;
        _device._ops.push_back(std::move(op));
    }

private:
    // Works just while a painter is active on the engine, as it is during the draw calls.
    PaintOp snapshot(PaintOp::Kind kind) const
    {
        const QPainter *p = painter();
        PaintOp op;
        op.kind = kind;
        op.transform = p->deviceTransform();
        op.brush = p->brush();
        op.pen = p->pen();
        op.opacity = p->opacity();
        op.composition = p->compositionMode();
        op.hints = p->renderHints();
        op.clipped = p->hasClipping();
        // The painter gives its clip in its own coordinates, so it is mapped to the device's.
        // Without clipping the path stays empty.
        if (op.clipped)
            op.clip = op.transform.map(p->clipPath());
        return op;
    }

    RecordingPaintDevice &_device;
};

// The engine is built before _ops, which is declared after it, so its constructor may store the
// reference but must not touch the list.
RecordingPaintDevice::RecordingPaintDevice(QSize size)
    : _size(size)
    , _engine(std::make_unique<RecordingEngine>(*this))
{ }

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine *RecordingPaintDevice::paintEngine() const
{
    return _engine.get();
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return _size.width();
    case PdmHeight:
        return _size.height();
    case PdmWidthMM:
        // Millimetres follow from the 96 dpi reported below: the default width of 400 gives 105.8,
        // rounded to 106.
        return qRound(_size.width() * 25.4 / 96);
    case PdmHeightMM:
        return qRound(_size.height() * 25.4 / 96);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt expects this ratio multiplied by its fixed scale, so the scale itself means a ratio
        // of 1.
        return int(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}

QGradientStops PaintOp::gradientStops() const
{
    if (const QGradient *g = brush.gradient())
        return g->stops();
    if (const QGradient *g = pen.brush().gradient())
        return g->stops();
    return {};
}

int contourCount(const QPainterPath &path)
{
    int n = 0;
    // Each contour begins with a move element, and the comparison adds 1 for it; closing a contour
    // adds none.
    for (int i = 0; i < path.elementCount(); ++i)
        n += path.elementAt(i).isMoveTo();
    return n;
}

QList<QPointF> contourStarts(const QPainterPath &path)
{
    QList<QPointF> starts;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).isMoveTo())
            starts.append(path.elementAt(i));
    }
    return starts;
}

void PrintTo(const PaintOp &op, std::ostream *os)
{
    // The order must match PaintOp::Kind, whose value is the index.
    static const char *kinds[] = { "path", "text", "image" };
    // The bounds are in device coordinates, while the pen width printed below is the pen's own,
    // before the transform.
    const QRectF b = op.deviceShape().boundingRect();
    *os << kinds[int(op.kind)] << " bounds(" << b.x() << ", " << b.y() << ", " << b.width() << ", "
        << b.height() << ")";
    if (op.fills())
        *os << " brush " << op.brush.color().name(QColor::HexArgb).toStdString();
    if (op.strokes())
        *os << " pen " << op.pen.color().name(QColor::HexArgb).toStdString() << " width "
            << op.pen.widthF();
    if (op.clipped)
        *os << " clipped";
    if (op.kind == PaintOp::Kind::Text)
        *os << " \"" << op.text.toStdString() << '"';
}

} // namespace df::testing

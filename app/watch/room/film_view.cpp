#include "watch/room/film_view.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <df_picture/film_frame.h>
#include <mutex>

namespace df {
namespace {

// A decoder's 4:2:0 frame (planar or with interleaved chroma) into `out`, which is reused when
// nobody else holds it; false for any other kind of frame.
bool convert420(const QVideoFrame &source, QImage &out)
{
    Yuv420Frame planes;
    switch (source.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        planes.layout = Yuv420Layout::yuv420p;
        break;
    case QVideoFrameFormat::Format_YV12:
        planes.layout = Yuv420Layout::yv12;
        break;
    case QVideoFrameFormat::Format_NV12:
        planes.layout = Yuv420Layout::nv12;
        break;
    case QVideoFrameFormat::Format_NV21:
        planes.layout = Yuv420Layout::nv21;
        break;
    default:
        return false;
    }
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly))
        return false;
    planes.size = frame.size();
    for (int plane = 0; plane < std::min(frame.planeCount(), 3); ++plane) {
        planes.planes[plane] = frame.bits(plane);
        planes.strides[plane] = frame.bytesPerLine(plane);
    }
    const bool made = yuv420ToImage(planes, out);
    frame.unmap();
    return made;
}

} // namespace

struct FilmView::Shaped
{
    // A frame still to be made into a picture, on the UI thread.
    QVideoFrame frame;
    QImage picture;
    std::optional<Millis> start;
};

// A film's frames arrive many a second, on whichever thread the media backend hands them over.
// Each is made into a picture there, by a conversion of our own (Qt's on the processor took
// three times as long) in memory kept from frame to frame (a new picture each frame cost the
// kernel's page faults), and only the newest waits for the UI thread, which then only paints it;
// a slow UI skips pictures instead of queueing them.
class FilmView::Shaper : public std::enable_shared_from_this<Shaper>
{
public:
    explicit Shaper(FilmView *view)
        : _view(view)
    { }

    // The view is going: nothing reaches it any more.
    void drop()
    {
        std::lock_guard lock(_lock);
        _view = nullptr;
    }

    void take(const QVideoFrame &frame)
    {
        if (!frame.isValid())
            return;
        {
            std::lock_guard lock(_lock);
            if (!_view)
                return;
        }
        Shaped shaped;
        if (!made(frame, shaped.picture)) {
            // Where views are painted in software Qt makes the picture on the processor, on any
            // thread; otherwise through a GL context, which belongs to the UI thread.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()
                || QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets))
                shaped.picture = frame.toImage();
            else
                shaped.frame = frame;
            if (shaped.picture.isNull() && !shaped.frame.isValid())
                return;
        }
        if (frame.startTime() >= 0)
            shaped.start = Millis(frame.startTime() / 1000);
        std::lock_guard lock(_lock);
        if (!_view)
            return;
        _waiting = std::move(shaped);
        if (std::exchange(_posted, true))
            return;
        // Dropped with the view, should it go first.
        QMetaObject::invokeMethod(
            _view,
            [weak = weak_from_this()] {
                if (const auto shaper = weak.lock())
                    shaper->deliver();
            },
            Qt::QueuedConnection);
    }

private:
    // A decoder's frame made into a picture in memory nobody else holds now: one on show, one
    // waiting and one being made.
    bool made(const QVideoFrame &frame, QImage &picture)
    {
        for (QImage &kept : _kept) {
            if (kept.isNull() || kept.isDetached()) {
                if (!convert420(frame, kept))
                    return false;
                picture = kept;
                return true;
            }
        }
        return false;
    }

    void deliver()
    {
        Shaped shaped;
        FilmView *view = nullptr;
        {
            std::lock_guard lock(_lock);
            shaped = std::exchange(_waiting, {});
            _posted = false;
            view = _view;
        }
        if (view)
            view->present(std::move(shaped));
    }

    std::mutex _lock;
    FilmView *_view;
    Shaped _waiting;
    bool _posted = false;
    // Only the media thread touches these.
    QImage _kept[3];
};

FilmView::FilmView(QWidget *parent)
    : QWidget(parent)
    , _shaper(std::make_shared<Shaper>(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

FilmView::~FilmView()
{
    _shaper->drop();
    disconnect(_frames);
}

void FilmView::setCornerRadius(double radius)
{
    if (radius == _radius)
        return;
    _radius = radius;
    shapeCorners();
    update();
}

void FilmView::shapeCorners()
{
    if (_radius <= 0) {
        clearMask();
        return;
    }
    // A mask, not a clip of the painting: the view stays opaque, so a new frame repaints the
    // picture alone and nothing behind it. A mask's edge is hard: its corners are a little
    // rounder than the stage's, so no pixel of the picture shows where the curtains' soft edge
    // and the stage's own black fade out.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), _radius + 1.5, _radius + 1.5);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void FilmView::resizeEvent(QResizeEvent *)
{
    shapeCorners();
}

void FilmView::watch(QVideoSink *sink)
{
    if (_sink == sink)
        return;
    disconnect(_frames);
    _sink = sink;
    if (!sink)
        return;
    // Frames are made into pictures on the thread they arrive on; no frame is held past the
    // slot.
    _frames = connect(
        sink,
        &QVideoSink::videoFrameChanged,
        sink,
        [shaper = _shaper](const QVideoFrame &frame) { shaper->take(frame); },
        Qt::DirectConnection);
}

void FilmView::present(Shaped shaped)
{
    if (shaped.frame.isValid())
        shaped.picture = shaped.frame.toImage();
    if (shaped.picture.isNull())
        return;
    const bool sameSize = shaped.picture.size() == _picture.size();
    _picture = std::move(shaped.picture);
    if (shaped.start)
        _start = shaped.start;
    // A frame of the same size covers the same place: the black bars beside it, and whatever
    // the stage draws round it, stay as they are.
    if (sameSize)
        update(pictureRect());
    else
        update();
    Q_EMIT shown();
}

QRect FilmView::pictureRect() const
{
    if (_picture.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSize fitted = _picture.size();
    fitted.scale(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    return target;
}

void FilmView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect target = pictureRect();
    // Black where the picture leaves room, and under a picture that may not cover what it spans.
    const QRegion black = _picture.hasAlphaChannel() ? event->region() : event->region() - target;
    for (const QRect &part : black)
        painter.fillRect(part, Qt::black);
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _picture);
}

} // namespace df

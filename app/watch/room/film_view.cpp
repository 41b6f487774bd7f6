#include "watch/room/film_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>

namespace df {

FilmView::FilmView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    // Frames may arrive on the media thread: queued, the copy is taken on ours, and no frame is
    // held past the slot.
    _frames = connect(
        sink,
        &QVideoSink::videoFrameChanged,
        this,
        [this](const QVideoFrame &frame) { take(frame); },
        Qt::QueuedConnection);
}

void FilmView::take(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    const bool sameSize = picture.size() == _picture.size();
    _picture = std::move(picture);
    if (frame.startTime() >= 0)
        _start = Millis(frame.startTime() / 1000);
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

/*
 * Carries pictures from a stream's video track to the widgets that paint them. GstRenderer watches
 * the track's tap; each picture goes through show() into a Screen shared with its views, which are
 * then asked to repaint. A view reads that Screen only when it paints, so pictures arriving
 * between two paints replace each other.
 */
#include "gst_renderer.h"

#include <QPainter>

namespace df::plugins::gst {

VideoView::VideoView(std::shared_ptr<const Screen> screen,
                     VideoFit fit,
                     bool mirrored,
                     QWidget *parent)
    : QWidget(parent)
    , _screen(std::move(screen))
    , _fit(fit)
    , _mirrored(mirrored)
{
    // Qt then doesn't clear the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRectF VideoView::placement(QSizeF picture, QRectF area, VideoFit fit)
{
    if (picture.isEmpty() || area.isEmpty())
        return area;
    // A 640x480 picture in a 320x180 area becomes 320x240 with cover, its top at -30 and the
    // excess clipped; otherwise it becomes 240x180, its left edge at 40.
    const QSizeF size = picture.scaled(
        area.size(), fit == VideoFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRectF placed(QPointF(), size);
    placed.moveCenter(area.center());
    return placed;
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage &picture = _screen->picture;
    if (picture.isNull())
        return;
    // Low filter quality: a call's pictures are scaled often and need no smoothing.
    painter.setClipRect(rect());
    if (_mirrored) {
        // Maps x to width - x; the clip, set earlier, stays in unmirrored coordinates.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(placement(picture.size(), QRectF(rect()), _fit), picture);
}

QCoro::Task<> GstRenderer::initialize()
{
    co_return;
}

void GstRenderer::setStream(std::shared_ptr<MediaStream> stream)
{
    if (_disposed)
        return;
    // Must come before _tap and _watchKey are overwritten, or the old watch could no longer be
    // removed.
    unwatch();
    _stream = std::move(stream);
    _screen->picture = {};
    if (_stream) {
        for (const auto &track : _stream->tracks()) {
            const auto ours = std::dynamic_pointer_cast<GstTrack>(track);
            if (ours && ours->kind() == MediaKind::video && ours->frames()) {
                _tap = ours->frames();
                _watchKey = _tap->watch([this](const QImage &picture) { show(picture); });
                break;
            }
        }
    }
    // A null picture blanks the views without counting as a frame.
    show({});
}

void GstRenderer::show(const QImage &picture)
{
    if (!picture.isNull())
        ++_frames;
    _screen->picture = picture;
    for (const auto &view : std::as_const(_views)) {
        if (view)
            view->update();
    }
}

QWidget *GstRenderer::newView(VideoFit fit, bool mirrored, QWidget *parent)
{
    auto *view = new VideoView(_screen, fit, mirrored, parent);
    // Views destroyed elsewhere leave null pointers behind; dropping them here keeps the list from
    // growing.
    _views.removeAll(nullptr);
    _views.append(view);
    return view;
}

void GstRenderer::unwatch()
{
    if (_tap)
        _tap->unwatch(_watchKey);
    _tap.reset();
}

void GstRenderer::dispose()
{
    // The destructor calls this again, so only the first call does the work.
    if (std::exchange(_disposed, true))
        return;
    unwatch();
    _stream.reset();
    // Views that outlive the renderer keep a blank screen of their own.
    _screen->picture = {};
    for (const auto &view : std::as_const(_views)) {
        if (view)
            view->update();
    }
    _screen = std::make_shared<Screen>();
}

} // namespace df::plugins::gst

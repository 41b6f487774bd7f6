#pragma once
// Renderers and their views: a renderer follows one stream's first video track and shows its
// newest picture in every view made of it.

#include "gst_media.h"

#include <QPointer>
#include <QWidget>

namespace df::plugins::gst {

// What a renderer's views paint; outlives the renderer while views remain, then stays blank.
struct Screen
{
    QImage picture;
};

class VideoView final : public QWidget
{
public:
    VideoView(std::shared_ptr<const Screen> screen, VideoFit fit, bool mirrored, QWidget *parent);
    // Where the picture lands inside a view of `area`, for `picture`'s size.
    static QRectF placement(QSizeF picture, QRectF area, VideoFit fit);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<const Screen> _screen;
    VideoFit _fit;
    bool _mirrored;
};

class GstRenderer final : public VideoRenderer
{
public:
    ~GstRenderer() override { dispose(); }
    QCoro::Task<> initialize() override;
    void setStream(std::shared_ptr<MediaStream> stream) override;
    std::shared_ptr<MediaStream> stream() const override { return _stream; }
    QWidget *newView(VideoFit fit, bool mirrored, QWidget *parent) override;
    qint64 framesRendered() const override { return _frames; }
    void dispose() override;

private:
    void show(const QImage &picture);
    void unwatch();

    std::shared_ptr<MediaStream> _stream;
    std::shared_ptr<FrameTap> _tap;
    int _watchKey = 0;
    std::shared_ptr<Screen> _screen = std::make_shared<Screen>();
    QList<QPointer<VideoView>> _views;
    qint64 _frames = 0;
    bool _disposed = false;
};

} // namespace df::plugins::gst

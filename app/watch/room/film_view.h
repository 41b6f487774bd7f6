#pragma once
// The in-app player's picture as an ordinary painted widget. A native video window would sit on
// top of everything the stage draws over the film (curtains, the banner, rising reactions), so the
// player renders into a sink and this view paints the newest frame, fitted whole on black.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <df_core/clock.h>
#include <memory>
#include <optional>

class QVideoFrame;
class QVideoSink;

namespace df {

class FilmView final : public QWidget
{
    Q_OBJECT
public:
    explicit FilmView(QWidget *parent = nullptr);
    ~FilmView() override;

    // Shows the frames `sink` receives from now on; none stops. The sink may die first: the view
    // keeps its last picture.
    void watch(QVideoSink *sink);

    // Where the picture on show starts in the film; none before the first frame.
    std::optional<Millis> shownStart() const { return _start; }
    const QImage &picture() const { return _picture; }
    // Where the picture shows, fitted whole and centred; empty before the first frame.
    QRect pictureRect() const;
    // Rounds the view's corners, which then show what lies behind it.
    void setCornerRadius(double radius);

Q_SIGNALS:
    void shown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Shaper;
    struct Shaped;
    void present(Shaped shaped);
    void shapeCorners();

    QPointer<QVideoSink> _sink;
    QMetaObject::Connection _frames;
    // Makes frames into pictures on the thread they arrive on; shared with that thread.
    std::shared_ptr<Shaper> _shaper;
    QImage _picture;
    std::optional<Millis> _start;
    double _radius = 0;
};

} // namespace df

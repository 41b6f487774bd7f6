#pragma once
// What scene tests share: a frame rendered to an image, where the design space lies in a
// window, pixel probes in design units and differential renders.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QtGlobal>
#include <df_scenes/scenes.h>
#include <functional>

namespace df::scenes::testing {

// Where the 1440 x 900 design space lies in a window: scaled uniformly to fit, centred, and
// zoomed about its centre (720, 450) as a scene's camera does.
struct DesignMap
{
    QSizeF window;
    double scale = 1; // window pixels per design unit at zoom 1
    QPointF origin; // the window point of design (0, 0) at zoom 1
    double zoom = 1;

    QPointF toWindow(QPointF design) const;
    QRectF toWindow(const QRectF &design) const;
};
DesignMap designMap(QSizeF window, double zoom = 1);

// Paints into a transparent image of `size` logical pixels at the device pixel ratio.
QImage render(QSize size, double devicePixelRatio, const std::function<void(QPainter &)> &paint);
// One frame of the show.
QImage renderFrame(const SceneCanvas &canvas, QSize size, double devicePixelRatio = 1);

// The colour at a window point (logical pixels) of a frame.
QColor pixelAt(const QImage &frame, QPointF window);
// The colour at a design point of a frame rendered for the map's window.
QColor probe(const QImage &frame, const DesignMap &map, QPointF design);
// The largest difference of a channel (alpha included) between two colours.
int channelDistance(const QColor &a, const QColor &b);

// The logical-pixel rectangle around every pixel where two frames of one size differ by more
// than `tolerance` on some channel; empty when they do not.
QRect differingArea(const QImage &a, const QImage &b, int tolerance = 0);
// The same, leaving out the pixels inside `leftOut` (device pixels); frames of one size only.
QRect differingPixels(const QImage &a,
                      const QImage &b,
                      int tolerance,
                      const QList<QRect> &leftOut = {});
// True when two frames of one size differ only inside `area` (logical pixels).
bool differOnlyInside(const QImage &a, const QImage &b, const QRectF &area, int tolerance = 0);

// A stand-in for the sender's picture: a face on a disc over transparent corners, the same on
// every call.
QImage sampleAvatar(int side = 256);

// Every entry of the matrix is finite.
bool finiteTransform(const QTransform &m);

// Collects Qt's warnings (not its debug or info messages) while it lives; seen() keeps them
// until cleared.
class QtWarnings
{
public:
    QtWarnings();
    ~QtWarnings();
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;
    static QStringList &seen();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler _previous = nullptr;
};

// Writes a PNG under the build folder's screenshots/ for a person to look at; its path, empty
// when it could not be written.
QString writeScreenshot(const QImage &image, const QString &name);

} // namespace df::scenes::testing

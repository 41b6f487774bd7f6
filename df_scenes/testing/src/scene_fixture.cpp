/*
 * Renders scenes into images and measures the result in design units or logical pixels. A probe
 * goes from a design point through DesignMap to a window point, and pixelAt takes that to a device
 * pixel; the comparisons scan device pixels and turn the area found back into logical ones.
 * QtWarnings swaps Qt's process-wide message handler during its life and gathers into one shared
 * list.
 */
#include <QDir>
#include <algorithm>
#include <cmath>
#include <df_build/paths.h>
#include <df_scenes/testing/scene_fixture.h>

namespace df::scenes::testing {

QPointF DesignMap::toWindow(QPointF design) const
{
    // Zooms in design units before scaling, so the origin holds for every zoom and (720, 450)
    // stays at the window's centre.
    const QPointF zoomed = QPointF(720, 450) + zoom * (design - QPointF(720, 450));
    return origin + scale * zoomed;
}

QRectF DesignMap::toWindow(const QRectF &design) const
{
    return QRectF(toWindow(design.topLeft()), toWindow(design.bottomRight()));
}

DesignMap designMap(QSizeF window, double zoom)
{
    // The smaller ratio makes both sides fit: 1920 x 1080 gives min(1.333, 1.2) = 1.2, a picture
    // 1728 wide and a margin of 96 left and right.
    const double scale = std::min(window.width() / 1440, window.height() / 900);
    return { .window = window,
             .scale = scale,
             .origin
             = QPointF((window.width() - 1440 * scale) / 2, (window.height() - 900 * scale) / 2),
             .zoom = zoom };
}

QImage render(QSize size, double devicePixelRatio, const std::function<void(QPainter &)> &paint)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that painting is in logical pixels while the image holds
    // size * ratio device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage's pixels are uninitialised; without the fill, two renders could differ where
    // nothing was painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

QImage renderFrame(const SceneCanvas &canvas, QSize size, double devicePixelRatio)
{
    return render(size, devicePixelRatio, [&](QPainter &painter) { canvas.paint(painter, size); });
}

QColor pixelAt(const QImage &frame, QPointF window)
{
    const QPoint pixel = (window * frame.devicePixelRatio()).toPoint();
    // A point on the right or bottom edge rounds to one past the last pixel, such as 1440 in a
    // frame 1440 wide, and reads 1439 instead. Points further out read the border too, so the
    // frame must have at least one pixel.
    const QPoint inside(std::clamp(pixel.x(), 0, frame.width() - 1),
                        std::clamp(pixel.y(), 0, frame.height() - 1));
    return frame.pixelColor(inside);
}

QColor probe(const QImage &frame, const DesignMap &map, QPointF design)
{
    return pixelAt(frame, map.toWindow(design));
}

int channelDistance(const QColor &a, const QColor &b)
{
    return std::max({ std::abs(a.red() - b.red()),
                      std::abs(a.green() - b.green()),
                      std::abs(a.blue() - b.blue()),
                      std::abs(a.alpha() - b.alpha()) });
}

QRect differingArea(const QImage &a, const QImage &b, int tolerance)
{
    // Frames of different sizes count as differing over the larger width and height, whatever the
    // tolerance, because the pixel scan needs matching rows.
    if (a.size() != b.size())
        return QRect(QPoint(), a.size().expandedTo(b.size()) / a.devicePixelRatio());
    return differingPixels(a, b, tolerance);
}

QRect differingPixels(const QImage &a, const QImage &b, int tolerance, const QList<QRect> &leftOut)
{
    // One 32-bit format for both lets the scan lines be read as QRgb, whatever format the frames
    // came in.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            if (l[x] == r[x])
                continue;
            const int distance = std::max({ std::abs(qRed(l[x]) - qRed(r[x])),
                                            std::abs(qGreen(l[x]) - qGreen(r[x])),
                                            std::abs(qBlue(l[x]) - qBlue(r[x])),
                                            std::abs(qAlpha(l[x]) - qAlpha(r[x])) });
            // The tolerance is inclusive: a distance of 3 passes at tolerance 3.
            if (distance <= tolerance)
                continue;
            const QPoint pixel(x, y);
            if (std::none_of(leftOut.begin(), leftOut.end(), [pixel](const QRect &out) {
                    return out.contains(pixel);
                }))
                area |= QRect(pixel, QSize(1, 1));
        }
    }
    if (area.isEmpty())
        return {};
    const double ratio = a.devicePixelRatio();
    // Rounds outward so no differing pixel is lost: at ratio 2, device columns 3 and 4 span 1.5 to
    // 2.5 and become logical columns 1 and 2.
    return QRectF(area.x() / ratio, area.y() / ratio, area.width() / ratio, area.height() / ratio)
        .toAlignedRect();
}

bool differOnlyInside(const QImage &a, const QImage &b, const QRectF &area, int tolerance)
{
    // For frames of different sizes this is the whole larger area, so the answer is false unless
    // `area` covers it.
    const QRect differing = differingArea(a, b, tolerance);
    return differing.isEmpty() || area.toAlignedRect().contains(differing);
}

QImage sampleAvatar(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The face is drawn in a 100 x 100 space, so its proportions hold for any side.
    painter.scale(side / 100.0, side / 100.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0xB8, 0x8C));
    painter.drawEllipse(QRectF(10, 10, 80, 80));
    painter.setBrush(QColor(0x3A, 0x2A, 0x28));
    painter.drawEllipse(QRectF(32, 40, 9, 11));
    painter.drawEllipse(QRectF(59, 40, 9, 11));
    painter.setBrush(QColor(0xC8, 0x4A, 0x5A));
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so this is
    // the lower half of the ellipse: a smile.
    painter.drawChord(QRectF(36, 52, 28, 20), 180 * 16, 180 * 16);
    painter.end();
    return image;
}

bool finiteTransform(const QTransform &m)
{
    for (const double v :
         { m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33() })
        if (!std::isfinite(v))
            return false;
    return true;
}

QtWarnings::QtWarnings()
{
    // The handler replaced here is put back by the destructor, so nested objects must end in
    // reverse order. Until then messages are not passed on to it.
    _previous = qInstallMessageHandler(&QtWarnings::handle);
}

QtWarnings::~QtWarnings()
{
    qInstallMessageHandler(_previous);
}

QStringList &QtWarnings::seen()
{
    // Shared by all instances and kept after they end, so a test clears it before it starts
    // collecting.
    static QStringList messages;
    return messages;
}

void QtWarnings::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        seen() << message;
}

QString writeScreenshot(const QImage &image, const QString &name)
{
    const QDir dir(df::paths::screenshots());
    // Creates the folder itself with any missing parents, and also succeeds when it already
    // exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

} // namespace df::scenes::testing

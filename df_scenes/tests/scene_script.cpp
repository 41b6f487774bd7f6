/*
 * Paints scenes from fixed inputs and checks the results for the scene tests, either as pictures
 * or as recorded paint operations. Every check starts from scriptCanvas, so two frames differ only
 * in what a test changes on purpose. Pictures are probed at design points, compared inside and
 * outside given areas, or painted again in another order and by another process. Recorded
 * operations are searched for values that aren't finite, over many times, window sizes and
 * variants. The area helpers turn design coordinates into window rectangles with some margin,
 * which the picture comparison then ignores.
 */
#include "tests/scene_script.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <df_build/paths.h>
#include <df_scenes/cinema.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <numeric>
#include <random>

namespace df::scenes::testing {

using df::testing::PaintOp;
using df::testing::RecordingPaintDevice;

// The palette, avatar and texts are the same on each call, so the id, the time and the two flags
// are all that varies. The palette's numbers have no alpha byte; QColor ignores it and makes them
// opaque.
SceneCanvas scriptCanvas(const char *id, double t, bool still, bool partner)
{
    SceneCanvas canvas;
    canvas.id = QString::fromLatin1(id);
    canvas.t = t;
    canvas.still = still;
    canvas.partner = partner;
    canvas.palette = { QColor(0xFFF5E8), QColor(0xD8EACD), QColor(0x714A57) };
    canvas.avatar = sampleAvatar();
    canvas.title = QStringLiteral("Lanterns");
    canvas.detail = QStringLiteral("For you, tonight");
    return canvas;
}

// Paints into a device that keeps the operations in place of pixels. The painter is ended before
// the list is read, so the frame is complete.
std::vector<PaintOp> recordFrame(const SceneCanvas &canvas, QSize size)
{
    RecordingPaintDevice device(size);
    QPainter painter(&device);
    canvas.paint(painter, size);
    painter.end();
    return device.ops();
}

// Paints one frame per probe and reads one colour from it. The zoom comes from the scene's own
// frame values for the same time and size, so the design point lands where the scene drew it.
void expectProbes(const char *id, const ViewOf &viewOf, std::span<const Probe> probes, QSize size)
{
    for (const Probe &p : probes) {
        SCOPED_TRACE(::testing::Message() << id << " at " << p.t << (p.still ? " still" : "")
                                          << (p.partner ? " partner" : "") << " (" << p.design.x()
                                          << ", " << p.design.y() << ")");
        SceneCanvas canvas = scriptCanvas(id, p.t, p.still, p.partner);
        // A null picture in the probe means the sample avatar stays.
        if (!p.avatar.isNull())
            canvas.avatar = p.avatar;
        const QImage frame = renderFrame(canvas, size);
        const ProbeView view = viewOf(p.t, p.still, QSizeF(size));
        // The design point moves down by depth times the camera's camY, so a probe can follow a
        // layer that shifts with the camera; a depth of 0 leaves it in place.
        const QColor found = probe(
            frame, designMap(QSizeF(size), view.zoom), p.design + QPointF(0, p.depth * view.camY));
        // A positive apart turns the check round: the colour must then differ by more than that,
        // and tolerance isn't used. With apart at 20, a distance of exactly 20 still fails.
        if (p.apart > 0) {
            EXPECT_GT(channelDistance(found, p.expected), p.apart)
                << found.red() << "," << found.green() << "," << found.blue();
        } else {
            EXPECT_LE(channelDistance(found, p.expected), p.tolerance)
                << found.red() << "," << found.green() << "," << found.blue();
        }
    }
}

namespace {

// Takes the canvas by value, so the caller's plain one stays as it was for the other picture. Any
// change but Partner removes the avatar.
SceneCanvas changedCanvas(SceneCanvas canvas, Change change)
{
    if (change == Change::Partner)
        canvas.partner = true;
    else
        canvas.avatar = QImage();
    return canvas;
}

} // namespace

// Paints each moment with and without the change and demands that the two pictures differ, but
// nowhere outside the areas. The areas are worked out from the same moment and size as the
// pictures.
void expectChangesOnlyInside(const char *id,
                             Change change,
                             std::initializer_list<Moment> moments,
                             const ChangeAreas &areas,
                             QSize size)
{
    for (const Moment &m : moments) {
        SCOPED_TRACE(::testing::Message()
                     << id << " at " << m.t << (m.still ? " still" : "")
                     << (change == Change::Partner ? " partner" : " no avatar"));
        const SceneCanvas plain = scriptCanvas(id, m.t, m.still);
        const QImage a = renderFrame(plain, size);
        const QImage b = renderFrame(changedCanvas(plain, change), size);
        const QList<QRectF> inside = areas(m, QSizeF(size));
        // An empty list means that the change must have no effect at this moment, so the pictures
        // have to agree, as differingArea judges it.
        if (inside.isEmpty()) {
            const QRect differing = differingArea(a, b);
            EXPECT_TRUE(differing.isEmpty()) << differing.x() << "," << differing.y() << " "
                                             << differing.width() << "x" << differing.height();
            continue;
        }
        // Without this, a scene that ignores the change altogether would pass, as nothing would
        // differ outside the areas either.
        EXPECT_NE(a, b);
        const QRect outside = differingOutside(a, b, inside);
        EXPECT_TRUE(outside.isEmpty()) << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
    }
}

void expectUnchanged(const char *id,
                     Change change,
                     std::initializer_list<Moment> moments,
                     QSize size)
{
    // The callback gives no area at any moment, which leads to the branch that wants no
    // difference.
    expectChangesOnlyInside(id,
                            change,
                            moments,
                            ChangeAreas([](const Moment &, QSizeF) { return QList<QRectF>(); }),
                            size);
}

namespace {

bool finiteColour(const QColor &colour)
{
    // An invalid QColor reads as black, whose channels are finite, so it has to be caught before
    // they are looked at.
    if (!colour.isValid())
        return false;
    float r = 0, g = 0, b = 0, a = 0;
    colour.getRgbF(&r, &g, &b, &a);
    return std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && std::isfinite(a);
}

bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

// The first thing of the op that is not finite, or nothing.
QString notFinite(const PaintOp &op)
{
    if (!finiteTransform(op.transform))
        return QStringLiteral("transform");
    if (!finiteRect(op.shape.boundingRect()))
        return QStringLiteral("shape");
    // A solid brush is judged by its colour; a gradient is judged by its stops further down.
    if (op.brush.style() == Qt::SolidPattern && !finiteColour(op.brush.color()))
        return QStringLiteral("brush colour");
    // An operation that doesn't stroke may carry any pen, so the pen counts only when it is used.
    if (op.strokes()
        && (!std::isfinite(op.pen.widthF())
            || (op.pen.brush().style() == Qt::SolidPattern && !finiteColour(op.pen.color()))))
        return QStringLiteral("pen");
    for (const auto &stop : op.gradientStops()) {
        if (!std::isfinite(stop.first) || !finiteColour(stop.second))
            return QStringLiteral("gradient stop");
    }
    if (!finiteTransform(op.brush.transform()))
        return QStringLiteral("brush transform");
    if (!std::isfinite(op.opacity))
        return QStringLiteral("opacity");
    // The text origin and the image target are checked whatever the kind of operation.
    if (!std::isfinite(op.origin.x()) || !std::isfinite(op.origin.y()) || !finiteRect(op.target))
        return QStringLiteral("text or image place");
    return {};
}

} // namespace

// Adds a regular grid of times to the instants a test names, then runs the clean-frame check over
// five window shapes, from very wide to one pixel high. Each time is painted 20 times, in four
// variants at five sizes.
void expectCleanSweep(const char *id, const QList<double> &instants)
{
    const std::optional<double> seconds = sceneSeconds(QString::fromLatin1(id));
    ASSERT_TRUE(seconds.has_value()) << id;
    QList<double> times = instants;
    // Each time is a fresh product, so rounding doesn't add up along the way. The 1e-9 keeps the
    // last step: 3 * 0.1 is slightly more than 0.3 in doubles, and a length of 0.3 would otherwise
    // lose it. A time that is also among the instants is just painted twice.
    for (int i = 0; i * 0.1 <= *seconds + 1e-9; ++i)
        times << i * 0.1;
    expectCleanFrames(
        id, times, { { 1920, 1080 }, { 1440, 900 }, { 720, 900 }, { 2560, 1080 }, { 1440, 1 } });
}

void expectCleanFrames(const char *id, const QList<double> &times, const QList<QSize> &sizes)
{
    struct Variant
    {
        const char *name;
        bool still;
        bool partner;
        bool avatar;
    };
    // Each variant after the first changes one input from the normal frame, so the variant named
    // in a failure points to its cause.
    const Variant variants[] = {
        { "normal", false, false, true },
        { "still", true, false, true },
        { "partner", false, true, true },
        { "no avatar", false, false, false },
    };
    // The list belongs to the class and not to one object, so it may hold warnings from earlier;
    // it is emptied so that the comparison at the end sees those of this run.
    QtWarnings::seen().clear();
    const QtWarnings warnings;
    int troubles = 0;
    for (const QSize size : sizes) {
        for (const Variant &variant : variants) {
            for (const double t : times) {
                SceneCanvas canvas = scriptCanvas(id, t, variant.still, variant.partner);
                if (!variant.avatar)
                    canvas.avatar = QImage();
                RecordingPaintDevice device(size);
                QPainter painter(&device);
                // The frame must leave the caller's transform as it found it.
                painter.translate(3, 5);
                // The shift by (3, 5) makes this differ from the identity, so a scene that resets
                // the transform and doesn't restore it is noticed.
                const QTransform before = painter.transform();
                canvas.paint(painter, size);
                const QTransform after = painter.transform();
                painter.end();
                const auto where = [&] {
                    return ::testing::Message() << id << " " << variant.name << " t " << t << " at "
                                                << size.width() << "x" << size.height();
                };
                EXPECT_EQ(after, before) << where();
                // A frame without operations would pass the loop below unchecked, so it counts as
                // a failure of its own.
                EXPECT_FALSE(device.ops().empty()) << where();
                for (const PaintOp &op : device.ops()) {
                    const QString problem = notFinite(op);
                    // The counter goes up only when there is a problem, and the first five are
                    // reported in full. The rest are just counted, so one bad value in a long
                    // sweep doesn't flood the log.
                    if (!problem.isEmpty() && ++troubles <= 5)
                        ADD_FAILURE() << where() << ": " << problem.toStdString();
                }
            }
        }
    }
    EXPECT_EQ(troubles, 0);
    EXPECT_EQ(QtWarnings::seen(), QStringList());
}

// Paints the takes in order, then again in a shuffled order in the same process, so anything a
// scene carries over from one frame to the next shows as a difference. The list must not be empty,
// as one take is picked from its middle.
void expectFramesDependOnInputsAlone(const char *id, const std::vector<Take> &takes)
{
    const QSize size(640, 400);
    std::vector<QImage> inOrder;
    for (const Take &take : takes)
        inOrder.push_back(renderFrame(scriptCanvas(id, take.t, take.still, take.partner), size));
    std::vector<size_t> order(takes.size());
    std::iota(order.begin(), order.end(), 0);
    // The seed is fixed, so a failure comes back with the same order on the next run of the same
    // build.
    std::mt19937 shuffle(11);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const size_t i : order) {
        const Take &take = takes[i];
        SCOPED_TRACE(::testing::Message() << id << " t " << take.t);
        EXPECT_EQ(renderFrame(scriptCanvas(id, take.t, take.still, take.partner), size),
                  inOrder[i]);
    }

    // The middle take again, painted by another process.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Take &take = takes[takes.size() / 2];
    const QSize small(480, 300);
    const QString out = dir.filePath(QStringLiteral("frame"));
    QProcess writer;
    // The writer takes its arguments by position. Seventeen significant digits bring a double back
    // exactly; with fewer, the other process could paint a slightly different time.
    writer.start(df::paths::sceneFrameWriter(),
                 { QString::fromLatin1(id),
                   QString::number(take.t, 'g', 17),
                   take.still ? QStringLiteral("1") : QStringLiteral("0"),
                   take.partner ? QStringLiteral("1") : QStringLiteral("0"),
                   QString::number(small.width()),
                   QString::number(small.height()),
                   out });
    // A failed ASSERT leaves this function but not the test that called it, so the test goes on
    // with its next statement.
    ASSERT_TRUE(writer.waitForFinished(df::testing::kPatienceMs));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    const QImage here = renderFrame(scriptCanvas(id, take.t, take.still, take.partner), small);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray there = file.readAll();
    // The file holds bare pixel bytes without a header. The sizes must agree before the comparison
    // below, which takes its length from the file and would otherwise read past the end of the
    // image.
    ASSERT_EQ(there.size(), here.sizeInBytes());
    EXPECT_TRUE(
        std::equal(there.begin(), there.end(), reinterpret_cast<const char *>(here.constBits())));
}

QRect differingOutside(const QImage &a, const QImage &b, const QList<QRectF> &areas, int tolerance)
{
    // Pictures of different sizes can't be compared pixel by pixel, so the whole of the first one
    // counts as differing.
    if (a.size() != b.size())
        return QRect(QPoint(), a.size());
    // The areas are in window units and the pixels in device units, so they are scaled and then
    // widened to whole pixels. At a ratio of 1.5, x from 10 to 15 becomes 15 to 22.5 and is
    // rounded out to 23.
    const double ratio = a.devicePixelRatio();
    QList<QRect> inside;
    for (const QRectF &area : areas)
        inside << QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    return differingPixels(a, b, tolerance, inside);
}

QRectF windowArea(const DesignMap &map, const QRectF &design, QPointF offset)
{
    // The offset is in design units and is applied before the mapping; the margin of 2 is in
    // window units and is added after it, so it doesn't shrink with the zoom. Normalizing first
    // makes sure that the margin grows the rectangle.
    return map.toWindow(design.translated(offset)).normalized().adjusted(-2, -2, 2, 2);
}

QList<QRectF> actorArea(
    const DesignMap &map, QPointF at, double size, const Jump &pose, double rot, QPointF offset)
{
    // The calls work on a point in reverse: it is scaled, then turned, then moved. The origin is
    // the point the avatar stands on, so squash and tilt leave that point in place.
    QTransform place;
    place.translate(at.x(), at.y() + pose.lift);
    place.rotateRadians(rot);
    place.scale(pose.sx, pose.sy);
    // At a size of 340 the square reaches 312.8 above the standing point and 27.2 below it, before
    // the margin of 8. mapRect then gives the upright box around the tilted square.
    const QRectF square
        = place.mapRect(QRectF(-size / 2, -0.92 * size, size, size).adjusted(-8, -8, 8, 8));
    // The shadow's oval and three sigmas of its blur.
    const double half = 0.28 * size * std::abs(pose.sx) + 21;
    // The shadow stays on the ground: the lift and the turn don't enter, and only the width
    // follows the pose. At a size of 340 and sx of 1 it reaches 95.2 + 21 = 116.2 to either side,
    // centred 5 below the standing point.
    const QRectF shadow(
        at.x() - half, at.y() + 5 - 0.0375 * size - 21, 2 * half, 0.075 * size + 42);
    return { windowArea(map, square, offset), windowArea(map, shadow, offset) };
}

QImage flatAvatar(const QColor &colour, int side)
{
    // A new QImage holds undefined pixels until it is filled.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace df::scenes::testing

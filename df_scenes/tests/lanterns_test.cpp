// The lanterns scene: its frame values, its still picture, the sky, what the avatar and the
// partner tone add, the writing on the lantern, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <df_build/paths.h>
#include <df_scenes/cinema.h>
#include <df_scenes/lanterns.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <numeric>
#include <random>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// scriptCanvas fills in everything else under the "lanterns" id, so two canvases made here differ
// only in these arguments and in the fields a test changes afterwards.
SceneCanvas lanternsCanvas(double t, bool still = false, bool partner = false)
{
    return scriptCanvas("lanterns", t, still, partner);
}

// Additive glows of a colour: the plus blend with that colour at the gradient's centre.
int glowsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        // A brush without a gradient has no stops, so isEmpty() must be tested before front() is
        // read. The mask drops the alpha byte, so a glow counts at any opacity.
        const QGradientStops stops = op.gradientStops();
        return op.composition == QPainter::CompositionMode_Plus && !stops.isEmpty()
            && (stops.front().second.rgb() & 0xFFFFFF) == rgb;
    }));
}

std::vector<PaintOp> fillsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    std::vector<PaintOp> found;
    // The matches are copied in painting order, so a caller may pass a temporary recording and
    // keep the result. Alpha is masked out, which lets a half-faded shape still match.
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(found), [rgb](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
    });
    return found;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(LanternsFrame, StillModeHoldsTheFinalPictureAtAnyTime)
{
    // The times run from a negative one to the end of the story. With still set, none of them may
    // reach the result, so one set of values fits all five.
    for (double t : { 0.0, 0.2, 2.8, 6.6, -3.0 }) {
        SCOPED_TRACE(t);
        const LanternsFrame v = lanternsFrame(t, true, QSizeF(1440, 900));
        // Still mode pins the story time to 5.4 and turns M to 0. Moving frames have M at 1, which
        // the story beats check.
        EXPECT_EQ(v.T, 5.4);
        EXPECT_EQ(v.M, 0);
        EXPECT_NEAR(v.lx, 720, 1e-9);
        EXPECT_NEAR(v.ly, 372, 1e-9);
        EXPECT_NEAR(v.ls, 236, 1e-9);
        EXPECT_NEAR(v.flame, 0.9, 1e-12);
        // The expected zoom is written to four decimals, so the tolerance is half of the last
        // digit.
        EXPECT_NEAR(v.zoom, 1.0342, 5e-5);
        EXPECT_NEAR(v.m, 190, 1e-9);
        EXPECT_NEAR(v.ax, 430, 1e-9);
        EXPECT_NEAR(v.ay, 676, 1e-9);
        EXPECT_EQ(v.lr, 0);
        EXPECT_EQ(v.rise, 1);
    }
}

TEST(LanternsFrame, StoryBeatsAtTheirTimes)
{
    struct Case
    {
        double t;
        double ax, ay, light, rise, ls, N;
    };
    const double crest = groundAt(430);
    // N grows as t / 3.2 and stops at 1, so 2.0 s gives 0.625 and 6.6 s gives 1. The rise at 3.2 s
    // is the first half of an in-out cubic, 4p³: p = 0.75 / 2.05 is about 0.366, which gives about
    // 0.196. A size of -1 means that the row states none, because the lantern is then between its
    // two resting sizes.
    const Case cases[] = {
        // At the start the avatar stands left of the design space at dusk, nothing lit.
        { 0, -170, 756.05, 0, 0, 21, 0 },
        { 1.7, 430, crest, 0, 0, 21, 1.7 / 3.2 },
        { 2.0, 430, crest, 0.5, 0, 21, 2.0 / 3.2 },
        { 3.2, 430, crest, 1, 4 * std::pow(0.75 / 2.05, 3), -1, 1 },
        { 6.6, 430, crest, 1, 1, 236, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const LanternsFrame v = lanternsFrame(c.t, false, QSizeF(1440, 900));
        EXPECT_NEAR(v.ax, c.ax, 1e-9);
        // The start height 756.05 is rounded to two decimals, hence a wider tolerance than for the
        // other values.
        EXPECT_NEAR(v.ay, c.ay, 0.01);
        EXPECT_NEAR(v.light, c.light, 1e-12);
        EXPECT_NEAR(v.rise, c.rise, 1e-12);
        if (c.ls > 0) {
            EXPECT_NEAR(v.ls, c.ls, 1e-9);
        }
        EXPECT_NEAR(v.N, c.N, 1e-12);
        EXPECT_EQ(v.M, 1);
    }
    // The table takes its crest from groundAt itself and would follow a change there unnoticed, so
    // the ground is pinned to plain numbers here.
    EXPECT_NEAR(groundAt(430), 676, 1e-12);
    EXPECT_NEAR(groundAt(-170), 756.05, 0.005);
    EXPECT_NEAR(groundAt(5000), 768, 1e-9);
}

TEST(LanternsFrame, BleedIsTheWindowBeyondTheDesignSpacePlusForty)
{
    struct Case
    {
        QSizeF window;
        double s, bleedX, bleedY;
    };
    // The scale s is the smaller of width / 1440 and height / 900, and the bleed is half the
    // surplus in design units plus 40. For 1920 x 1080, s is 1.2 and the window is 1600 units
    // wide, so 80 lie beyond each side. For 720 x 900, s is 0.5 and the height is 1800 units,
    // which leaves 450 above and below.
    const Case cases[] = {
        { { 1440, 900 }, 1, 40, 40 },
        { { 1920, 1080 }, 1.2, 80 + 40, 40 },
        { { 720, 900 }, 0.5, 40, 450 + 40 },
        { { 1, 1 }, 1.0 / 1440, 40, 720 - 450 + 40 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window.width());
        const LanternsFrame v = lanternsFrame(1, false, c.window);
        EXPECT_NEAR(v.s, c.s, 1e-12);
        EXPECT_NEAR(v.bleedX, c.bleedX, 1e-9);
        EXPECT_NEAR(v.bleedY, c.bleedY, 1e-9);
    }
    // A window without width gives a scale of 0. Dividing by it would make the bleed infinite or
    // NaN and spoil every rectangle built from it.
    const LanternsFrame none = lanternsFrame(1, false, QSizeF(0, 720));
    EXPECT_EQ(none.s, 0);
    EXPECT_TRUE(std::isfinite(none.bleedX) && std::isfinite(none.bleedY));
}

TEST(LanternsFrame, MessageSizeByCodePoints)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8F\xAE"); // one code point, two units
    struct Case
    {
        QString message;
        double factor;
    };
    // Each limit is tested on both sides: 28, 70 and 110 still belong to the larger size. The 28
    // emoji are 56 UTF-16 units, so counting units instead of code points would wrongly give
    // 0.145.
    const Case cases[] = {
        { QString(), 0.19 },           { QString(28, u'a'), 0.19 },
        { QString(29, u'a'), 0.145 },  { emoji.repeated(28), 0.19 },
        { emoji.repeated(29), 0.145 }, { QString(70, u'a'), 0.145 },
        { QString(71, u'a'), 0.112 },  { QString(110, u'a'), 0.112 },
        { QString(111, u'a'), 0.092 }, { QString(1000, u'a'), 0.092 },
    };
    for (const Case &c : cases) {
        // size() counts UTF-16 units, so the two emoji cases show up in a failure as 56 and 58.
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(lanternMessageSize(c.message), c.factor);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(LanternsScene, StillFramesAreByteIdenticalAndHoldTheEndPicture)
{
    const QSize size(960, 600);
    const QImage early = renderFrame(lanternsCanvas(0.2, true), size);
    EXPECT_EQ(early, renderFrame(lanternsCanvas(2.8, true), size));
    // A moving frame at the same time has to differ, otherwise the equality above would also hold
    // for a scene that ignores the still flag.
    EXPECT_NE(early, renderFrame(lanternsCanvas(2.8, false), size));
}

TEST(LanternsScene, SkyDarkensFromDuskToNight)
{
    struct Case
    {
        double t;
        QColor top;
    };
    const Case cases[] = { { 0, QColor(42, 36, 86) }, { 3.2, QColor(14, 15, 44) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        // At this size the scale is 1.2 and the design space is 80 units narrower than the window
        // on each side. The probe sits at the middle of the window's top edge.
        const QImage frame = renderFrame(lanternsCanvas(c.t), QSize(1920, 1080));
        const QColor top = pixelAt(frame, QPointF(960, 0));
        EXPECT_LE(channelDistance(top, c.top), 2)
            << top.red() << "," << top.green() << "," << top.blue();
    }
}

TEST(LanternsScene, WithoutAnAvatarNoShadowNoLightNoPicture)
{
    // At 1.0 s the lantern is dark and at 2.1 s it is lit, so both the shadow check and the wider
    // area for the light are used.
    for (double t : { 1.0, 2.1 }) {
        SCOPED_TRACE(t);
        const LanternsFrame v = lanternsFrame(t, false, QSizeF(1440, 900));
        const SceneCanvas with = lanternsCanvas(t);
        // Copying the canvas and clearing one field makes the avatar the only difference between
        // the two pictures.
        SceneCanvas without = with;
        without.avatar = QImage();
        const QImage a = renderFrame(with, QSize(1440, 900));
        const QImage b = renderFrame(without, QSize(1440, 900));

        // The map needs the frame's own zoom, and the frame values need the rendered size. With
        // either one off, the allowed area would miss what was painted.
        const DesignMap map = designMap(QSizeF(1440, 900), v.zoom);
        // The picture with its slack for the lean and squash, the shadow and the lantern's
        // light on the ground (a glow of radius 1.6 x 150).
        QRectF area = map.toWindow(QRectF(v.ax - 160, v.ay - 300, 320, 340));
        // 240 is the glow's radius and 480 its diameter, around a centre 78 right of the avatar's
        // position and 6 above it.
        if (v.light > 0)
            area |= map.toWindow(QRectF(v.ax + 78 - 240, v.ay - 6 - 240, 480, 480));
        EXPECT_TRUE(differOnlyInside(a, b, area));
        // The shadow shows through the picture's transparent bottom corners (before the
        // lantern's light brightens the ground).
        if (v.light == 0) {
            const QPointF shadow = map.toWindow(QPointF(v.ax + 55, v.ay + 4));
            // The margin of 3 asks for a visible darkening, not just a rounding difference.
            EXPECT_LT(pixelAt(a, shadow).value() + 3, pixelAt(b, shadow).value());
        }
    }
}

TEST(LanternsScene, PartnerToneAddsHearts)
{
    struct Case
    {
        double t;
        bool still;
        bool partner;
        int skyHearts; // every 23rd star
        int lanternHearts; // every second middle lantern, and the big one before it has risen 40 %
    };
    // In the still picture the big lantern has fully risen, so all 9 lantern hearts belong to
    // middle lanterns. Rows with -1 state no counts; they only record the frame.
    const Case cases[] = {
        { 5.4, true, true, 8, 9 },    { 5.4, true, false, 0, 0 },
        { 0.0, false, true, 0, 1 }, // the stars are still dark; the big lantern's heart shows
        { 3.3, false, true, -1, -1 }, { 3.5, false, true, -1, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.partner ? " partner" : ""));
        const auto ops = recordFrame(lanternsCanvas(c.t, c.still, c.partner));
        // A negative skyHearts skips both counts, so a row has to give either both numbers or
        // neither.
        if (c.skyHearts >= 0) {
            EXPECT_EQ(fillsOf(ops, 0xFFBECD).size(), size_t(c.skyHearts));
            EXPECT_EQ(fillsOf(ops, 0xD64860).size(), size_t(c.lanternHearts));
        }
    }
    // The big lantern's heart, far larger than a middle lantern's, is gone at rise 0.4.
    const auto bigHeart = [](double t) {
        // The limit is 20 design units under the camera's zoom. It leaves out the window scale, so
        // it fits a recording made at 1440 x 900, where s is 1.
        const double scale = lanternsFrame(t, false, QSizeF(1440, 900)).zoom;
        const auto hearts = fillsOf(recordFrame(lanternsCanvas(t, false, true)), 0xD64860);
        return std::count_if(hearts.begin(), hearts.end(), [scale](const PaintOp &op) {
            return op.deviceShape().boundingRect().width() > 20 * scale;
        });
    };
    EXPECT_EQ(bigHeart(3.3), 1);
    EXPECT_EQ(bigHeart(3.5), 0);
}

TEST(LanternsScene, EmbersFallOnlyAfterTheLanternRises)
{
    struct Case
    {
        double t;
        bool still;
        bool embers;
    };
    // The last row has the moving story's own time of 5.4 but is still, so it shows that still
    // mode leaves the embers out, not that they have ended.
    const Case cases[] = {
        { 1.0, false, false }, { 2.39, false, false }, { 4.0, false, true },
        { 6.0, false, true },  { 5.4, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        // Only the presence of embers is compared, so their number may change without touching
        // this test.
        EXPECT_EQ(glowsOf(recordFrame(lanternsCanvas(c.t, c.still)), 0xFFBE6E) > 0, c.embers);
    }
}

TEST(LanternsScene, WritingAppearsFromLeftToRight)
{
    const QSize size(1440, 900);
    // The same moment without any text serves as the background, so the difference between the
    // pictures is the writing alone.
    SceneCanvas blank = lanternsCanvas(4.25, false);
    blank.title.clear();
    blank.detail.clear();
    const QImage empty = renderFrame(blank, size);
    const QImage writing = renderFrame(lanternsCanvas(4.25, false), size);
    const QRect written = differingArea(writing, empty);
    ASSERT_FALSE(written.isEmpty());
    // Partly written: nothing lies right of the wipe's soft edge (give or take the lantern's
    // slight tilt).
    const LanternsFrame v = lanternsFrame(4.25, false, QSizeF(size));
    // W is the width the wipe crosses. Its edge runs from 60 left of that width to 60 right of it,
    // so the soft band starts and ends clear of the text. At 4.25 s the span is 0.1 / 0.9 and
    // outCubic gives about 0.298. With ls at 236, W is about 278 and the edge about -81, so even
    // with 60 + 8 added it stays left of the lantern's centre.
    const double W = 1.18 * v.ls;
    const double edge = -W / 2 - 60 + (120 + W) * outCubic(span(4.25, 4.15, 5.05));
    const DesignMap map = designMap(QSizeF(size), v.zoom);
    EXPECT_LT(written.right(), map.toWindow(QPointF(v.lx + edge + 60 + 8, 0)).x());
    EXPECT_LT(written.right(), map.toWindow(QPointF(v.lx, 0)).x());

    // Before the wipe starts nothing is written.
    SceneCanvas before = lanternsCanvas(4.1);
    // 4.1 s lies just before the wipe's start at 4.15 s, so the canvas with text and the one
    // without must give equal pictures.
    SceneCanvas beforeBlank = before;
    beforeBlank.title.clear();
    beforeBlank.detail.clear();
    EXPECT_EQ(renderFrame(before, size), renderFrame(beforeBlank, size));
}

TEST(LanternsScene, EmptyMessageStillWritesTheTitle)
{
    // Still mode shows the finished writing, so the time of 0 has no effect here.
    SceneCanvas titleOnly = lanternsCanvas(0, true);
    titleOnly.detail.clear();
    // Both canvases lack the message, which leaves the title as the only difference.
    SceneCanvas nothing = titleOnly;
    nothing.title.clear();
    const QImage a = renderFrame(titleOnly, QSize(1440, 900));
    const QImage b = renderFrame(nothing, QSize(1440, 900));
    const QRect title = differingArea(a, b);
    ASSERT_FALSE(title.isEmpty());
    // Painted over the top of the paper, above where the message would be centred.
    const LanternsFrame v = lanternsFrame(0, true, QSizeF(1440, 900));
    const DesignMap map = designMap(QSizeF(1440, 900), v.zoom);
    // With ly 372 and ls 236 the title has to lie between about 159.6 and 296.5 in design units,
    // before the map applies the zoom.
    EXPECT_GT(title.top(), map.toWindow(QPointF(0, v.ly - 0.9 * v.ls)).y());
    EXPECT_LT(title.bottom(), map.toWindow(QPointF(0, v.ly - 0.32 * v.ls)).y());
}

TEST(LanternsScene, LongMessageStopsAtSixLines)
{
    const QString word = QStringLiteral("lantern ");
    SceneCanvas longer = lanternsCanvas(0, true);
    // 60 words are 480 characters and 120 words are 960. Both are beyond 110 and get the smallest
    // size, so equal pictures mean that both texts were cut at the same place.
    longer.detail = word.repeated(60);
    SceneCanvas longest = longer;
    longest.detail = word.repeated(120);
    SceneCanvas shorter = longer;
    // Six words are 48 characters, which fit a larger size. The picture must differ, which shows
    // that the message is painted at all.
    shorter.detail = word.repeated(6);
    const QImage a = renderFrame(longer, QSize(1440, 900));
    EXPECT_EQ(a, renderFrame(longest, QSize(1440, 900)));
    EXPECT_NE(a, renderFrame(shorter, QSize(1440, 900)));
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

struct Take
{
    double t;
    bool still;
    bool partner;
};

TEST(LanternsDeterminism, FramesInAnyOrderAreTheSame)
{
    // Neighbouring takes switch between still and moving, partner and plain, and go back in time,
    // so anything kept from the previous frame would show.
    const Take takes[] = {
        { 0.4, false, false }, { 2.2, false, true }, { 3.6, false, false },
        { 4.7, false, true },  { 1.0, true, false }, { 5.9, false, false },
    };
    const QSize size(640, 400);
    std::vector<QImage> inOrder;
    for (const Take &take : takes)
        inOrder.push_back(renderFrame(lanternsCanvas(take.t, take.still, take.partner), size));

    std::vector<int> order(std::size(takes));
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed repeats the same orders on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 shuffle(7);
    // The second round shuffles the already shuffled order, so each take is painted again after
    // different neighbours.
    for (int round = 0; round < 2; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (int i : order) {
            SCOPED_TRACE(takes[i].t);
            const Take &take = takes[i];
            EXPECT_EQ(renderFrame(lanternsCanvas(take.t, take.still, take.partner), size),
                      inOrder[size_t(i)]);
        }
    }
}

TEST(LanternsDeterminism, AnotherProcessPaintsTheSameBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char *id;
        double t;
        bool still;
        bool partner;
    };
    const Case cases[] = {
        { "lanterns", 3.7, false, true },
        { "lanterns", 1.0, true, false },
        { "sunshine", 2.5, false, false },
    };
    const QSize size(480, 300);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.t);
        // All cases write to the same path, so each writer run replaces the frame of the one
        // before.
        const QString out = dir.filePath(QStringLiteral("frame"));
        QProcess writer;
        // The arguments are read by position. QString::number keeps six significant digits, which
        // is enough for times such as 3.7; a longer fraction would reach the writer rounded and
        // paint another moment.
        writer.start(df::paths::sceneFrameWriter(),
                     { QString::fromLatin1(c.id),
                       QString::number(c.t),
                       c.still ? QStringLiteral("1") : QStringLiteral("0"),
                       c.partner ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(size.width()),
                       QString::number(size.height()),
                       out });
        // This also fails when the writer could not start or ran out of time. The exit code means
        // something only after the process has finished.
        ASSERT_TRUE(writer.waitForFinished(df::testing::kPatienceMs));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

        SceneCanvas canvas = lanternsCanvas(c.t, c.still, c.partner);
        // Only the id changes, so the sunshine case compares that scene under the same script
        // inputs as the lanterns.
        canvas.id = QString::fromLatin1(c.id);
        const QImage here = renderFrame(canvas, size);
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray there = file.readAll();
        // The file holds the image's raw bytes. The sizes must be equal first, because std::equal
        // takes its length from the file and would otherwise read past the image.
        ASSERT_EQ(there.size(), here.sizeInBytes());
        EXPECT_TRUE(std::equal(
            there.begin(), there.end(), reinterpret_cast<const char *>(here.constBits())));
    }
}

TEST(LanternsSheet, WritesPicturesForALook)
{
    const QSize size(1440, 900);
    for (double t : { 0.5, 2.0, 3.5, 5.4 }) {
        // One fixed decimal keeps the names regular, for example "lanterns-2.0s" and not
        // "lanterns-2s".
        const QString name = QStringLiteral("lanterns-%1s").arg(t, 0, 'f', 1);
        EXPECT_FALSE(writeScreenshot(renderFrame(lanternsCanvas(t), size), name).isEmpty());
    }
    EXPECT_FALSE(
        writeScreenshot(renderFrame(lanternsCanvas(1.0, true), size), "lanterns-still").isEmpty());
    EXPECT_FALSE(writeScreenshot(renderFrame(lanternsCanvas(3.2, false, true), QSize(1280, 800), 2),
                                 "lanterns-partner-3.2s")
                     .isEmpty());
}

} // namespace
} // namespace df::scenes

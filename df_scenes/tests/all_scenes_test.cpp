// All the scenes together: every id of the table and an id outside it, through their length in
// every variant and at very different window sizes, paint cleanly; every scene's still frame
// shows the sender's picture and writes the title.

#include "tests/scene_script.h"

#include <QPainter>
#include <df_scenes/cinema.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

TEST(AllScenes, EveryIdPaintsCleanlyThroughItsLengthAtEverySize)
{
    QList<std::pair<QString, double>> ids;
    for (const SceneEntry &entry : sceneTable())
        ids << std::pair { QString::fromLatin1(entry.id), entry.seconds };
    ids << std::pair { QStringLiteral("sunshine"), 4.0 }; // the still scene
    for (const auto &[id, seconds] : ids) {
        SCOPED_TRACE(id.toStdString());
        QList<double> times;
        for (const double share : { 0.0, 0.25, 0.5, 0.75, 1.0 })
            times << share * seconds;
        expectCleanFrames(id.toLatin1().constData(),
                          times,
                          { { 1920, 1080 }, { 1280, 720 }, { 600, 1600 }, { 1, 1 } });
    }
}

TEST(AllScenes, EveryStillFrameShowsTheSendersPictureAndWritesTheTitle)
{
    const auto images = [](const std::vector<PaintOp> &ops) {
        int count = 0;
        for (const PaintOp &op : ops)
            count += op.kind == PaintOp::Kind::Image;
        return count;
    };
    for (const SceneEntry &entry : sceneTable()) {
        SCOPED_TRACE(entry.id);
        SceneCanvas with = scriptCanvas(entry.id, 1, true);
        // The parade writes on its companions' banner.
        for (int i = 0; i < 4; ++i)
            with.cast << flatAvatar(QColor(60 * i, 120, 200));
        SceneCanvas without = with;
        without.avatar = QImage();
        const std::vector<PaintOp> ops = recordFrame(with);
        EXPECT_GT(images(ops), images(recordFrame(without)));
        bool titled = false;
        for (const PaintOp &op : ops)
            titled = titled || (op.kind == PaintOp::Kind::Text && op.text.contains(with.title));
        if (!titled) {
            // A scene that writes through a layer of its own hands the painter an image: the
            // title then shows as pixels that change with it.
            SceneCanvas untitled = with;
            untitled.title = QString();
            titled = renderFrame(with, QSize(1440, 900)) != renderFrame(untitled, QSize(1440, 900));
        }
        EXPECT_TRUE(titled);
    }
}

// A frame is painted over the image the last one was painted on: every pixel it leaves out is
// covered whole by what it paints next, so two images holding anything at all come out alike.
TEST(AllScenes, AFrameCoversWhateverTheImageHeld)
{
    const auto paintOver = [](const SceneCanvas &scene, QSize size, QRgb held) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(held);
        QPainter painter(&image);
        scene.paint(painter, QSizeF(size));
        painter.end();
        return image;
    };
    for (const SceneEntry &entry : sceneTable()) {
        SCOPED_TRACE(entry.id);
        for (const auto &[share, still] :
             { std::pair { 0.55, false }, std::pair { 0.95, false }, std::pair { 0.5, true } }) {
            const SceneCanvas scene = scriptCanvas(entry.id, share * entry.seconds, still);
            for (const QSize size : { QSize(1920, 1080), QSize(720, 900), QSize(2560, 1080) }) {
                SCOPED_TRACE(size.width());
                EXPECT_EQ(paintOver(scene, size, 0xFFFF00FF), paintOver(scene, size, 0x00000000));
            }
        }
    }
}

TEST(AllScenes, AnEmptyMessageLeavesTheTitleAlone)
{
    const QSize size(1440, 900);
    QtWarnings::seen().clear();
    const QtWarnings warnings;
    for (const SceneEntry &entry : sceneTable()) {
        SCOPED_TRACE(entry.id);
        SceneCanvas titled = scriptCanvas(entry.id, 1, true);
        for (int i = 0; i < 4; ++i)
            titled.cast << flatAvatar(QColor(60 * i, 120, 200));
        titled.detail = QString();
        SceneCanvas bare = titled;
        bare.title = QString();
        SceneCanvas full = titled;
        full.detail = QStringLiteral("For you, tonight");
        const QImage titleOnly = renderFrame(titled, size);
        EXPECT_NE(titleOnly, renderFrame(bare, size)); // the title still shows
        EXPECT_NE(titleOnly, renderFrame(full, size)); // and no message with it
    }
    EXPECT_EQ(QtWarnings::seen(), QStringList());
}

} // namespace
} // namespace df::scenes

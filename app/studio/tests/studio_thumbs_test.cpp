// The thumbnails of the designer and the animal picker: where a focus lands in a box, when a
// thumbnail draws its character again, the check mark on light and dark swatches, and the
// widths at which the studio's and the designer's panels stand side by side.

#include "studio/avatar_studio.h"
#include "studio/character_designer.h"
#include "studio/character_thumb.h"

#include <QFile>
#include <df_build/paths.h>
#include <df_core/clock.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/wardrobe.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/testing/recording_paint_device.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::PaintOp;
using testing::RecordingPaintDevice;

// Paints one thumbnail on a recording device of the box's size and returns what was drawn. The
// painter is ended before the operations are read, so the recording is finished by then.
std::vector<PaintOp> thumbOps(const CharacterLook &look, ThumbFocus focus, QSize box)
{
    RecordingPaintDevice device(box);
    QPainter canvas(&device);
    ThumbPainter(look, focus).paint(canvas, QSizeF(box));
    canvas.end();
    return device.ops();
}

// Compares the six affine entries and leaves out the projective ones. The tolerance is there
// because scales such as 0.4 have no exact binary form, and the products of two transforms round
// differently from a literal.
bool sameTransform(const QTransform &a, const QTransform &b)
{
    const double e = 1e-6;
    return std::abs(a.m11() - b.m11()) < e && std::abs(a.m12() - b.m12()) < e
        && std::abs(a.m21() - b.m21()) < e && std::abs(a.m22() - b.m22()) < e
        && std::abs(a.dx() - b.dx()) < e && std::abs(a.dy() - b.dy()) < e;
}

// Holds each operation of the thumbnail to the same operation of the whole character, drawn at 400
// × 460 and then moved by the expected transform. The scale is the smaller of 200 / 240 and 100 /
// 250.
TEST(CharacterThumb, HeadInABoxTwiceAsWideAsHighTakesTheHeightsScaleCentred)
{
    const CharacterLook look(QStringLiteral("human-2"));
    // The head's 240 × 250 into 200 × 100: the height gives 0.4; 96 wide, so 52 spare on each
    // side less the 80 × 0.4 the rectangle starts in; 24 × 0.4 above.
    const QTransform expected(0.4, 0, 0, 0.4, 20, -9.6);
    const std::vector<PaintOp> thumb = thumbOps(look, ThumbFocus::head, QSize(200, 100));

    RecordingPaintDevice whole;
    {
        QPainter canvas(&whole);
        motion::DrawOptions options;
        options.reduced = true;
        motion::CharacterRenderer::draw(canvas, QSizeF(400, 460), look, options);
    }
    // Two empty recordings would have equal sizes and leave the loop with nothing to compare, so
    // the test would pass without a drawing.
    ASSERT_FALSE(thumb.empty());
    // The loop uses one index for both recordings, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(thumb.size(), whole.ops().size());
    for (size_t i = 0; i < thumb.size(); ++i) {
        // QTransform multiplies from left to right: a point first goes through the character's own
        // transform, then through the one that fits the focus into the box.
        EXPECT_TRUE(sameTransform(thumb[i].transform, whole.ops()[i].transform * expected))
            << "operation " << i;
        // The thumbnail has as many operations as the whole character, so the parts outside the
        // focus are drawn too. The clip is what keeps them inside the box.
        ASSERT_TRUE(thumb[i].clipped) << "operation " << i;
        EXPECT_EQ(thumb[i].clip.boundingRect(), QRectF(0, 0, 200, 100)) << "operation " << i;
    }
}

// Checks the other two focuses by their first and last operations only. The offsets hold the
// rectangles' corners at half size: feet start at 110, 340 (55 and 170 halved), the full figure at
// 60, 20 (30 and 10).
TEST(CharacterThumb, FeetAndFullFocusFitTheirRectangles)
{
    const CharacterLook look(QStringLiteral("human-0"));
    const struct
    {
        ThumbFocus focus;
        QSize box;
        QTransform expected;
    } cases[] = {
        // 180 × 85 into 90 × 85: the width gives 0.5, 42.5 high, centred 21.25 down.
        { ThumbFocus::feet, { 90, 85 }, QTransform(0.5, 0, 0, 0.5, -55, 21.25 - 170) },
        // 280 × 410 into 140 × 410: 0.5, 205 high, 102.5 down.
        { ThumbFocus::full, { 140, 410 }, QTransform(0.5, 0, 0, 0.5, -30, 102.5 - 10) },
    };
    RecordingPaintDevice whole;
    {
        QPainter canvas(&whole);
        motion::DrawOptions options;
        options.reduced = true;
        motion::CharacterRenderer::draw(canvas, QSizeF(400, 460), look, options);
    }
    for (const auto &c : cases) {
        const std::vector<PaintOp> ops = thumbOps(look, c.focus, c.box);
        ASSERT_EQ(ops.size(), whole.ops().size());
        EXPECT_TRUE(
            sameTransform(ops.front().transform, whole.ops().front().transform * c.expected));
        EXPECT_TRUE(sameTransform(ops.back().transform, whole.ops().back().transform * c.expected));
    }
}

// Each case differs from the old painter in one respect, so a failure names the comparison that
// broke. The case with another id takes over the base's traits, as otherwise the traits could
// differ as well.
TEST(CharacterThumb, RepaintsOnlyWhenWhatItShowsChanged)
{
    const CharacterLook base(QStringLiteral("human-1"), 2);
    const ThumbPainter old(base, ThumbFocus::head);
    const struct
    {
        const char *what;
        ThumbPainter next;
        bool repaint;
    } cases[] = {
        { "an equal look",
          ThumbPainter(CharacterLook(QStringLiteral("human-1"), 2), ThumbFocus::head),
          false },
        { "another focus", ThumbPainter(base, ThumbFocus::full), true },
        { "another id, same traits",
          ThumbPainter(CharacterLook(QStringLiteral("human-4"), 2, base.traits()),
                       ThumbFocus::head),
          true },
        { "another style",
          ThumbPainter(CharacterLook(QStringLiteral("human-1"), 3), ThumbFocus::head),
          true },
        { "another trait value",
          ThumbPainter(base.withTrait(QStringLiteral("hairStyle"), QStringLiteral("Afro")),
                       ThumbFocus::head),
          true },
        { "one trait more",
          ThumbPainter(base.withTrait(QStringLiteral("mood"), QStringLiteral("happy")),
                       ThumbFocus::head),
          true },
    };
    // The new painter is the one asked, with the old one as its argument.
    for (const auto &c : cases)
        EXPECT_EQ(c.next.shouldRepaint(old), c.repaint) << c.what;
}

// Counts real drawings through renders(): two grabs share one image, and only a look with other
// content adds a second.
TEST(CharacterThumb, KeepsItsImageUntilTheLookChanges)
{
    CharacterThumb thumb(CharacterLook(QStringLiteral("human-1")), ThumbFocus::head);
    thumb.resize(76, 80);
    thumb.grab();
    thumb.grab();
    EXPECT_EQ(thumb.renders(), 1);
    // This look is built afresh, so the image can only be kept if looks are compared by value.
    thumb.setThumb(CharacterLook(QStringLiteral("human-1")), ThumbFocus::head);
    thumb.grab();
    EXPECT_EQ(thumb.renders(), 1) << "an equal look";
    thumb.setThumb(CharacterLook(QStringLiteral("human-1")).withTrait("hairColor", "Red"),
                   ThumbFocus::head);
    thumb.grab();
    EXPECT_EQ(thumb.renders(), 2);
}

// The render counts of the open tab's thumbnails, by trait, and of the presets.
struct DesignerRenders
{
    // One count for each tile, in the order of tilesOf(). A trait without tiles gets no entry at
    // all, and at() then throws for it.
    std::map<QString, std::vector<int>> byTrait;
    std::vector<int> presets;
    // Lets a test compare all the counts in one expectation, so a tile that was drawn without need
    // shows up wherever it is.
    bool operator==(const DesignerRenders &) const = default;
};

DesignerRenders rendersOf(const CharacterDesigner &designer, const QStringList &keys)
{
    DesignerRenders out;
    for (const QString &key : keys)
        for (ThumbTile *tile : designer.tilesOf(key))
            out.byTrait[key].push_back(tile->thumb()->renders());
    for (ThumbTile *tile : designer.presetTiles())
        out.presets.push_back(tile->thumb()->renders());
    return out;
}

// Takes its argument by value, so the counts the caller measured before stay as they were.
std::vector<int> plusOne(std::vector<int> counts)
{
    for (int &count : counts)
        ++count;
    return counts;
}

// A tile shows the current look with its own value put in. Choosing a headwear therefore changes
// what the glasses tiles show, but not a headwear tile, whose own value replaces the choice.
TEST(CharacterThumb, AChoiceRepaintsOtherTraitsTilesOnly)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    CharacterDesigner designer(
        CharacterLook(QStringLiteral("human-1")),
        [](CharacterLook) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        true,
        frames);
    designer.resize(1100, 1400);
    designer.openTab(4); // Extras: glasses, headwear, earrings, neckwear, all thumbnails
    const QStringList keys = { "eyewear", "headwear", "earrings", "neckwear" };
    designer.grab();
    // The counts after the first painting are the baseline for both later comparisons.
    const DesignerRenders before = rendersOf(designer, keys);
    // Makes sure that there are tiles to count; the next line does the same for six presets, each
    // drawn once so far.
    ASSERT_EQ(before.byTrait.at("headwear").size(), 10u);
    ASSERT_EQ(before.presets, std::vector<int>(6, 1));

    designer.grab();
    EXPECT_EQ(rendersOf(designer, keys), before) << "painting again draws nothing anew";

    designer._choose("headwear", "Beanie");
    designer.grab();
    DesignerRenders expected = before;
    // Only these three traits are raised, a count of 1 becoming 2. Headwear and the presets keep
    // the baseline, so the comparison also fails if one of them is drawn again.
    for (const char *key : { "eyewear", "earrings", "neckwear" })
        expected.byTrait[QString::fromLatin1(key)]
            = plusOne(before.byTrait.at(QString::fromLatin1(key)));
    EXPECT_EQ(rendersOf(designer, keys), expected)
        << "the headwear tiles each show their own headwear; the presets their own looks";
}

// Reads the colours from the recorded pens. It relies on the order of painting: the ring comes
// first and the check mark last.
TEST(Swatch, CheckMarkIsDarkOnLightColoursAndWhiteOnDark)
{
    const struct
    {
        const char *trait;
        const char *value;
        QColor check;
    } cases[] = {
        { "topColor", "Cream", QColor(0xFF463C48) },
        { "skinTone", "Very fair", QColor(0xFF463C48) },
        { "topColor", "Navy", QColor(Qt::white) },
    };
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    for (const auto &c : cases) {
        const std::optional<QColor> colour
            = motion::Wardrobe::swatch(QString::fromLatin1(c.trait), QString::fromLatin1(c.value));
        // The colour is dereferenced on the next line, so a value without a swatch must end the
        // test here.
        ASSERT_TRUE(colour) << c.value;
        Swatch swatch(*colour, QString::fromLatin1(c.value), frames, nullptr);
        swatch.setSelected(true);
        RecordingPaintDevice device(QSize(Swatch::kSide, Swatch::kSide));
        {
            QPainter canvas(&device);
            swatch.paint(canvas);
        }
        ASSERT_FALSE(device.ops().empty());
        const PaintOp &mark = device.ops().back();
        // The mark is a stroked line and not a filled shape, which is why its colour is looked for
        // in the pen.
        EXPECT_FALSE(mark.fills()) << c.value;
        EXPECT_EQ(mark.pen.color(), c.check) << c.value;
        // QColor::rgb() reports full opacity on both sides, so this holds the ring's hue and
        // leaves its alpha open.
        EXPECT_EQ(device.ops().front().pen.color().rgb(), QColor(0xFF79618A).rgb())
            << "the ring of a chosen swatch";

        swatch.setSelected(false);
        RecordingPaintDevice plain(QSize(Swatch::kSide, Swatch::kSide));
        {
            QPainter canvas(&plain);
            swatch.paint(canvas);
        }
        // Exactly one operation fewer: if the ring went away together with the mark, the
        // difference would be two.
        EXPECT_EQ(plain.ops().size(), device.ops().size() - 1) << "no check mark";
    }
}

// Drives the animation with a fake clock, so the test needs no real waiting and sees the same
// moments in each run.
TEST(ThumbTile, ChangesItsMarkOver150MsOnTheFrameClockAndThenStops)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    auto *thumb = new CharacterThumb(CharacterLook(QStringLiteral("fox")), ThumbFocus::full);
    ThumbTile tile(QSize(76, 96), thumb, QStringLiteral("Little fox"), frames, nullptr, {});
    tile.setSelected(true);
    EXPECT_EQ(tile.chosenShare(), 1) << "a tile not on screen jumps";
    // Done while the tile is still hidden, so it jumps back and the choice after show() starts
    // from an unchosen tile.
    tile.setSelected(false);
    tile.show();
    tile.setSelected(true);
    EXPECT_EQ(frames.runningTickers(), 1);
    clock.advance(Millis(75));
    // 75 ms is half of the 150. The wide range from 0.2 to 0.8 leaves the easing curve free.
    EXPECT_GT(tile.chosenShare(), 0.2);
    EXPECT_LT(tile.chosenShare(), 0.8);
    // Brings the total to 175 ms, past the end of the change.
    clock.advance(Millis(100));
    EXPECT_EQ(tile.chosenShare(), 1);
    EXPECT_EQ(frames.runningTickers(), 0) << "nothing ticks once the change is done";
    tile.setSelected(true);
    EXPECT_EQ(frames.runningTickers(), 0) << "no change, no animation";
}

// The limits themselves still stack the panels: 760 does and 761 does not, and likewise 820 and
// 821 for the designer.
TEST(StudioLayout, SideBySideOnlyAboveTheirWidths)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    QFile spec(paths::avatarSpecAsset());
    ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
    AvatarStudio studio(
        spec.readAll(),
        [](AvatarStudio::Pictures) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        },
        QImage(),
        frames);
    CharacterDesigner designer(
        CharacterLook(QStringLiteral("human-1")),
        [](CharacterLook) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        true,
        frames);
    // Qt holds back the resize events of hidden widgets, so both views are shown before their
    // widths are changed.
    studio.show();
    designer.show();
    // The same two views go through the cases in turn, so the last one also checks that the
    // designer returns to side by side after being narrow.
    const struct
    {
        QWidget *view;
        int width;
        bool sideBySide;
    } cases[] = {
        { &studio, 761, true },   { &studio, 760, false },   { &studio, 500, false },
        { &designer, 821, true }, { &designer, 820, false }, { &designer, 1200, true },
    };
    for (const auto &c : cases) {
        c.view->resize(c.width, 900);
        testing::settle();
        // QWidget has no sideBySide(), so the pointer tells which of the two views to ask.
        const bool side = c.view == &studio ? studio.sideBySide() : designer.sideBySide();
        EXPECT_EQ(side, c.sideBySide) << c.width;
    }
}

} // namespace
} // namespace df

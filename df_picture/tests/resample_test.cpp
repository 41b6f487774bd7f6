// Our own resampling and colour reduction at hand-computed points.

#include "picture_fixtures.h"

#include <df_picture/neural_quantizer.h>
#include <df_picture/resample.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

// Checks cubicResize, areaAverage and quantizeColours on small synthetic pictures whose right
// answers can be worked out by hand. The one-pixel-high strips built here turn resampling into a
// one-dimensional sum, so an expected value is just weights times source pixels. The quantizer
// tests use bars, a hue ramp and a flat fill instead, and compare within tolerances because a
// reduced palette need not hit a colour exactly.
QImage row(std::initializer_list<QColor> colours)
{
    QImage image(int(colours.size()), 1, QImage::Format_RGBA8888);
    int x = 0;
    for (const QColor &colour : colours)
        image.setPixelColor(x++, 0, colour);
    return image;
}

TEST(Resample, CubicAtHandComputedPoints)
{
    // Doubling [0, 0, 255, 255]: result x samples source (x + 0.5) / 2 − 0.5. Keys' kernel
    // (a = −0.5) gives W(0.25) = 0.8671875, W(0.75) = 0.2265625, W(1.25) = −0.0703125,
    // W(1.75) = −0.0234375.
    const QImage doubled
        = cubicResize(row({ Qt::black, Qt::black, Qt::white, Qt::white }), { 8, 1 });
    ASSERT_EQ(doubled.size(), QSize(8, 1));
    const int expected[] = {
        0,   0,
        0, // 0.75: −0.0703125 · 255, clamped
        52, // 1.25: (0.2265625 − 0.0234375) · 255 = 51.8
        203, // 1.75: (0.8671875 − 0.0703125) · 255 = 203.2
        255, // 2.25: 1.0703125 · 255, clamped
        255, 255,
    };
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(doubled.pixelColor(x, 0).red(), expected[x]) << x;
        // The four weights sum to 1 (0.8671875 + 0.2265625 − 0.0703125 − 0.0234375), so an opaque
        // source must stay fully opaque.
        EXPECT_EQ(doubled.pixelColor(x, 0).alpha(), 255) << x;
    }
}

TEST(Resample, CubicShrinkCountsEverySourcePixel)
{
    // A one-pixel line in 40 shrunk tenfold still shows: a plain four-tap kernel would
    // sample around it and miss it.
    QImage image(40, 1, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    image.setPixelColor(15, 0, Qt::white);
    const QImage small = cubicResize(image, { 4, 1 });
    // Result pixel 1 covers source pixels 10 to 19, and the line is at 15. An even share of one
    // white pixel in ten would be 25.5, so a bound of 10 leaves room for uneven kernel weights.
    EXPECT_GT(small.pixelColor(1, 0).red(), 10);
    EXPECT_EQ(cubicResize(QImage(image).convertToFormat(QImage::Format_RGBA8888), { 40, 1 }), image)
        << "the same size copies";
}

TEST(Resample, AreaAverageIsTheMeanOfTheCoveredArea)
{
    // 3 → 2: result pixel 0 covers source 0 and half of 1; pixel 1 the other half and 2.
    const QImage three = row({ QColor(0, 0, 0), QColor(90, 90, 90), QColor(180, 180, 180) });
    const QImage two = areaAverage(three, { 2, 1 });
    EXPECT_EQ(two.pixelColor(0, 0).red(), 30); // (0 + 45) / 1.5
    EXPECT_EQ(two.pixelColor(1, 0).red(), 150); // (45 + 180) / 1.5

    // Shrinking by a single pixel each way makes result pixels straddle source pixels with
    // fractional shares. A flat colour must still come back exactly, right up to the last corner,
    // where the covered area ends on the picture's edge.
    const QImage flat = picture({ 1601, 1200 }, QColor(12, 200, 99), {});
    const QImage shrunk = areaAverage(flat, { 1600, 1199 });
    ASSERT_EQ(shrunk.size(), QSize(1600, 1199));
    EXPECT_EQ(shrunk.pixelColor(0, 0), QColor(12, 200, 99));
    EXPECT_EQ(shrunk.pixelColor(1599, 1198), QColor(12, 200, 99));
}

TEST(Resample, TransparentColoursDoNotTint)
{
    // Colour has to be weighted by alpha: red gives 255 · 255 and blue 255 · 0, so the mix is pure
    // red at alpha 127.5, rounded to 128. Averaging the channels alone would give about 128 of
    // both red and blue.
    const QImage pair = row({ QColor(255, 0, 0, 255), QColor(0, 0, 255, 0) });
    for (const QImage &one : { areaAverage(pair, { 1, 1 }), cubicResize(pair, { 1, 1 }) }) {
        const QColor mixed = one.pixelColor(0, 0);
        EXPECT_EQ(mixed.red(), 255);
        EXPECT_EQ(mixed.blue(), 0);
        EXPECT_EQ(mixed.alpha(), 128);
    }
}

TEST(NeuralQuantizer, FindsTheFewColoursOfAPictureAndKeepsTransparency)
{
    const QColor colours[] = {
        QColor(200, 30, 30), QColor(20, 160, 60), QColor(250, 240, 60), QColor(40, 40, 200, 128)
    };
    QList<Fill> fills;
    // The bars fill x 0 to 199 and leave 200 to 249 transparent, which the probe at x = 220 reads.
    for (int i = 0; i < 4; ++i)
        fills.append({ QRect(i * 50, 0, 50, 100), colours[i] });
    const QImage image = picture({ 250, 100 }, QColor(0, 0, 0, 0), fills);
    const QImage indexed = quantizeColours(image, 16);
    // Checked first because an image without a colour table reports a colorCount of 0, which would
    // meet the limit below without proving anything.
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_LE(indexed.colorCount(), 16);
    for (int i = 0; i < 4; ++i) {
        const QColor got = indexed.pixelColor(i * 50 + 25, 50);
        EXPECT_NEAR(got.red(), colours[i].red(), 3) << i;
        EXPECT_NEAR(got.green(), colours[i].green(), 3) << i;
        EXPECT_NEAR(got.blue(), colours[i].blue(), 3) << i;
        EXPECT_NEAR(got.alpha(), colours[i].alpha(), 3) << i;
    }
    EXPECT_EQ(indexed.pixelColor(220, 50).alpha(), 0);
}

TEST(NeuralQuantizer, ManyColoursComeDownToTheLimitWithoutDithering)
{
    // Hue runs from 0 to 359 across and brightness from 90 to 216 down, which gives far more than
    // 192 colours.
    QImage ramp(512, 64, QImage::Format_RGBA8888);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 512; ++x)
            ramp.setPixelColor(x, y, QColor::fromHsv(x * 359 / 511, 220, 90 + y * 2));
    }
    const QImage indexed = quantizeColours(ramp, 192);
    EXPECT_LE(indexed.colorCount(), 192);
    // No dithering: a column of one colour keeps one index down a flat stretch.
    QImage flat(300, 300, QImage::Format_RGBA8888);
    flat.fill(QColor(123, 77, 201));
    const QImage one = quantizeColours(flat, 192);
    // The odd steps land on both even and odd rows and columns, so an alternating dither pattern
    // would show up as a differing index.
    for (int y = 0; y < 300; y += 37) {
        for (int x = 0; x < 300; x += 41)
            EXPECT_EQ(one.pixelIndex(x, y), one.pixelIndex(0, 0));
    }
    EXPECT_NEAR(one.pixelColor(0, 0).red(), 123, 2);
    double error = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 512; ++x) {
            const QColor a = ramp.pixelColor(x, y);
            const QColor b = indexed.pixelColor(x, y);
            error += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                + std::abs(a.blue() - b.blue());
        }
    }
    EXPECT_LT(error / (512 * 64 * 3), 6.0) << "mean error per channel";
}

} // namespace
} // namespace df::testing

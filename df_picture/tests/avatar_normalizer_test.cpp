// The avatar normaliser on generated pictures: refusals with their exact problems, where the
// character lands, the background it loses and keeps, the size limit and the worker thread.

#include "picture_fixtures.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <df_picture/avatar_normalizer.h>
#include <df_picture/resample.h>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

const QColor kInk(40, 30, 50);
const QColor kWhite(255, 255, 255);

// A layout with round numbers: a 400 px square, the character 300 px high (0.75) standing on
// row 360 (0.9), at most 320 px wide (padding 0.1).
QByteArray specJson(int maxBytes = 1024 * 1024)
{
    // The minimum of 64 bytes is what separates the 63-byte and 64-byte cases below; only the
    // upper limit varies between tests.
    return QStringLiteral(R"({"image": {"size": 400, "maxBytes": %1, "minBytes": 64},
        "layout": {"characterHeightFraction": 0.75, "baselineFraction": 0.9,
                   "paddingFraction": 0.1},
        "poses": [{"id": "main", "label": "Main", "required": true, "hint": "standing"}],
        "styles": [{"id": "sticker", "label": "Sticker", "prompt": "a sticker"}]})")
        .arg(maxBytes)
        .toUtf8();
}

// Runs the normaliser directly on the calling thread, with a specification parsed afresh for each
// call.
AvatarResult normalized(const QByteArray &bytes, int maxBytes = 1024 * 1024)
{
    return AvatarNormalizer(AvatarSpec::fromJson(specJson(maxBytes))).normalize(bytes);
}

QImage decoded(const AvatarResult &result)
{
    // Throwing ends the test with the user's message in its output, instead of reading an empty
    // optional.
    if (!result.main)
        throw std::runtime_error("no picture: " + result.message().toStdString());
    // One common pixel format lets full-colour and palette results be compared pixel by pixel.
    return QImage::fromData(*result.main, "png").convertToFormat(QImage::Format_RGBA8888);
}

// The rows and columns holding any pixel with alpha above `alpha`.
QRect opaqueRect(const QImage &image, int alpha = 24)
{
    // The box starts out null, and stays so if no pixel passes. The comparison is strict, so alpha
    // 24 itself does not count.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > alpha)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// An ink figure 200 wide and 600 high with an enclosed white eye, on white.
QImage figureOnWhite()
{
    // The eye lies at least 60 px inside the ink on every side, so no path of white leads to it
    // from the border.
    return picture({ 1000, 1000 },
                   kWhite,
                   { { QRect(400, 200, 200, 600), kInk }, { QRect(460, 260, 80, 80), kWhite } });
}

// Each limit is tried on both sides, so an off-by-one in a comparison shows up as a wrong problem.
TEST(AvatarNormalizer, RefusesBadInputWithItsProblem)
{
    const QImage flat = figureOnWhite();
    QByteArray padded = encoded(flat, "png");
    // This fills the file to exactly 20 MiB, the largest size still accepted; the table adds one
    // more byte for the refusal.
    padded.append(QByteArray(20'971'520 - padded.size(), '\0')); // after the end chunk
    QByteArray truncatedJpeg = encoded(noise({ 600, 600 }), "jpeg", 90);
    // Half of the file keeps the header with a valid size, so only the pixel data gives the damage
    // away. Noise compresses badly, which makes sure that much of that data is lost.
    truncatedJpeg.chop(truncatedJpeg.size() / 2);
    QByteArray truncatedPng = encoded(noise({ 600, 600 }), "png");
    truncatedPng.chop(truncatedPng.size() / 2);
    QList<PngChunk> chunks = pngChunks(encoded(flat, "png"));
    for (PngChunk &chunk : chunks) {
        // The header chunk still declares 1000 x 1000; only the compressed pixels are replaced, at
        // the same length.
        if (chunk.type == "IDAT")
            chunk.data.fill('x');
    }

    // An empty expected value means the picture must be accepted.
    const struct
    {
        const char *what;
        QByteArray bytes;
        std::optional<AvatarProblem> expected;
    } cases[] = {
        { "63 bytes", QByteArray(63, 'x'), AvatarProblem::tooSmallFile },
        { "64 bytes of junk", QByteArray(64, 'x'), AvatarProblem::notAnImage },
        { "20,971,520 bytes", padded, std::nullopt },
        { "20,971,521 bytes", padded + '\0', AvatarProblem::tooBigFile },
        { "255 x 4000", encoded(picture({ 255, 4000 }, kInk, {}), "png"), AvatarProblem::tooTiny },
        { "4000 x 255", encoded(picture({ 4000, 255 }, kInk, {}), "png"), AvatarProblem::tooTiny },
        { "256 x 256",
          encoded(picture({ 256, 256 }, kWhite, { { QRect(100, 50, 50, 150), kInk } }), "png"),
          std::nullopt },
        { "GIF", gifFile({ 600, 600 }), AvatarProblem::notAnImage },
        { "BMP", encoded(flat, "bmp"), AvatarProblem::notAnImage },
        { "TIFF", encoded(flat, "tiff"), AvatarProblem::notAnImage },
        { "WebP", encoded(flat, "webp"), std::nullopt },
        { "JPEG", encoded(flat, "jpeg"), std::nullopt },
        { "truncated PNG", truncatedPng, AvatarProblem::notAnImage },
        { "truncated JPEG", truncatedJpeg, AvatarProblem::notAnImage },
        { "corrupt image data", joinPng(chunks), AvatarProblem::notAnImage },
        { "a PNG declaring 40000 x 40000",
          pngFile({ 40000, 40000 }, QByteArray(1000, '\0')),
          AvatarProblem::tooManyPixels },
    };
    for (const auto &c : cases) {
        const AvatarResult result = normalized(c.bytes);
        EXPECT_EQ(result.problem, c.expected) << c.what;
        // A result holds either a picture or a problem, never both and never neither.
        EXPECT_EQ(result.main.has_value(), !c.expected) << c.what;
    }
}

// Resident memory at its peak since the last reset, in kB.
qint64 peakResidentKiB()
{
    // Linux reports the peak in a line such as "VmHWM: 1234 kB". The six characters of the label
    // are cut off and the first word of the rest is the number. Where the file or the line does
    // not exist the result is -1, which callers take as not measurable.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

TEST(AvatarNormalizer, HugeDeclaredPictureIsRefusedBeforeDecoding)
{
    // A few hundred bytes claiming 40000 x 40000 (6.4 GB decoded).
    const QByteArray bomb = pngFile({ 40000, 40000 }, QByteArray(40001 * 4, '\0'));
    // The zeros compress to almost nothing; this makes sure the input's own size cannot disturb
    // the memory measurement.
    ASSERT_LT(bomb.size(), 2000);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 here resets the peak to the current resident size. Without the reset, an
    // earlier test's higher peak would hide any growth in this one.
    const bool peakReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    const qint64 before = peakResidentKiB();

    const AvatarResult result = normalized(bomb);
    EXPECT_EQ(result.problem, AvatarProblem::tooManyPixels);
    EXPECT_EQ(result.message(),
              "That picture has too many pixels. Please choose one at most 10,000 pixels wide and "
              "high, and 32 megapixels in all.");
    // The refusal is checked on every system, the memory only where the peak could be reset and
    // read.
    if (peakReset && before > 0) {
        // Both readings are in kB, so the allowance is 50 MiB, far below what the decoded picture
        // would take.
        EXPECT_LT(peakResidentKiB() - before, 50 * 1024) << "peak resident memory grew";
    }
}

// The texts are compared whole, so changing the wording means changing this table too. Two
// problems share one message on purpose of the table: a file that is too short and one that is no
// picture read the same to the user.
TEST(AvatarNormalizer, ProblemsSpeakToTheUser)
{
    const struct
    {
        AvatarProblem problem;
        const char *message;
    } cases[] = {
        { AvatarProblem::tooSmallFile,
          "That does not look like a picture. Please choose a PNG, JPG or WebP file." },
        { AvatarProblem::notAnImage,
          "That does not look like a picture. Please choose a PNG, JPG or WebP file." },
        { AvatarProblem::tooBigFile, "That file is too large. Please choose one under 20 MB." },
        { AvatarProblem::tooTiny,
          "That picture is too small. Please use one at least 256 pixels wide." },
        { AvatarProblem::empty,
          "We could not find a character in that picture. Try one with a "
          "plain or transparent background." },
        { AvatarProblem::cropped,
          "The character touches the edge of the picture. Ask the AI for "
          "the full body with space around it." },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AvatarResult({ std::nullopt, c.problem }).message(), c.message);
    // A result with a picture and no problem has nothing to say.
    EXPECT_EQ(AvatarResult({ QByteArray("png"), std::nullopt }).message(), "");
}

// Checks placement and background removal together: the white around the figure must go while the
// same white inside it stays.
TEST(AvatarNormalizer, FigureOnWhiteStandsOnTheBaselineAndKeepsItsEnclosedEye)
{
    const AvatarResult result = normalized(encoded(figureOnWhite(), "png"));
    const QImage out = decoded(result);
    ASSERT_EQ(out.size(), QSize(400, 400));
    // Scaled by 300 / 600: 100 x 300, centred at x 150, its lowest row on row 359.
    EXPECT_EQ(opaqueRect(out), QRect(150, 60, 100, 300));
    // The eye spans x 460 to 540 and y 260 to 340 in the source. Halved and moved with the figure
    // it covers x 180 to 220 and y 90 to 130, so this point is its centre.
    EXPECT_EQ(out.pixelColor(200, 110), kWhite) << "the eye stays white and opaque";
    EXPECT_EQ(out.pixelColor(160, 300), kInk);
    // One point beside the figure, one below the baseline and one near the corner.
    for (const QPoint outside : { QPoint(100, 200), QPoint(200, 370), QPoint(5, 5) })
        EXPECT_EQ(out.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
    // Leaves the picture in the working directory to be looked at; if it cannot be written, the
    // test still passes.
    QFile look(QDir::current().filePath(QStringLiteral("avatar_figure_on_white.png")));
    if (look.open(QIODevice::WriteOnly))
        look.write(*result.main);
}

// A character drawn with soft edges on white, saved as a JPEG the way image tools give them.
QImage drawnCharacter()
{
    QImage image(1200, 1500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path and so adds 7 px outside it: the figure runs from 293 to
    // 1307, 1014 px in all.
    painter.setPen(QPen(kInk, 14));
    QLinearGradient fur(0, 300, 0, 1300);
    fur.setColorAt(0, QColor(245, 160, 80));
    fur.setColorAt(1, QColor(200, 90, 40));
    painter.setBrush(fur);
    painter.drawEllipse(QRectF(400, 700, 400, 600)); // body: 693 to 1307 with the outline
    painter.drawEllipse(QRectF(350, 300, 500, 450)); // head: from 293
    painter.setBrush(Qt::white);
    // The eyes are as white as the background, with only the head's fill and outline between them.
    painter.drawEllipse(QRectF(460, 430, 110, 130)); // eyes, enclosed by the head
    painter.drawEllipse(QRectF(630, 430, 110, 130));
    painter.setBrush(kInk);
    painter.drawEllipse(QRectF(500, 480, 40, 50));
    painter.drawEllipse(QRectF(670, 480, 40, 50));
    return image;
}

TEST(AvatarNormalizer, DrawnCharacterFromAJpegStandsOnTheBaseline)
{
    const AvatarResult result = normalized(encoded(drawnCharacter(), "jpeg", 90));
    const QImage out = decoded(result);
    const QRect box = opaqueRect(out);
    // The baseline is exact, while height and centre may be off by one, because soft edges and
    // JPEG noise move the outermost visible pixel.
    EXPECT_EQ(box.bottom(), 359);
    EXPECT_NEAR(box.height(), 300, 1);
    EXPECT_NEAR(box.center().x(), 200, 1);
    // The eye whites (scaled by about 300 / 1014 and moved with the head) stay white.
    const double factor = 300.0 / 1014;
    // The source point (515, 450) is in the left eye, above the pupil that starts at 480. Relative
    // to the figure's centre x 600 and top 293 it lands at about (175, 106).
    const QPoint eye(qRound(200 + (515 - 600) * factor), qRound(60 + (450 - 293) * factor));
    const QColor white = out.pixelColor(eye);
    EXPECT_EQ(white.alpha(), 255);
    // An average above 235 per channel leaves room for JPEG noise and scaling, but not for ink or
    // fur colour.
    EXPECT_GT(white.red() + white.green() + white.blue(), 3 * 235);
    for (const QPoint corner : { QPoint(0, 0), QPoint(399, 0), QPoint(0, 399), QPoint(399, 399) })
        EXPECT_EQ(out.pixelColor(corner).alpha(), 0);
    QFile look(QDir::current().filePath(QStringLiteral("avatar_drawn_character.png")));
    if (look.open(QIODevice::WriteOnly))
        look.write(*result.main);
}

// Scaling to the full height would take a factor of 300 / 200 = 1.5 and make the figure 1200 px
// wide, so here the width limit decides.
TEST(AvatarNormalizer, WideFigureObeysTheWidthAndStillStandsOnTheBaseline)
{
    const QImage wide = picture({ 1200, 900 }, kWhite, { { QRect(200, 400, 800, 200), kInk } });
    const QImage out = decoded(normalized(encoded(wide, "png")));
    // 320 / 800 = 0.4: 320 x 80, from x 40, on row 359; shorter than the 300 px target.
    EXPECT_EQ(opaqueRect(out), QRect(40, 280, 320, 80));
}

// The longer side is capped at 1600 and the other follows in proportion: 1200 * 1600 / 1601 is
// 1199.25, giving 1199. A picture of exactly 1600 keeps its size, and 10000 x 300 still leaves 48
// rows.
TEST(AvatarNormalizer, LongPicturesAreShrunkToTheWorkingSide)
{
    const struct
    {
        QSize in;
        QSize out;
    } cases[] = {
        { { 1601, 1200 }, { 1600, 1199 } }, { { 1200, 1601 }, { 1199, 1600 } },
        { { 1600, 1600 }, { 1600, 1600 } }, { { 3200, 1000 }, { 1600, 500 } },
        { { 4000, 3000 }, { 1600, 1200 } }, { { 10000, 300 }, { 1600, 48 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AvatarNormalizer::_workingSize(c.in), c.out)
            << c.in.width() << "x" << c.in.height();

    // A 1601 x 1200 picture goes through whole: the figure lands as from a smaller copy.
    const QImage big = picture({ 1601, 1200 }, kWhite, { { QRect(700, 200, 200, 800), kInk } });
    // The figure's final height comes from the layout, so the extra shrinking step must not change
    // it.
    EXPECT_EQ(opaqueRect(decoded(normalized(encoded(big, "png")))).height(), 300);
}

TEST(AvatarNormalizer, TransparentBorderIsLeftAsItIs)
{
    // A white figure on transparent pixels whose colour is white too: were the background
    // removed, the fill would run through the transparency into the figure.
    const QImage clear = picture({ 600, 600 },
                                 QColor(255, 255, 255, 0),
                                 { { QRect(200, 100, 200, 400), kWhite },
                                   { QRect(250, 150, 100, 100), QColor(255, 255, 255, 10) } });
    QImage copy = clear;
    // The step is called directly, since the finished avatar alone would not show whether a pixel
    // had been cleared and then scaled away.
    AvatarNormalizer::_removePlainBackground(copy);
    EXPECT_EQ(copy, clear) << "no pixel cleared";
    // The bounds cover just the figure; neither the clear surroundings nor the faint hole change
    // them.
    ASSERT_EQ(AvatarNormalizer::_opaqueBounds(copy), AvatarNormalizer::Box({ 200, 100, 200, 400 }));
    const QImage out = decoded(normalized(encoded(clear, "png")));
    // The factor is 300 / 400 = 0.75: 150 x 300, with (400 - 150) / 2 = 125 px to the left.
    EXPECT_EQ(opaqueRect(out), QRect(125, 60, 150, 300));
    // The hole's centre (300, 200) in the source maps to (200, 135).
    EXPECT_EQ(out.pixelColor(200, 135).alpha(), 10) << "its own faint hole stays as it was";
}

TEST(AvatarNormalizer, BackgroundIsTheMeanOfTheCornersAndOnlyConnectedPixelsGo)
{
    // Corners of two greys: the mean (128) is within 38 of both halves' 110 and 146, but not of
    // the 200 grey; a 128 grey box enclosed by ink stays.
    QImage image = picture({ 300, 300 },
                           QColor(110, 110, 110),
                           { { QRect(150, 0, 150, 300), QColor(146, 146, 146) },
                             { QRect(20, 20, 40, 40), QColor(200, 200, 200) },
                             { QRect(100, 100, 100, 100), kInk },
                             { QRect(130, 130, 40, 40), QColor(128, 128, 128) } });
    // Both halves are 18 per channel from the mean of 128, while the 200 grey is 72 away.
    AvatarNormalizer::_removePlainBackground(image);
    // The two points lie in different halves, so the fill has to work for both greys, not just for
    // the one it starts in.
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(295, 295).alpha(), 0);
    // This box touches the background on all sides and stays only because of its colour.
    EXPECT_EQ(image.pixelColor(30, 30), QColor(200, 200, 200));
    // This box matches the mean exactly and stays only because the ink cuts it off.
    EXPECT_EQ(image.pixelColor(150, 150), QColor(128, 128, 128));
    // A point near the ink's outer edge shows that the fill stops there.
    EXPECT_EQ(image.pixelColor(105, 105), kInk);
}

// The picture has a million pixels and is below the working side of 1600, so the pixel counts
// reach the check without being changed by shrinking. The limit itself, 10,000 pixels, still
// counts as a character.
TEST(AvatarNormalizer, CharacterUnderOnePercentIsEmpty)
{
    const struct
    {
        QRect figure;
        bool empty;
    } cases[] = {
        { QRect(500, 500, 99, 100), true }, // 9,900 of 1,000,000 pixels
        { QRect(500, 500, 100, 100), false }, // exactly 1 %
        { QRect(), true }, // nothing at all
    };
    for (const auto &c : cases) {
        const QImage image = picture({ 1000, 1000 }, kWhite, { { c.figure, kInk } });
        const AvatarResult result = normalized(encoded(image, "png"));
        // Only the empty problem is compared; whether the larger figure passes the other checks is
        // not asked here.
        EXPECT_EQ(result.problem == AvatarProblem::empty, c.empty) << c.figure.width();
    }
}

// A colourful figure: smooth gradients in many colours, so the full PNG is large.
QImage colourfulFigure()
{
    QImage image = picture({ 800, 800 }, kWhite, {});
    for (int y = 100; y < 700; ++y) {
        // The hue runs through all 360 degrees and the brightness from 100 to 249, which gives far
        // more colours than a palette can hold.
        for (int x = 250; x < 550; ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 3 + y) % 360, 200, 100 + y % 150));
    }
    return image;
}

int pngColourType(const QByteArray &png)
{
    // The signature takes 8 bytes, the header chunk's length and type 8, and width and height 8
    // more. Byte 24 is then the bit depth and byte 25 the colour type.
    return quint8(png.at(25));
}

TEST(AvatarNormalizer, OverTheByteLimitGivesAPalettePictureOfAtMost192Colours)
{
    const QByteArray source = encoded(colourfulFigure(), "png");
    const AvatarResult full = normalized(source);
    ASSERT_TRUE(full.main);
    EXPECT_EQ(pngColourType(*full.main), 6) << "RGBA while it fits";

    // One byte less than the full picture needs is the mildest limit that still forces the
    // reduction.
    const AvatarResult reduced = normalized(source, int(full.main->size()) - 1);
    ASSERT_TRUE(reduced.main) << reduced.message().toStdString();
    EXPECT_LT(reduced.main->size(), full.main->size());
    EXPECT_EQ(pngColourType(*reduced.main), 3) << "a palette picture";
    const QList<PngChunk> chunks = pngChunks(*reduced.main);
    const auto palette = std::find_if(
        chunks.begin(), chunks.end(), [](const PngChunk &c) { return c.type == "PLTE"; });
    ASSERT_NE(palette, chunks.end());
    // A palette entry is three bytes, red, green and blue; its alpha is kept in another chunk.
    EXPECT_LE(palette->data.size() / 3, 192);

    // The reduced picture stays close to the full one, transparency included.
    const QImage a = decoded(full);
    const QImage b = decoded(reduced);
    double error = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // Fully transparent pixels must be the same ones in both pictures: a faint edge may
            // not vanish, nor may a clear pixel gain colour.
            ASSERT_EQ(p.alpha() == 0, q.alpha() == 0) << x << "," << y;
            error += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                + std::abs(p.blue() - q.blue());
        }
    }
    // The mean is taken over the whole square, including the transparent pixels around the figure.
    EXPECT_LT(error / (a.width() * a.height() * 3.0), 4.0) << "mean error per channel";

    // When even the palette picture is over the limit, the result is a refusal with the same
    // problem as for an oversized input file.
    EXPECT_EQ(normalized(source, 200).problem, AvatarProblem::tooBigFile);
}

// Both strips are wider than the figure and lie above it. If a threshold acted differently at 16
// bits, a strip would count as part of the character and change its scale and place.
TEST(AvatarNormalizer, SixteenBitAndEightBitCopiesAgree)
{
    // Faint pixels (alpha 20, below the opaque threshold) around the figure and a near-white
    // fringe (distance 26 from white) that is background on the 8-bit scale.
    const QImage eightBit = picture({ 600, 600 },
                                    kWhite,
                                    { { QRect(200, 100, 200, 400), kInk },
                                      { QRect(150, 80, 300, 10), QColor(240, 240, 240) } });
    QImage faint = picture({ 600, 600 },
                           QColor(0, 0, 0, 0),
                           { { QRect(200, 100, 200, 400), kInk },
                             { QRect(100, 50, 400, 20), QColor(90, 20, 20, 20) } });
    for (const QImage &source : { eightBit, faint }) {
        const QByteArray png8 = encoded(source, "png");
        const QByteArray png16 = encoded(source.convertToFormat(QImage::Format_RGBA64), "png");
        // Without this check an encoder that fell back to 8 bits would make the comparison pass
        // without testing anything.
        ASSERT_EQ(quint8(png16.at(24)), 16) << "the copy really has 16-bit channels";
        const AvatarResult a = normalized(png8);
        const AvatarResult b = normalized(png16);
        ASSERT_TRUE(a.main && b.main);
        // The comparison is exact, with no tolerance for rounding between the two depths.
        EXPECT_EQ(decoded(a), decoded(b));
    }
}

TEST(AvatarNormalizer, RunsOnAWorkerWhileTheUiThreadKeepsGoing)
{
    // Twelve megapixels keep the worker busy long enough for the timer to tick, yet stay below the
    // pixel limit.
    const QByteArray photo = encoded(blocks({ 4000, 3000 }, 16, 7), "jpeg", 92);
    auto job = start(normalizeAvatar({ specJson(), photo }));
    EXPECT_FALSE(job->done) << "the job does not run on the caller's thread";

    int ticksDuringJob = 0;
    QTimer timer;
    timer.setInterval(5);
    // The timer belongs to the test's own thread, so a tick is counted only if that thread's event
    // loop runs while the job is still unfinished.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!job->done)
            ++ticksDuringJob;
    });
    timer.start();
    finish(job);
    ASSERT_FALSE(job->error);
    // Two ticks of 5 ms are enough to show that the thread was not blocked, and leave room for a
    // fast machine.
    EXPECT_GE(ticksDuringJob, 2);
    // Random blocks have no plain background: the whole picture is the character, scaled to fit.
    EXPECT_EQ(opaqueRect(decoded(*job->value)), QRect(40, 120, 320, 240));
}

// An error thrown on the worker has to reach the waiting caller with its type intact, while a
// refused picture would be an ordinary result.
TEST(AvatarNormalizer, WorkerReportsABadSpecificationAsAnError)
{
    EXPECT_THROW(await(normalizeAvatar({ "{}", encoded(figureOnWhite(), "png") })),
                 AvatarSpecError);
    const AvatarResult viaWorker
        = await(normalizeAvatar({ specJson(), encoded(figureOnWhite(), "png") }));
    // The encoded bytes are compared, so the worker must give exactly what the direct call gives
    // for the same input.
    EXPECT_EQ(viaWorker.main, normalized(encoded(figureOnWhite(), "png")).main);
}

} // namespace
} // namespace df::testing

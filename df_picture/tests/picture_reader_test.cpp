// The picture reader: which formats pass, the caps checked from the header before decoding, and
// files that Qt would half-read.

#include "picture_fixtures.h"

#include <QImage>
#include <df_picture/picture_reader.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

using namespace std::string_literals;

QImage sample(QSize size = { 300, 200 })
{
    return picture(size, QColor(240, 200, 40), { { QRect(20, 30, 100, 50), QColor(30, 60, 200) } });
}

// Rows of a PNG without filtering, all zero.
QByteArray zeroRows(QSize size)
{
    return QByteArray(qsizetype(size.height()) * (1 + 4 * qsizetype(size.width())), '\0');
}

TEST(PictureReader, DecodesPngJpegAndWebpByTheirContent)
{
    for (const char *format : { "png", "jpeg", "webp" }) {
        const ReadPicture read = readPicture(encoded(sample(), format));
        EXPECT_FALSE(read.error) << format;
        EXPECT_EQ(read.image.size(), QSize(300, 200)) << format;
        // A flat area survives every codec closely.
        const QColor centre = read.image.pixelColor(200, 150);
        EXPECT_NEAR(centre.red(), 240, 6) << format;
        EXPECT_NEAR(centre.blue(), 40, 6) << format;
    }
}

TEST(PictureReader, RefusesFormatsQtWouldReadOtherwise)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } others[] = {
        { "gif", gifFile({ 300, 300 }) },
        { "bmp", encoded(sample(), "bmp") },
        { "tiff", encoded(sample(), "tiff") },
        { "xpm", encoded(sample({ 8, 8 }), "xpm") },
    };
    for (const auto &other : others) {
        ASSERT_FALSE(QImage::fromData(other.bytes).isNull()) << other.name << " is readable by Qt";
        EXPECT_EQ(readPicture(other.bytes).error, PictureError::notAPicture) << other.name;
    }
    EXPECT_EQ(readPicture(QByteArray(64, 'x')).error, PictureError::notAPicture);
    EXPECT_EQ(readPicture({}).error, PictureError::notAPicture);
}

TEST(PictureReader, ChecksTheDeclaredSizeAgainstTheCapsBeforeDecoding)
{
    const struct
    {
        QSize declared;
        PictureLimits limits;
        std::optional<PictureError> expected;
    } cases[] = {
        // Declared huge, with next to no data: refused from the header alone.
        { { 40000, 40000 }, {}, PictureError::tooManyPixels },
        { { 10001, 1 }, {}, PictureError::tooManyPixels },
        { { 1, 10001 }, {}, PictureError::tooManyPixels },
        { { 6000, 6000 }, {}, PictureError::tooManyPixels }, // 36 megapixels, sides allowed
        { { 10000, 1 }, {}, std::nullopt },
        // A caller's own caps, at and over each.
        { { 4096, 2 }, { .maxSide = 4096 }, std::nullopt },
        { { 4097, 2 }, { .maxSide = 4096 }, PictureError::tooManyPixels },
        { { 40, 25 }, { .maxPixels = 1000 }, std::nullopt },
        { { 41, 25 }, { .maxPixels = 1000 }, PictureError::tooManyPixels },
        // Caps above the defaults are not raised.
        { { 10001, 1 }, { .maxSide = 20000 }, PictureError::tooManyPixels },
    };
    for (const auto &c : cases) {
        const qint64 pixels = qint64(c.declared.width()) * c.declared.height();
        // Whole rows only where they are small; the refused ones get a few bytes.
        const QByteArray rows = pixels <= 10000 ? zeroRows(c.declared) : QByteArray(100, '\0');
        const ReadPicture read = readPicture(pngFile(c.declared, rows), c.limits);
        EXPECT_EQ(read.error, c.expected) << c.declared.width() << "x" << c.declared.height();
        if (!c.expected) {
            EXPECT_EQ(read.image.size(), c.declared);
        }
    }
}

TEST(PictureReader, KeepsToTheCallersFormatsAndByteCap)
{
    const PictureLimits fetched { .formats = PictureFormat::png, .maxBytes = 1024 * 1024 };
    EXPECT_FALSE(readPicture(encoded(sample(), "png"), fetched).error);
    EXPECT_EQ(readPicture(encoded(sample(), "jpeg"), fetched).error, PictureError::notAPicture);
    EXPECT_EQ(readPicture(encoded(sample(), "webp"), fetched).error, PictureError::notAPicture);

    // Trailing bytes after the end chunk do not matter to a PNG decoder; the size does here.
    QByteArray png = encoded(sample(), "png");
    png.append(QByteArray(1024 * 1024 - png.size(), '\0'));
    EXPECT_FALSE(readPicture(png, fetched).error);
    png.append('\0');
    EXPECT_EQ(readPicture(png, fetched).error, PictureError::tooManyBytes);
}

TEST(PictureReader, TruncatedFilesFail)
{
    const QByteArray jpeg = encoded(noise({ 600, 400 }), "jpeg", 90);
    const QByteArray png = encoded(noise({ 600, 400 }), "png");
    // Qt fills a cut-off JPEG with grey and calls it a success; the reader must not.
    ASSERT_FALSE(QImage::fromData(jpeg.left(jpeg.size() / 2)).isNull());

    const struct
    {
        const char *what;
        QByteArray bytes;
        PictureError expected;
    } cut[] = {
        { "JPEG, half", jpeg.left(jpeg.size() / 2), PictureError::broken },
        { "JPEG, all but the end marker", jpeg.left(jpeg.size() - 2), PictureError::broken },
        { "PNG, half", png.left(png.size() / 2), PictureError::broken },
        { "PNG, all but the end chunk", png.left(png.size() - 12), PictureError::broken },
        { "WebP, half", encoded(noise({ 300, 200 }), "webp").left(4000), PictureError::broken },
        // Cut before the size is known: no readable header.
        { "JPEG, headers only", jpeg.left(600), PictureError::notAPicture },
        { "PNG, header chunk only", png.left(33), PictureError::notAPicture },
    };
    for (const auto &c : cut)
        EXPECT_EQ(readPicture(c.bytes).error, c.expected) << c.what;
    EXPECT_FALSE(readPicture(jpeg).error) << "the whole file reads";
}

TEST(PictureReader, JpegEndIsFoundBySegmentsNotBySearching)
{
    const QByteArray jpeg = encoded(noise({ 200, 100 }), "jpeg", 90);
    // An application segment (as an embedded thumbnail would be) carrying an end marker of its
    // own, which must not count as the end of the picture.
    QByteArray thumbnail("\xff\xe1\x00\x0a"
                         "Exif\xff\xd9\xff\xd9",
                         12);
    QByteArray withThumbnail = jpeg;
    withThumbnail.insert(2, thumbnail);
    EXPECT_TRUE(jpegReachesEnd(withThumbnail));
    EXPECT_FALSE(jpegReachesEnd(withThumbnail.left(withThumbnail.size() / 2)));
    EXPECT_EQ(readPicture(withThumbnail.left(withThumbnail.size() / 2)).error,
              PictureError::broken);
    EXPECT_TRUE(jpegReachesEnd(jpeg + QByteArray("trailing bytes after the end")));
    EXPECT_FALSE(readPicture(jpeg + QByteArray(100, '\0')).error);
}

TEST(PictureReader, CorruptDataFails)
{
    const QByteArray png = encoded(sample(), "png");
    const QList<PngChunk> chunks = pngChunks(png);
    const qsizetype data = std::find_if(chunks.begin(),
                                        chunks.end(),
                                        [](const PngChunk &c) { return c.type == "IDAT"; })
        - chunks.begin();
    ASSERT_LT(data, chunks.size());

    QList<PngChunk> badCrc = chunks;
    badCrc[data].crc ^= 1;
    QList<PngChunk> notDeflate = chunks;
    notDeflate[data].data.fill('x');
    QByteArray badFilter = zeroRows({ 4, 4 });
    badFilter[0] = 9; // filters are 0 to 4
    QByteArray shortRows = zeroRows({ 64, 64 });
    shortRows.chop(300);

    const struct
    {
        const char *what;
        QByteArray bytes;
    } corrupt[] = {
        { "bad CRC of the data", joinPng(badCrc, false) },
        { "data that are not deflate", joinPng(notDeflate) },
        { "an unknown row filter", pngFile({ 4, 4 }, badFilter) },
        { "too few rows", pngFile({ 64, 64 }, shortRows) },
    };
    for (const auto &c : corrupt)
        EXPECT_EQ(readPicture(c.bytes).error, PictureError::broken) << c.what;
    EXPECT_EQ(readPicture(joinPng(chunks.mid(1))).error, PictureError::notAPicture)
        << "no header chunk";
}

} // namespace
} // namespace df::testing

// Our conversion of a decoder's frame held to Qt Multimedia's own, on the same bytes, for each
// layout a decoder hands over.

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <df_picture/film_frame.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

struct Yuv
{
    int y;
    int u;
    int v;
};

// BT.601 limited range. U and V lie far apart in each, so a swap shows.
constexpr Yuv kRed { 82, 90, 240 };
constexpr Yuv kGreen { 145, 54, 34 };
constexpr Yuv kBlue { 41, 240, 110 };
constexpr Yuv kYellow { 210, 16, 146 };

// The frame's colour at a pixel: blocks of red, green, blue and yellow across the top third, a
// grey ramp from below black to above white across the middle, and below that chroma that runs
// one way in U and another in V over a luma ramp, out to the values that clamp.
Yuv colourAt(int x, int y, QSize size)
{
    if (y < size.height() / 3) {
        const Yuv blocks[] = { kRed, kGreen, kBlue, kYellow };
        return blocks[std::min(3, 4 * x / size.width())];
    }
    if (y < 2 * size.height() / 3)
        return { 255 * x / std::max(1, size.width() - 1), 128, 128 };
    return { (x * 7 + y * 3) % 256, (x * 5) % 256, (y * 11 + x) % 256 };
}

QVideoFrameFormat::PixelFormat qtFormat(Yuv420Layout layout)
{
    switch (layout) {
    case Yuv420Layout::yuv420p:
        return QVideoFrameFormat::Format_YUV420P;
    case Yuv420Layout::yv12:
        return QVideoFrameFormat::Format_YV12;
    case Yuv420Layout::nv12:
        return QVideoFrameFormat::Format_NV12;
    case Yuv420Layout::nv21:
        return QVideoFrameFormat::Format_NV21;
    }
    return QVideoFrameFormat::Format_Invalid;
}

// A frame as Qt Multimedia lays it out in memory of its own, each chroma sample the colour of the
// top left pixel it covers.
QVideoFrame frameOf(Yuv420Layout layout, QSize size)
{
    QVideoFrameFormat format(size, qtFormat(layout));
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < size.height(); ++y) {
        uchar *luma = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x)
            luma[x] = uchar(colourAt(x, y, size).y);
    }
    const bool vFirst = layout == Yuv420Layout::yv12 || layout == Yuv420Layout::nv21;
    for (int cy = 0; cy < (size.height() + 1) / 2; ++cy) {
        for (int cx = 0; cx < (size.width() + 1) / 2; ++cx) {
            const Yuv colour = colourAt(2 * cx, 2 * cy, size);
            const uchar first = uchar(vFirst ? colour.v : colour.u);
            const uchar second = uchar(vFirst ? colour.u : colour.v);
            if (layout == Yuv420Layout::nv12 || layout == Yuv420Layout::nv21) {
                uchar *pair = frame.bits(1) + cy * frame.bytesPerLine(1) + 2 * cx;
                pair[0] = first;
                pair[1] = second;
            } else {
                frame.bits(1)[cy * frame.bytesPerLine(1) + cx] = first;
                frame.bits(2)[cy * frame.bytesPerLine(2) + cx] = second;
            }
        }
    }
    frame.unmap();
    return frame;
}

// Ours over the frame's own planes, showing `size` of it from its top left.
QImage ours(Yuv420Layout layout, QVideoFrame frame, QSize size, QImage out = {})
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    Yuv420Frame planes { layout, size };
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        planes.planes[plane] = frame.bits(plane);
        planes.strides[plane] = frame.bytesPerLine(plane);
    }
    const bool made = yuv420ToImage(planes, out);
    frame.unmap();
    return made ? out : QImage();
}

// The pixels where the two pictures differ by more than `tolerance` in a channel, over the
// first one's size, with the first few named.
QString differences(const QImage &actual, const QImage &expected, int tolerance, int *count)
{
    QString named;
    *count = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(e)) <= tolerance
                && std::abs(qGreen(a) - qGreen(e)) <= tolerance
                && std::abs(qBlue(a) - qBlue(e)) <= tolerance)
                continue;
            if ((*count)++ < 5)
                named += QStringLiteral(" (%1, %2) %3 not %4")
                             .arg(x)
                             .arg(y)
                             .arg(QColor(a).name(), QColor(e).name());
        }
    }
    return named;
}

// Qt's own conversion is the reference. It is right for even sides only (with an odd one its rows
// slip and it writes past its picture), so an odd size is shown from the top left of a frame one
// larger, whose rows are also wider than what is shown.
TEST(FilmFrame, EachLayoutShowsAsQtShowsIt)
{
    const std::pair<Yuv420Layout, const char *> layouts[] = {
        { Yuv420Layout::yuv420p, "YUV420P" },
        { Yuv420Layout::yv12, "YV12" },
        { Yuv420Layout::nv12, "NV12" },
        { Yuv420Layout::nv21, "NV21" },
    };
    struct Case
    {
        const char *name;
        QSize frame;
        QSize shown;
    };
    const Case cases[] = {
        { "whole", { 64, 36 }, { 64, 36 } },
        { "a film of odd width", { 854, 480 }, { 853, 480 } },
        { "odd height", { 40, 28 }, { 40, 27 } },
        { "odd both, rows much wider", { 96, 40 }, { 37, 21 } },
    };
    for (const auto &[layout, layoutName] : layouts) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << layoutName << ", " << c.name);
            const QVideoFrame frame = frameOf(layout, c.frame);
            ASSERT_TRUE(frame.isValid());
            const QImage expected = frame.toImage();
            ASSERT_EQ(expected.size(), c.frame);
            // The reference shows the blocks, so the frame is what it means to be.
            const QColor red = expected.pixelColor(c.frame.width() / 8, 0);
            ASSERT_TRUE(red.red() > 200 && red.green() < 40 && red.blue() < 40)
                << red.name().toStdString();

            const QImage actual = ours(layout, frame, c.shown);
            ASSERT_EQ(actual.size(), c.shown);
            EXPECT_EQ(actual.format(), QImage::Format_RGB32);
            int count = 0;
            const QString named = differences(actual, expected, 2, &count);
            EXPECT_EQ(count, 0) << named.toStdString();
        }
    }
}

// A film is kept in a few pictures: one nobody else holds is written where it lies, one still
// shown elsewhere is left as it is.
TEST(FilmFrame, APictureNobodyElseHoldsIsWrittenInPlace)
{
    const QSize size(32, 18);
    const QVideoFrame frame = frameOf(Yuv420Layout::nv12, size);
    QImage kept = ours(Yuv420Layout::nv12, frame, size);
    ASSERT_EQ(kept.size(), size);
    const uchar *memory = kept.constBits();

    const QImage again = ours(Yuv420Layout::nv12, frame, size, std::move(kept));
    EXPECT_EQ(again.constBits(), memory);

    const QImage next = ours(Yuv420Layout::nv12, frame, size, again);
    EXPECT_NE(next.constBits(), memory);
    EXPECT_EQ(again.constBits(), memory);
    EXPECT_EQ(next, again);

    // Nothing to show leaves the picture as it is.
    QImage untouched = again;
    EXPECT_FALSE(yuv420ToImage({ Yuv420Layout::yuv420p, QSize(0, 4) }, untouched));
    const QByteArray luma(size.width() * size.height(), char(16));
    Yuv420Frame noChroma { Yuv420Layout::yv12, size };
    noChroma.planes[0] = reinterpret_cast<const uchar *>(luma.constData());
    noChroma.strides[0] = size.width();
    EXPECT_FALSE(yuv420ToImage(noChroma, untouched));
    EXPECT_EQ(untouched.constBits(), memory);
}

} // namespace
} // namespace df::testing

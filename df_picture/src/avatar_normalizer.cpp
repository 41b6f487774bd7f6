/*
 * Carries a picked picture through a fixed chain: size checks, decoding, shrinking, clearing the
 * background, cutting out the character, placing it on a square canvas and encoding that as PNG.
 * The order matters, because the opaque bounds describe the character only once the background
 * around it is transparent. Each refusal along the way leaves as a result with a problem instead
 * of an exception. The coroutine at the end runs the chain on a pool thread and hands its result,
 * or an exception raised there, back to the awaiting caller.
 */
#include "df_picture/avatar_normalizer.h"

#include "df_picture/neural_quantizer.h"
#include "df_picture/picture_reader.h"
#include "df_picture/resample.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <vector>

namespace df {
namespace {

// Channel thresholds on the 8-bit scale.
constexpr int kOpaqueAlpha = 24; // above: part of the character
// Alphas from 16 to 24 are neither clear nor part of the character, so a faint fringe does not
// widen the opaque box.
constexpr int kClearAlpha = 16; // below: counts as transparent background
constexpr double kBackgroundDistance = 38; // colour distance still counted as background
constexpr int kBorderSampleStep = 8;

// Rounds halves away from zero.
int rounded(double value)
{
    return int(std::lround(value));
}

// None when the writer fails; encode then treats the attempt like one that came out too big.
std::optional<QByteArray> png(const QImage &image, int level)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(level);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

AvatarResult refused(AvatarProblem problem)
{
    return { std::nullopt, problem };
}

} // namespace

QString avatarProblemMessage(AvatarProblem problem)
{
    // Without a default, compilers can warn when a new problem has no text; the return below
    // covers values outside the enum.
    switch (problem) {
    case AvatarProblem::tooSmallFile:
    case AvatarProblem::notAnImage:
        return QStringLiteral(
            "That does not look like a picture. Please choose a PNG, JPG or WebP file.");
    case AvatarProblem::tooBigFile:
        return QStringLiteral("That file is too large. Please choose one under 20 MB.");
    case AvatarProblem::tooManyPixels:
        return QStringLiteral("That picture has too many pixels. Please choose one at most "
                              "10,000 pixels wide and high, and 32 megapixels in all.");
    case AvatarProblem::tooTiny:
        return QStringLiteral(
            "That picture is too small. Please use one at least 256 pixels wide.");
    case AvatarProblem::empty:
        return QStringLiteral("We could not find a character in that picture. Try one with a "
                              "plain or transparent background.");
    case AvatarProblem::cropped:
        return QStringLiteral("The character touches the edge of the picture. Ask the AI for the "
                              "full body with space around it.");
    }
    return {};
}

AvatarNormalizer::AvatarNormalizer(AvatarSpec spec)
    : _spec(std::move(spec))
{ }

// Scales the longer side to 1600 and keeps the proportions: 3200 × 2400 becomes 1600 × 1200. The
// shorter side never falls to zero: 10000 × 2 works out at 0.32, rounds to 0 and is raised to 1.
QSize AvatarNormalizer::_workingSize(QSize size)
{
    const int width = size.width();
    const int height = size.height();
    if (std::max(width, height) <= kWorkingSide)
        return size;
    if (width >= height)
        return { kWorkingSide, std::max(1, rounded(double(height) * kWorkingSide / width)) };
    return { std::max(1, rounded(double(width) * kWorkingSide / height)), kWorkingSide };
}

// Takes the mean of the four corners as the background colour, marks the pixels close to it, and
// clears those that a fill from the edge can reach. An area of the same colour enclosed by the
// character, such as a white shirt inside a dark outline, is not reached and stays.
void AvatarNormalizer::_removePlainBackground(QImage &rgba)
{
    // RGBA8888 keeps its bytes in the order R, G, B, A on every platform, which the offsets 0 to 3
    // below rely on.
    if (rgba.format() != QImage::Format_RGBA8888)
        rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    if (width == 0 || height == 0)
        return;
    const auto pixel = [&rgba](int x, int y) { return rgba.constScanLine(y) + x * 4; };

    int samples = 0;
    int clear = 0;
    const auto sample = [&](int x, int y) {
        ++samples;
        if (pixel(x, y)[3] < kClearAlpha)
            ++clear;
    };
    for (int x = 0; x < width; x += kBorderSampleStep) {
        sample(x, 0);
        sample(x, height - 1);
    }
    for (int y = 0; y < height; y += kBorderSampleStep) {
        sample(0, y);
        sample(width - 1, y);
    }
    // At 256 × 256 there are 32 positions per side, 128 samples in all, so at least 116 of them
    // must be clear.
    if (samples > 0 && clear > 0.9 * samples)
        return; // already transparent-backed

    double background[3] = { 0, 0, 0 };
    for (const auto &[x, y] : { std::pair { 0, 0 },
                                std::pair { width - 1, 0 },
                                std::pair { 0, height - 1 },
                                std::pair { width - 1, height - 1 } }) {
        for (int c = 0; c < 3; ++c)
            background[c] += pixel(x, y)[c] / 4.0;
    }
    // One pass marks what counts as background, so the fill only reads bytes: 0 is not
    // background, 1 is background not reached yet, 2 is reached from the edge.
    std::vector<quint8> state(std::size_t(width) * std::size_t(height), 0);
    // Compared squared, which spares a root per pixel. The limit is 1444: a grey 21 away in each
    // channel gives 1323 and counts as background, one 22 away gives 1452 and does not.
    const double limit = kBackgroundDistance * kBackgroundDistance;
    for (int y = 0; y < height; ++y) {
        const uchar *line = rgba.constScanLine(y);
        quint8 *out = &state[std::size_t(y) * std::size_t(width)];
        for (int x = 0; x < width; ++x) {
            const uchar *p = line + x * 4;
            const double r = p[0] - background[0];
            const double g = p[1] - background[1];
            const double b = p[2] - background[2];
            // A nearly transparent pixel counts whatever its colour. The bool is stored as the 0
            // or 1 described above.
            out[x] = p[3] < kClearAlpha || r * r + g * g + b * b <= limit;
        }
    }

    // An explicit stack: a recursive fill over 2.6 million pixels would overflow the thread's.
    std::vector<int> stack;
    // Marks a pixel before pushing it, so each enters the stack at most once and the fill must
    // end, however many neighbours offer it.
    const auto offer = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        const int index = y * width + x;
        if (state[std::size_t(index)] != 1)
            return;
        state[std::size_t(index)] = 2;
        stack.push_back(index);
    };
    // Every border pixel is a seed, so background that the character splits into separate parts is
    // still reached from each edge it touches.
    for (int x = 0; x < width; ++x) {
        offer(x, 0);
        offer(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        offer(0, y);
        offer(width - 1, y);
    }
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        const int x = index % width;
        const int y = index / width;
        offer(x + 1, y);
        offer(x - 1, y);
        offer(x, y + 1);
        offer(x, y - 1);
    }
    for (int y = 0; y < height; ++y) {
        uchar *line = rgba.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (state[std::size_t(y) * std::size_t(width) + std::size_t(x)] == 2)
                std::fill_n(line + x * 4, 4, uchar(0));
        }
    }
}

// The bounds start inverted, so the first opaque pixel sets all four, and a right still at -1
// means that none was found.
std::optional<AvatarNormalizer::Box> AvatarNormalizer::_opaqueBounds(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    int left = rgba.width();
    int top = rgba.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (line[x * 4 + 3] > kOpaqueAlpha) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return std::nullopt;
    // Both ends are inclusive, hence the + 1: columns 10 to 19 are 10 wide.
    const Box box { left, top, right - left + 1, bottom - top + 1 };
    // Exactly one percent passes: in 1600 × 1600, a 160 × 160 box gives 2,560,000 on both sides.
    // The 64-bit product keeps the factor of 100 from overflowing on large pictures.
    if (qint64(box.width) * box.height * 100 < qint64(rgba.width()) * rgba.height())
        return std::nullopt;
    return box;
}

// Scales to the set height unless that makes the character too wide; then the width decides. With
// a size of 1000, a height fraction of 0.8 and padding of 0.1, a 500 × 400 character would become
// 1000 × 800, so the factor drops from 2 to 1.6 and gives 800 × 640. The character must not be
// empty, since its sides are divisors.
QImage AvatarNormalizer::place(const QImage &character) const
{
    const int size = _spec.size();
    const int targetHeight = rounded(_spec.characterHeightFraction() * size);
    const int widest = rounded((1 - 2 * _spec.paddingFraction()) * size);
    double factor = double(targetHeight) / character.height();
    if (character.width() * factor > widest)
        factor = double(widest) / character.width();
    const QSize scaled(std::max(1, rounded(character.width() * factor)),
                       std::max(1, rounded(character.height() * factor)));
    const QImage resized = cubicResize(character, scaled);

    QImage canvas(size, size, QImage::Format_RGBA8888);
    canvas.fill(Qt::transparent);
    const int left = rounded((size - scaled.width()) / 2.0);
    // The baseline is the row just below the character: at 900 with a height of 640, it fills rows
    // 260 to 899. One too tall for that starts at row 0.
    const int top = std::max(0, rounded(_spec.baselineFraction() * size) - scaled.height());
    // Over a fully transparent canvas, blending the character in is copying it.
    for (int y = 0; y < scaled.height() && top + y < size; ++y) {
        const uchar *from = resized.constScanLine(y);
        uchar *to = canvas.scanLine(top + y);
        for (int x = 0; x < scaled.width(); ++x) {
            if (left + x >= 0 && left + x < size)
                std::copy_n(from + x * 4, 4, to + (left + x) * 4);
        }
    }
    return canvas;
}

// Tries full colour first and gives up colours only when that is over the limit, then with the
// strongest compression. If the second attempt is also too big or cannot be written, the picture
// is refused as too big.
AvatarResult AvatarNormalizer::encode(const QImage &canvas) const
{
    if (const auto full = png(canvas, 6); full && full->size() <= _spec.maxBytes())
        return { *full, std::nullopt };
    const auto reduced = png(quantizeColours(canvas, kPaletteColours), 9);
    if (reduced && reduced->size() <= _spec.maxBytes())
        return { *reduced, std::nullopt };
    return refused(AvatarProblem::tooBigFile);
}

AvatarResult AvatarNormalizer::normalize(const QByteArray &bytes) const
{
    if (bytes.size() < kMinBytes)
        return refused(AvatarProblem::tooSmallFile);
    if (bytes.size() > kMaxBytes)
        return refused(AvatarProblem::tooBigFile);
    // Only the byte cap is given here; formats, sides and pixel count keep the reader's defaults.
    ReadPicture read = readPicture(bytes, { .maxBytes = kMaxBytes });
    if (read.error == PictureError::tooManyPixels)
        return refused(AvatarProblem::tooManyPixels);
    // Data of a foreign format and a damaged picture end in the same answer.
    if (read.error)
        return refused(AvatarProblem::notAnImage);
    if (read.image.width() < kMinSide || read.image.height() < kMinSide)
        return refused(AvatarProblem::tooTiny);

    // Thresholds are on the 8-bit scale, so a 16-bit picture is brought down to it first; the
    // shrink reads 8-bit pictures as they were decoded.
    QImage picture = std::move(read.image);
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGBA8888);
    // Both branches leave RGBA8888, the format the background removal works in.
    if (const QSize working = _workingSize(picture.size()); working != picture.size())
        picture = areaAverage(picture, working);
    else
        picture = picture.convertToFormat(QImage::Format_RGBA8888);
    _removePlainBackground(picture);
    const std::optional<Box> box = _opaqueBounds(picture);
    if (!box)
        return refused(AvatarProblem::empty);
    // A box found here is at least one pixel each way, which place needs for its divisions.
    return encode(place(picture.copy(box->x, box->y, box->width, box->height)));
}

AvatarResult _normalizeOnWorker(const AvatarJob &job)
{
    return AvatarNormalizer(AvatarSpec::fromJson(job.specJson)).normalize(job.picture);
}

QCoro::Task<AvatarResult> normalizeAvatar(AvatarJob job)
{
    // Carries an exception as a value: one thrown through the QFuture would arrive wrapped in Qt's
    // own exception type, so a caller could not catch AvatarSpecError.
    struct Outcome
    {
        std::optional<AvatarResult> result;
        std::exception_ptr error;
    };
    // The job is moved into the task, so the worker reads its own copy and not the coroutine's
    // parameter.
    QFuture<Outcome> running = QtConcurrent::run([job = std::move(job)] {
        Outcome outcome;
        try {
            outcome.result = _normalizeOnWorker(job);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    // Rethrown after the await, on the caller's side. Without an error the result is set, so
    // dereferencing it below is valid.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.result);
}

} // namespace df

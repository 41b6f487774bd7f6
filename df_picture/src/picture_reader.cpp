#include "df_picture/picture_reader.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace df {
namespace {

const char *qtFormatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::png:
        return "png";
    case PictureFormat::jpeg:
        return "jpeg";
    case PictureFormat::webp:
        return "webp";
    }
    return "";
}

// Qt's allocation limit is one setting for the whole process, so it is set once, to match the
// highest caps; a caller's lower caps are checked against the header. The decoder may need up
// to eight bytes a pixel (16-bit channels); Qt counts in whole MiB.
void limitAllocations()
{
    static const bool done = [] {
        const qint64 bytes = PictureLimits().maxPixels * 8;
        QImageReader::setAllocationLimit(int((bytes + (1 << 20) - 1) >> 20));
        return true;
    }();
    Q_UNUSED(done);
}

bool standalone(quint8 marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

} // namespace

std::optional<PictureFormat> sniffPictureFormat(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return PictureFormat::png;
    if (bytes.startsWith(QByteArrayView("\xff\xd8\xff", 3)))
        return PictureFormat::jpeg;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return PictureFormat::webp;
    return std::nullopt;
}

bool jpegReachesEnd(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 2; // past the start marker
    while (true) {
        // Bytes between segments are tolerated by decoders; find the next marker.
        const void *ff = at < size ? std::memchr(data + at, 0xFF, std::size_t(size - at)) : nullptr;
        if (!ff)
            return false;
        at = static_cast<const quint8 *>(ff) - data;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const quint8 marker = data[at++];
        if (marker == 0xD9)
            return true;
        if (marker == 0x00 || standalone(marker))
            continue;
        if (at + 2 > size)
            return false;
        const qsizetype length = (qsizetype(data[at]) << 8) | data[at + 1];
        if (length < 2 || at + length > size)
            return false;
        at += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after a scan header run to the next marker that is neither a
        // stuffed zero nor a restart marker.
        while (true) {
            const void *next
                = at < size ? std::memchr(data + at, 0xFF, std::size_t(size - at)) : nullptr;
            if (!next)
                return false;
            at = static_cast<const quint8 *>(next) - data;
            if (at + 1 >= size)
                return false;
            const quint8 after = data[at + 1];
            if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) {
                at += 2;
                continue;
            }
            if (after == 0xFF) {
                ++at;
                continue;
            }
            break;
        }
    }
}

ReadPicture readPicture(const QByteArray &bytes, const PictureLimits &wanted)
{
    // Caps above the defaults would outrun the allocation limit; they are not raised.
    const PictureLimits highest;
    PictureLimits limits = wanted;
    limits.maxSide = std::min(limits.maxSide, highest.maxSide);
    limits.maxPixels = std::min(limits.maxPixels, highest.maxPixels);
    if (bytes.size() > limits.maxBytes)
        return { {}, PictureError::tooManyBytes };
    const std::optional<PictureFormat> format = sniffPictureFormat(bytes);
    if (!format || !limits.formats.testFlag(*format))
        return { {}, PictureError::notAPicture };

    QByteArray data = bytes; // shared, not copied; the buffer only reads
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormatName(*format));
    // Only the handler of the sniffed format may read; no guessing from content or names.
    reader.setAutoDetectImageFormat(false);
    limitAllocations();

    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        return { {}, PictureError::notAPicture };
    if (declared.width() > limits.maxSide || declared.height() > limits.maxSide
        || qint64(declared.width()) * declared.height() > limits.maxPixels)
        return { {}, PictureError::tooManyPixels };

    if (*format == PictureFormat::jpeg && !jpegReachesEnd(bytes))
        return { {}, PictureError::broken };
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != declared)
        return { {}, PictureError::broken };
    return { std::move(image), std::nullopt };
}

} // namespace df

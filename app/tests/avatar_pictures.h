#pragma once
// Pictures for the avatar store's tests: plain PNGs of one colour, and PNGs whose frame is sound
// but whose data do not decode.

#include "picture_fixtures.h"

#include <QColor>
#include <QImage>

namespace df::testing {

inline QByteArray png(QColor colour, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return encoded(image, "png");
}

// The colour of a picture's first pixel; invalid for none.
inline QColor colourOf(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// A PNG whose header chunk fails its checksum.
inline QByteArray withWrongChecksum(QByteArray file)
{
    file[29] = char(file[29] ^ 0x5a); // the first byte of the header chunk's CRC
    return file;
}

// A PNG whose image data are junk after the zlib header, with checksums that match.
inline QByteArray withBrokenImageData(const QByteArray &file)
{
    QList<PngChunk> chunks = pngChunks(file);
    for (PngChunk &chunk : chunks) {
        if (chunk.type == "IDAT")
            chunk.data = chunk.data.left(2) + QByteArray(chunk.data.size() - 2, '\x7f');
    }
    return joinPng(chunks);
}

} // namespace df::testing

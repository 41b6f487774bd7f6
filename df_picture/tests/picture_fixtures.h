#pragma once
// Pictures made for the tests, and hand-built PNG files for the hostile cases.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

namespace df::testing {

// The picture in the given format ("png", "jpeg", "webp", "bmp", "tiff"); quality as for Qt.
QByteArray encoded(const QImage &image, const char *format, int quality = -1);

// A picture of the size filled with `background`, with each rectangle filled in its colour.
struct Fill
{
    QRect rect;
    QColor colour;
};
QImage picture(QSize size, QColor background, const QList<Fill> &fills);

// Noise that compresses badly, so files of a few hundred kilobytes are easy to make.
QImage noise(QSize size, quint32 seed = 1);

// Squares of `block` pixels in random colours: photo-like in size once compressed, with no
// plain background.
QImage blocks(QSize size, int block, quint32 seed = 1);

// A PNG file built from its chunks: the signature, IHDR (8-bit RGBA of the size), the IDAT
// holding `rows` (zlib-compressed as given, one filter byte per row included) and IEND.
QByteArray pngFile(QSize declared, const QByteArray &rows);

// The chunks of a PNG file, and the file put back together (CRCs recomputed unless kept).
struct PngChunk
{
    QByteArray type;
    QByteArray data;
    quint32 crc = 0;
};
QList<PngChunk> pngChunks(const QByteArray &file);
QByteArray joinPng(const QList<PngChunk> &chunks, bool recomputeCrcs = true);
quint32 crc32Of(const QByteArray &typeAndData);

// A GIF of the size (one colour), which Qt reads but our reader must not.
QByteArray gifFile(QSize size);

} // namespace df::testing

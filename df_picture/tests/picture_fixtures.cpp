/*
 * Builds the inputs the tests read: flat, random and block pictures, the files Qt encodes from
 * them, and PNG and GIF files put together byte by byte. The random pictures repeat for the same
 * seed and size. pngChunks takes a PNG apart and joinPng puts it back, so a test can spoil one
 * chunk in between. pngFile ends in joinPng too, which has crc32Of fill in the checksums unless
 * told to keep those given.
 */
#include "picture_fixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>
#include <stdexcept>

namespace df::testing {

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer at its own default.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot write a " + std::string(format)
                                 + " fixture: " + writer.errorString().toStdString());
    return bytes;
}

QImage picture(QSize size, QColor background, const QList<Fill> &fills)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(background);
    for (const Fill &fill : fills) {
        // Clipped so that no pixel is set outside the picture. QRect's bottom and right are
        // inclusive, hence <= below: 100 wide from x = 20 ends at 119.
        const QRect rect = fill.rect & image.rect();
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                image.setPixelColor(x, y, fill.colour);
        }
    }
    return image;
}

QImage noise(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QImage blocks(QSize size, int block, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // `block` must be above zero, or the loops never advance. Blocks that overhang the right or
    // bottom edge are clipped by the painter.
    for (int y = 0; y < size.height(); y += block) {
        for (int x = 0; x < size.width(); x += block)
            painter.fillRect(x, y, block, block, QColor::fromRgb(random.generate() | 0xff000000u));
    }
    return image;
}

quint32 crc32Of(const QByteArray &typeAndData)
{
    // Built once, on the first call: entry n is what eight single-bit steps make of the byte n, so
    // the loop below takes a whole byte at a time.
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    for (char byte : typeAndData)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

QByteArray joinPng(const QList<PngChunk> &chunks, bool recomputeCrcs)
{
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk &chunk : chunks) {
        char number[4];
        // The length counts the data alone, while the CRC covers type and data.
        qToBigEndian(quint32(chunk.data.size()), number);
        file.append(number, 4);
        file.append(chunk.type);
        file.append(chunk.data);
        qToBigEndian(recomputeCrcs ? crc32Of(chunk.type + chunk.data) : chunk.crc, number);
        file.append(number, 4);
    }
    return file;
}

QList<PngChunk> pngChunks(const QByteArray &file)
{
    QList<PngChunk> chunks;
    qsizetype at = 8;
    // Twelve bytes are the smallest chunk: length, type and CRC of four each, with no data, as in
    // IEND.
    while (at + 12 <= file.size()) {
        const auto length = qFromBigEndian<quint32>(file.constData() + at);
        PngChunk chunk { file.mid(at + 4, 4), file.mid(at + 8, length), 0 };
        chunk.crc = qFromBigEndian<quint32>(file.constData() + at + 8 + length);
        chunks.append(chunk);
        at += 12 + length;
    }
    return chunks;
}

QByteArray pngFile(QSize declared, const QByteArray &rows)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(declared.width()), header.data());
    qToBigEndian(quint32(declared.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    // qCompress puts a four-byte length before the zlib stream, which PNG does not have, so it is
    // cut off. `rows` is not compared with the declared size, so the two may disagree.
    return joinPng({ { "IHDR", header }, { "IDAT", qCompress(rows).mid(4) }, { "IEND", {} } });
}

QByteArray gifFile(QSize size)
{
    QByteArray gif("GIF89a");
    // GIF numbers go low byte first: 300 (0x012c) is written as 2c 01.
    const auto little16 = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    little16(size.width());
    little16(size.height());
    // The length is given because the bytes include zeros, where a plain C string would end.
    gif.append("\x80\x00\x00", 3); // a global table of two colours
    gif.append("\xff\x00\x00\x00\x00\xff", 6);
    // A comment, so the file is not refused for its size alone.
    const QByteArray comment("a picture in a format we do not take, one colour");
    gif.append("\x21\xfe", 2);
    // The length has one byte, so the comment must stay within 255.
    gif.append(char(comment.size()));
    gif.append(comment);
    gif.append('\0');
    gif.append(',');
    little16(0);
    little16(0);
    little16(size.width());
    little16(size.height());
    gif.append('\0');
    // Codes are three bits wide, packed from the low bit: 0x44 0x01 reads as 4 (clear), 0 (the
    // colour), 5 (end). That is one pixel, whatever size is declared.
    gif.append("\x02\x02\x44\x01\x00", 5); // LZW: the first colour, then the end code
    gif.append(';');
    return gif;
}

} // namespace df::testing

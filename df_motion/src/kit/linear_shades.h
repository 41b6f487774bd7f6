#pragma once
// What the kit's fills that write straight into an image's pixels share: Qt's rounded multiply
// of a pixel by an alpha, and a linear gradient's colour by device pixel.

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QRgb>
#include <QTransform>
#include <algorithm>
#include <array>
#include <optional>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace df::kit {

// The image a canvas paints straight into, unclipped and premultiplied, or none.
QImage *paintedImage(QPainter &canvas);

// Premultiplied pixels times an 8-bit alpha / 255, rounded as Qt's blends round.
inline QRgb byteMul(QRgb x, uint a)
{
    uint low = (x & 0xff00ff) * a;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return low | high;
}

#if defined(__GNUC__) && defined(__x86_64__)
// byteMul's division, sixteen 16-bit channels at a time where the processor has AVX2: each
// x / 255, rounded as byteMul rounds.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i divide255Wide(__m256i x)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Premultiplied pixels laid over others, both as 16-bit channels, as Qt's source-over lays them.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i
laidOverWide(__m256i under, __m256i over)
{
    const __m256i keep = _mm256_sub_epi16(
        _mm256_set1_epi16(255), _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(over, 0xFF), 0xFF));
    return _mm256_add_epi16(divide255Wide(_mm256_mullo_epi16(under, keep)), over);
}
#endif

// A padded linear gradient's colour at each device pixel: its share along the gradient steps by
// a fixed amount per pixel across and per pixel down.
struct LinearShades
{
    double first = 0; // the share at the centre of device pixel (0, 0)
    double across = 0;
    double down = 0;
    std::array<QRgb, 256> colours {}; // premultiplied, by share in 255ths

    QRgb at(double share) const
    {
        // Clamped before it becomes an integer: a share far outside 0..1 would not fit one.
        return colours[size_t(std::clamp(share * 255 + 0.5, 0.0, 255.0))];
    }

    // For a plain linear gradient in the brush's own coordinates, padded, seen through
    // `device`; anything else is left to Qt.
    static std::optional<LinearShades> of(const QBrush &brush, const QTransform &device);
};

} // namespace df::kit

#include "df_motion/kit/radial_light.h"

#include "df_motion/kit/wide_pixels.h"

#include <QImage>
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_BLENDS 1
#endif

namespace df::kit {
namespace {

using Stops = std::span<const LightStop>;

// The light's pixels are looked up by the squared distance over the squared radius, so a pixel
// needs no square root. At most this many entries: near the centre, where the distance grows
// fastest with its square, one entry then spans 1/64 of the radius.
constexpr int kMostEntries = 4096;

// Rows of a bubble's body asked for ahead of their blending.
constexpr int kRowsAhead = 4;

// Rounds as std::lround does for the non-negative numbers here, without a call into libm for
// each of thousands of entries.
int roundedLevel(double level)
{
    const int whole = int(level);
    return level - whole >= 0.5 ? whole + 1 : whole;
}

QRgb lightAt(QRgb colour, double opacity)
{
    const int alpha = roundedLevel(std::clamp(opacity, 0.0, 1.0) * 255);
    return qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
}

// One entry per squared pixel of radius, in a power of two so lights of about one size share a
// table: neighbouring entries then differ by well under a level, the centre pixel included.
int entriesFor(double radius)
{
    int entries = 16;
    while (entries < kMostEntries && entries < radius * radius)
        entries *= 2;
    return entries;
}

bool sameStops(const std::vector<LightStop> &kept, Stops stops)
{
    return std::equal(kept.begin(), kept.end(), stops.begin(), stops.end(), [](auto a, auto b) {
        return a.at == b.at && a.opacity == b.opacity;
    });
}

// Each entry's distance from the centre as a share of the radius, the same for every light of
// that many entries: its square root is taken once, not for every light a frame brings (each
// bubble's, with stops of its own).
const std::vector<double> &sharesFor(int entries)
{
    thread_local std::vector<double> kept[std::bit_width(unsigned(kMostEntries))];
    // Only the powers of two entriesFor gives are kept; any other is worked out each time.
    thread_local std::vector<double> other;
    const size_t slot = size_t(std::countr_zero(unsigned(entries)));
    const bool keepable = entries > 0 && entries <= kMostEntries
        && std::has_single_bit(unsigned(entries)) && slot < std::size(kept);
    std::vector<double> &shares = keepable ? kept[slot] : other;
    if (int(shares.size()) != entries) {
        shares.resize(size_t(entries));
        for (int i = 0; i < entries; ++i)
            shares[size_t(i)] = std::sqrt((i + 0.5) / entries);
    }
    return shares;
}

// The stops' opacity at each entry, whatever the colour: a frame's lights share a few shapes but
// many colours and opacities (each ember, each firefly), so the shape is worked out once.
const std::vector<double> &shapeFor(Stops stops, int entries)
{
    struct Kept
    {
        std::vector<LightStop> stops;
        std::vector<double> shape;
    };
    static constexpr size_t kKeptShapes = 16;
    thread_local std::vector<Kept> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (int(kept[i].shape.size()) == entries && sameStops(kept[i].stops, stops)) {
            std::rotate(kept.begin(), kept.begin() + qsizetype(i), kept.begin() + qsizetype(i) + 1);
            return kept.front().shape;
        }
    }
    if (kept.size() == kKeptShapes)
        kept.pop_back();
    Kept made { std::vector<LightStop>(stops.begin(), stops.end()),
                std::vector<double>(size_t(entries)) };
    const std::vector<double> &shares = sharesFor(entries);
    // Linear between the stops round a share, the first's before them and the last's after.
    // The shares grow entry by entry, so the first stop at or past each only moves on.
    const LightStop *first = stops.data();
    const LightStop *end = first + stops.size();
    const LightStop *next = first + 1;
    for (int i = 0; i < entries; ++i) {
        const double t = shares[size_t(i)];
        double &opacity = made.shape[size_t(i)];
        if (t <= first->at) {
            opacity = first->opacity;
            continue;
        }
        while (next != end && !(t <= next->at))
            ++next;
        if (next == end) {
            opacity = (end - 1)->opacity;
            continue;
        }
        const LightStop *previous = next - 1;
        const double span = next->at - previous->at;
        opacity = span > 0
            ? previous->opacity + (next->opacity - previous->opacity) * (t - previous->at) / span
            : next->opacity;
    }
    kept.insert(kept.begin(), std::move(made));
    return kept.front().shape;
}

// The light's colour at each entry from `from` up to `to`, between one pair of stops, whose
// level only grows or only falls there: where two entries have one colour, so do those between.
// Halving each stretch until its ends agree, a faint light's thousands of entries take a few
// hundred divisions; a light of its own (a bubble's body) fills its table so. The stretches are
// halved a round at a time, so the divisions of one round wait on none of each other's.
template<typename Colour>
void fillByHalves(
    std::vector<QRgb> &colours, int from, int to, QRgb first, QRgb last, const Colour &at)
{
    struct Stretch
    {
        int from;
        int to;
        QRgb first;
        QRgb last;
    };
    thread_local std::vector<Stretch> open;
    thread_local std::vector<Stretch> halved;
    open.assign(1, Stretch { from, to, first, last });
    while (!open.empty()) {
        halved.clear();
        for (const Stretch &stretch : open) {
            if (stretch.first == stretch.last) {
                std::fill(colours.begin() + stretch.from,
                          colours.begin() + stretch.to + 1,
                          stretch.first);
                continue;
            }
            colours[size_t(stretch.from)] = stretch.first;
            colours[size_t(stretch.to)] = stretch.last;
            if (stretch.to - stretch.from <= 1)
                continue;
            const int middle = stretch.from + (stretch.to - stretch.from) / 2;
            const QRgb half = at(middle);
            halved.push_back({ stretch.from, middle, stretch.first, half });
            halved.push_back({ middle, stretch.to, half, stretch.last });
        }
        std::swap(open, halved);
    }
}

// The first entry from `from` whose share lies beyond `at`: the shares grow entry by entry.
int firstBeyond(const std::vector<double> &shares, int from, double at)
{
    if (!(at == at))
        return from;
    return int(std::upper_bound(shares.begin() + from, shares.end(), at) - shares.begin());
}

// The table's colours without the shape, worked out between each pair of stops as the shape
// and the table would give them entry by entry.
template<typename Level>
void tableByHalves(std::vector<QRgb> &colours, Stops stops, int entries, const Level &at)
{
    const std::vector<double> &shares = sharesFor(entries);
    const LightStop *first = stops.data();
    const LightStop *end = first + stops.size();
    int i = firstBeyond(shares, 0, first->at);
    std::fill(colours.begin(), colours.begin() + i, at(first->opacity));
    const LightStop *next = first + 1;
    while (i < entries) {
        while (next != end && !(shares[size_t(i)] <= next->at))
            ++next;
        if (next == end) {
            std::fill(colours.begin() + i, colours.begin() + entries, at((end - 1)->opacity));
            return;
        }
        const int beyond = firstBeyond(shares, i, next->at);
        const LightStop *previous = next - 1;
        const double span = next->at - previous->at;
        const auto entryAt = [&](int k) {
            const double t = shares[size_t(k)];
            return at(span > 0 ? previous->opacity
                              + (next->opacity - previous->opacity) * (t - previous->at) / span
                               : next->opacity);
        };
        fillByHalves(colours, i, beyond - 1, entryAt(i), entryAt(beyond - 1), entryAt);
        i = beyond;
    }
}

// The colour at each of the 256 opacities of `colour`, premultiplied once rather than per entry.
struct Levels
{
    QRgb at[256];

    explicit Levels(QRgb colour)
    {
        for (int alpha = 0; alpha < 256; ++alpha)
            at[alpha] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
    }
    QRgb operator()(double opacity) const
    {
        return at[roundedLevel(std::clamp(opacity, 0.0, 1.0) * 255)];
    }
};

// The table of a light of its own (a bubble's body, its stops smoothed for its size), met by no
// other light: nothing is kept for it, so it leaves the kept shapes and tables to the lights
// drawn every frame.
const std::vector<QRgb> &ownTableFor(double opacity, QRgb colour, Stops stops, int entries)
{
    thread_local std::vector<QRgb> table;
    const Levels at(colour);
    table.resize(size_t(entries) + 1);
    tableByHalves(table, stops, entries, [&](double shape) { return at(opacity * shape); });
    table[size_t(entries)] = at(opacity * stops.back().opacity);
    return table;
}

// The light's table: its pixels by squared distance, then the one beyond the rim. Scenes draw
// many lights alike (a row of lanterns), so the last few tables are kept; a table depends on
// nothing but what it is kept by.
const std::vector<QRgb> &tableFor(double opacity, QRgb colour, Stops stops, int entries)
{
    struct Kept
    {
        double opacity;
        QRgb colour;
        std::vector<LightStop> stops;
        std::vector<QRgb> table;

        bool matches(double o, QRgb c, Stops s, int n) const
        {
            return opacity == o && colour == c && int(table.size()) == n + 1 && sameStops(stops, s);
        }
    };
    // A frame's embers and fireflies each bring a light of their own; more kept tables let the
    // lanterns' and the vignette's, drawn every frame, outlast them.
    static constexpr size_t kKeptTables = 64;
    thread_local std::vector<Kept> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].matches(opacity, colour, stops, entries)) {
            // The most recent first, so a run of alike lights finds theirs at once.
            std::rotate(kept.begin(), kept.begin() + qsizetype(i), kept.begin() + qsizetype(i) + 1);
            return kept.front().table;
        }
    }
    if (kept.size() == kKeptTables)
        kept.pop_back();
    const std::vector<double> &shape = shapeFor(stops, entries);
    const Levels at(colour);
    Kept made { opacity, colour, std::vector<LightStop>(stops.begin(), stops.end()), {} };
    made.table.resize(size_t(entries) + 1);
    for (int i = 0; i < entries; ++i)
        made.table[size_t(i)] = at(opacity * shape[size_t(i)]);
    made.table[size_t(entries)] = at(opacity * stops.back().opacity);
    kept.insert(kept.begin(), std::move(made));
    return kept.front().table;
}

// The radius within which every stop gives no light, as a share of the radius.
double clearWithin(Stops stops)
{
    double clear = 0;
    for (const LightStop &stop : stops) {
        if (!(stop.opacity <= 0))
            break;
        clear = stop.at;
    }
    return clear;
}

// Where the light of one pixel is looked up: its squared distance over the squared radius, as
// a table index; `entries` beyond the rim.
struct Lookup
{
    float cx;
    float dy2;
    float scale; // entries per squared radius
    float entries;
    float stretch = 1; // across over down, for a light squeezed into an upright ellipse

    int at(int x) const
    {
        const float dx = (float(x) + 0.5f - cx) * stretch;
        return int(std::min((dx * dx + dy2) * scale, entries));
    }
};

// How a light meets the pixels under it: added, laid over, or laid atop (only where there are
// pixels already, which keep their opacity).
enum class Blending { add, over, atop };

QRgb blendOne(QRgb pixel, QRgb light, Blending blending)
{
    switch (blending) {
    case Blending::add:
        return addSaturated(pixel, light);
    case Blending::over:
        return light + byteMul(pixel, 255 - qAlpha(light));
    case Blending::atop:
        break;
    }
    // light * pixel alpha + pixel * (255 - light alpha), rounded once: never above 255 * 255 a
    // channel, since premultiplied channels are never above their alpha.
    return mixed255(light, qAlpha(pixel), pixel, 255 - qAlpha(light));
}

#if defined(__SSE2__) || defined(_M_X64)
// Each pixel's alpha in all four of its 16-bit channels.
__m128i alphas(__m128i channels)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
}

// Two pixels' channels as 16-bit numbers, blended.
template<Blending blending> __m128i blendChannels(__m128i pixels, __m128i light)
{
    const __m128i full = _mm_set1_epi16(255);
    const __m128i keep = _mm_mullo_epi16(pixels, _mm_sub_epi16(full, alphas(light)));
    if constexpr (blending == Blending::over)
        return _mm_add_epi16(divide255(keep), light);
    else
        return divide255(_mm_add_epi16(_mm_mullo_epi16(light, alphas(pixels)), keep));
}

// Four pixels blended, as Qt's own SSE2 blends compute them.
template<Blending blending> __m128i blendFour(__m128i pixels, __m128i light)
{
    if constexpr (blending == Blending::add) {
        return _mm_adds_epu8(pixels, light);
    } else {
        const __m128i zero = _mm_setzero_si128();
        return _mm_packus_epi16(blendChannels<blending>(_mm_unpacklo_epi8(pixels, zero),
                                                        _mm_unpacklo_epi8(light, zero)),
                                blendChannels<blending>(_mm_unpackhi_epi8(pixels, zero),
                                                        _mm_unpackhi_epi8(light, zero)));
    }
}

template<Blending blending>
void blendSpan(QRgb *line, int from, int to, const Lookup &lookup, const QRgb *table)
{
    int x = from;
    const __m128 four = _mm_set1_ps(4);
    const __m128 dy2 = _mm_set1_ps(lookup.dy2);
    const __m128 scale = _mm_set1_ps(lookup.scale);
    const __m128 entries = _mm_set1_ps(lookup.entries);
    const __m128 stretch = _mm_set1_ps(lookup.stretch);
    __m128 dx = _mm_setr_ps(float(x) + 0.5f - lookup.cx,
                            float(x) + 1.5f - lookup.cx,
                            float(x) + 2.5f - lookup.cx,
                            float(x) + 3.5f - lookup.cx);
    alignas(16) int at[4];
    for (; x + 3 <= to; x += 4, dx = _mm_add_ps(dx, four)) {
        const __m128 across = _mm_mul_ps(dx, stretch);
        const __m128 share = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(across, across), dy2), scale);
        _mm_store_si128(reinterpret_cast<__m128i *>(at),
                        _mm_cvttps_epi32(_mm_min_ps(share, entries)));
        const __m128i light = _mm_setr_epi32(
            int(table[at[0]]), int(table[at[1]]), int(table[at[2]]), int(table[at[3]]));
        auto *target = reinterpret_cast<__m128i *>(line + x);
        _mm_storeu_si128(target, blendFour<blending>(_mm_loadu_si128(target), light));
    }
    for (; x <= to; ++x)
        line[x] = blendOne(line[x], table[lookup.at(x)], blending);
}
#else
template<Blending blending>
void blendSpan(QRgb *line, int from, int to, const Lookup &lookup, const QRgb *table)
{
    for (int x = from; x <= to; ++x)
        line[x] = blendOne(line[x], table[lookup.at(x)], blending);
}
#endif

#ifdef DF_WIDE_BLENDS
// Eight pixels at a time where the processor has AVX2, with the same arithmetic (and so the
// same pixels) as four at a time: no fused multiply-add is enabled here.
__attribute__((target("avx2"))) __m256i alphasWide(__m256i channels)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(channels, 0xFF), 0xFF);
}

template<Blending blending>
__attribute__((target("avx2"))) __m256i blendChannelsWide(__m256i pixels, __m256i light)
{
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i keep = _mm256_mullo_epi16(pixels, _mm256_sub_epi16(full, alphasWide(light)));
    if constexpr (blending == Blending::over)
        return _mm256_add_epi16(divide255Wide(keep), light);
    else
        return divide255Wide(_mm256_add_epi16(_mm256_mullo_epi16(light, alphasWide(pixels)), keep));
}

template<Blending blending>
__attribute__((target("avx2"))) void
blendWideSpan(QRgb *line, int from, int to, const Lookup &lookup, const QRgb *table)
{
    int x = from;
    const __m256 eight = _mm256_set1_ps(8);
    const __m256 dy2 = _mm256_set1_ps(lookup.dy2);
    const __m256 scale = _mm256_set1_ps(lookup.scale);
    const __m256 entries = _mm256_set1_ps(lookup.entries);
    const __m256 stretch = _mm256_set1_ps(lookup.stretch);
    const __m256i zero = _mm256_setzero_si256();
    __m256 dx = _mm256_add_ps(_mm256_set1_ps(float(x) - lookup.cx),
                              _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f));
    for (; x + 7 <= to; x += 8, dx = _mm256_add_ps(dx, eight)) {
        const __m256 across = _mm256_mul_ps(dx, stretch);
        const __m256 share
            = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(across, across), dy2), scale);
        const __m256i at = _mm256_cvttps_epi32(_mm256_min_ps(share, entries));
        // Eight reads rather than a gather: on the processors measured here the gather cost
        // more than the reads it replaces.
        alignas(32) int entry[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(entry), at);
        const __m256i light = _mm256_setr_epi32(int(table[entry[0]]),
                                                int(table[entry[1]]),
                                                int(table[entry[2]]),
                                                int(table[entry[3]]),
                                                int(table[entry[4]]),
                                                int(table[entry[5]]),
                                                int(table[entry[6]]),
                                                int(table[entry[7]]));
        auto *target = reinterpret_cast<__m256i *>(line + x);
        const __m256i pixels = _mm256_loadu_si256(target);
        if constexpr (blending == Blending::add) {
            _mm256_storeu_si256(target, _mm256_adds_epu8(pixels, light));
        } else {
            const __m256i low = blendChannelsWide<blending>(_mm256_unpacklo_epi8(pixels, zero),
                                                            _mm256_unpacklo_epi8(light, zero));
            const __m256i high = blendChannelsWide<blending>(_mm256_unpackhi_epi8(pixels, zero),
                                                             _mm256_unpackhi_epi8(light, zero));
            _mm256_storeu_si256(target, _mm256_packus_epi16(low, high));
        }
    }
    // Clean upper halves before the narrow code that finishes the row: left dirty, every SSE
    // instruction after it (here and in whatever the caller draws next) waits on them.
    _mm256_zeroupper();
    blendSpan<blending>(line, x, to, lookup, table);
}
#endif

using Blend = void (*)(QRgb *, int, int, const Lookup &, const QRgb *);

template<Blending blending> Blend blendFor()
{
#ifdef DF_WIDE_BLENDS
    const bool wide = pixelPath() >= PixelPath::avx2;
    if (wide)
        return blendWideSpan<blending>;
#endif
    return blendSpan<blending>;
}

std::optional<Blend> blendFor(QPainter::CompositionMode mode)
{
    switch (mode) {
    case QPainter::CompositionMode_Plus:
        return blendFor<Blending::add>();
    case QPainter::CompositionMode_SourceOver:
        return blendFor<Blending::over>();
    case QPainter::CompositionMode_SourceAtop:
        return blendFor<Blending::atop>();
    default:
        return std::nullopt;
    }
}

} // namespace

bool fillWholeImage(QPainter &canvas, const QColor &colour, QPainter::CompositionMode mode)
{
    const std::optional<Blend> blend = blendFor(mode);
    QImage *image = blend ? paintedImage(canvas) : nullptr;
    if (!image)
        return false;
    // A light whose every pixel looks up the one entry.
    const QRgb light = lightAt(colour.rgb(), canvas.opacity() * colour.alphaF());
    const Lookup lookup { 0, 0, 0, 0 };
    // Through the constant bits: the painter's image must not be detached under it.
    auto *bits = const_cast<uchar *>(image->constBits());
    for (int y = 0; y < image->height(); ++y)
        (*blend)(reinterpret_cast<QRgb *>(bits + qsizetype(y) * image->bytesPerLine()),
                 0,
                 image->width() - 1,
                 lookup,
                 &light);
    return true;
}

namespace {

bool fillLight(QPainter &canvas,
               const QRectF &area,
               QPointF centre,
               double radius,
               const QColor &colour,
               Stops stops,
               QPainter::CompositionMode mode,
               bool maySqueeze)
{
    const std::optional<Blend> blend = blendFor(mode);
    QImage *image = stops.size() > 0 && blend ? paintedImage(canvas) : nullptr;
    if (!image)
        return false;
    // Turned or not, a circle stays a circle when both axes scale alike and nothing slants;
    // upright and scaled unevenly, it is an upright ellipse, squeezed across.
    const QTransform transform = canvas.deviceTransform();
    const double scale = std::sqrt(std::abs(transform.determinant()));
    const bool similar = transform.type() <= QTransform::TxRotate
        && qFuzzyCompare(transform.m11(), transform.m22())
        && qFuzzyCompare(transform.m12(), -transform.m21());
    const bool upright = transform.type() <= QTransform::TxScale;
    const bool squeezed
        = maySqueeze && !similar && upright && transform.m11() > 0 && transform.m22() > 0;
    if (!(similar || squeezed) || !(scale > 0))
        return false;
    const float stretch = squeezed ? float(transform.m22() / transform.m11()) : 1.0f;
    const QPointF c = transform.map(centre);
    const double r = radius * (squeezed ? transform.m22() : scale);
    const QRectF deviceArea = transform.mapRect(area);
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(c.x()) || !std::isfinite(c.y())
        || !std::isfinite(deviceArea.width()) || !std::isfinite(deviceArea.height()))
        return false;
    // A turned area's bounds reach past it: fine only where no light is padded beyond the rim.
    if (!upright && stops.back().opacity > 0)
        return false;
    const QRect pixels = deviceArea.toAlignedRect() & image->rect();
    if (pixels.isEmpty())
        return true;

    // A light that may be squeezed is a bubble's body, its stops smoothed for its size.
    const double opacity = canvas.opacity() * colour.alphaF();
    const std::vector<QRgb> &table = maySqueeze
        ? ownTableFor(opacity, colour.rgb(), stops, entriesFor(r))
        : tableFor(opacity, colour.rgb(), stops, entriesFor(r));
    const int entries = int(table.size()) - 1;

    // Rows and spans that get no light are left alone: beyond the rim when nothing is padded
    // there, and the clear disc round the centre a vignette has.
    const bool darkBeyond = table[size_t(entries)] == 0;
    const double hole = clearWithin(stops) * r - 1;
    const auto *bits = image->constBits();
    // The columns the light reaches on a row `dy2` squared from its centre; none (from past to)
    // where it misses the row.
    const auto reached = [&](double dy2) {
        int from = pixels.left();
        int to = pixels.right();
        if (darkBeyond) {
            if (dy2 >= r * r)
                return std::pair(to + 1, to);
            const double half = std::sqrt(r * r - dy2) / stretch;
            from = std::max(from, int(std::floor(c.x() - half - 0.5)));
            to = std::min(to, int(std::ceil(c.x() + half - 0.5)));
        }
        return std::pair(from, to);
    };
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const double dy = y + 0.5 - c.y();
        const double dy2 = dy * dy;
#if defined(__SSE2__) || defined(_M_X64)
        // A bubble's body lies over rows fresh from memory, each a page or more past the last,
        // where the processor does not look ahead by itself: a few rows early their first lines
        // are asked for, and it streams the rest. Only bodies ask: there it was measured to pay.
        if (maySqueeze && y + kRowsAhead <= pixels.bottom()) {
            const double ahead = y + kRowsAhead + 0.5 - c.y();
            const auto [aheadFrom, aheadTo] = reached(ahead * ahead);
            const uchar *row = bits + qsizetype(y + kRowsAhead) * image->bytesPerLine();
            for (int x = aheadFrom; x <= std::min(aheadTo, aheadFrom + 63); x += 16)
                _mm_prefetch(reinterpret_cast<const char *>(row + 4 * qsizetype(x)), _MM_HINT_T0);
        }
#endif
        const auto [from, to] = reached(dy2);
        if (from > to)
            continue;
        int holeFrom = to + 1;
        int holeTo = to;
        if (hole > 0 && dy2 < hole * hole) {
            const double half = std::sqrt(hole * hole - dy2) / stretch;
            holeFrom = std::max(from, int(std::ceil(c.x() - half - 0.5)));
            holeTo = std::min(to, int(std::floor(c.x() + half - 0.5)));
        }
        auto *line = reinterpret_cast<QRgb *>(const_cast<uchar *>(bits)
                                              + qsizetype(y) * image->bytesPerLine());
        const Lookup lookup {
            float(c.x()), float(dy2), float(entries / (r * r)), float(entries), stretch
        };
        (*blend)(line, from, std::min(to, holeFrom - 1), lookup, table.data());
        (*blend)(line, std::max(from, holeTo + 1), to, lookup, table.data());
    }
    return true;
}

} // namespace

bool fillRadialLight(QPainter &canvas,
                     const QRectF &area,
                     QPointF centre,
                     double radius,
                     const QColor &colour,
                     std::initializer_list<LightStop> stops,
                     QPainter::CompositionMode mode)
{
    return fillLight(
        canvas, area, centre, radius, colour, Stops(stops.begin(), stops.size()), mode, false);
}

bool fillEllipticLight(QPainter &canvas,
                       const QRectF &area,
                       QPointF centre,
                       double radius,
                       const QColor &colour,
                       std::span<const LightStop> stops,
                       QPainter::CompositionMode mode)
{
    return fillLight(canvas, area, centre, radius, colour, stops, mode, true);
}

} // namespace df::kit

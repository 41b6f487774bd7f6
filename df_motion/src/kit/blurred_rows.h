#pragma once
// The rows of a blurred fill: its coverage scaled up and coloured, and laid over an image's
// pixels, eight or sixteen pixels a step where the pixel path is wide, with the same arithmetic as
// one at a time.

#include "kit/linear_shades.h"

#include <QRgb>
#include <algorithm>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#define DF_WIDE_ROWS 1
#endif

namespace df::kit::blurred {

// An alpha of 0..255, rounded; values stay within 0..255 but for float error, and adding a
// half and truncating rounds.
inline uint alphaOf(float value)
{
    return uint(std::clamp(int(value + 0.5f), 0, 255));
}

// One row of scaled-up coverage: for each output pixel, the blended source row's value left of
// it (`from`), its right neighbour, and how far towards that neighbour the pixel lies.
struct Row
{
    const float *values;
    const int *from;
    const float *towards;

    float at(int x) const
    {
        const float p = values[from[x]];
        const float q = values[from[x] + 1];
        return p + (q - p) * towards[x];
    }
};

// A row of coverage coloured by `shades`, one colour for each alpha, into `out`.
void colourRow(QRgb *out, int width, const Row &row, const QRgb *shades);

// A row of coverage coloured by a linear gradient whose share at its first pixel is `start`.
void shadeRow(QRgb *out, int width, const Row &row, const LinearShades &shades, double start);

// Premultiplied pixels laid over a line, or added to it, as Qt's blends compute them.
void layRow(QRgb *line, const QRgb *pixels, int width, bool add);

#ifdef DF_WIDE_ROWS
// Where each scaled-up column of a wide blur samples, worked out once for all its rows.
// Columns go eight at a time from the line's first; `base` is the first source column of eight
// columns that sample at most eight neighbouring ones (-1 where they spread wider), `offset`
// each column's own past it.
struct Columns
{
    std::vector<int> from;
    std::vector<float> towards;
    std::vector<int> base;
    std::vector<int> offset;
};

// One of the plain wide blurs laid together, on one row: its blended source row, where each
// column samples and the colour at each level; it is laid over the columns `start` to `end`.
struct JoinedRow
{
    const float *values;
    const int *from;
    const float *towards;
    const int *base;
    const int *offset;
    const QRgb *shades;
    // Whether every level it reaches is below 64.
    bool fewLevels;
    int start;
    int end;
};

// One blur laid over a line from `start` to `end`, as colourRow and layRow make and lay it, without
// a row of coloured pixels in between; only where the pixel path is AVX2 or wider.
void layOverWideRow(QRgb *line, const JoinedRow &layer);
#endif

} // namespace df::kit::blurred

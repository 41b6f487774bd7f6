/*
 * Measures a painter path by distance along it: the constructor cuts the path into contours of
 * lines and cubics, each piece knowing the length at which it starts. Curves also get a table from
 * parameter to length, filled by recursive halving. Lookups go from a distance to the piece
 * holding it, then through that table to a parameter, from which points, tangents and cut-out
 * segments are worked out. Distances are clamped to the contour.
 */
#include "df_motion/kit/path_measure.h"

#include <QLineF>
#include <algorithm>
#include <array>
#include <cmath>

namespace df::kit {
namespace {

using Cubic = std::array<QPointF, 4>;

// A curve is split until each piece is within this distance (path units) of a straight line
// travelled at even speed, so that distance along a piece maps linearly to its parameter.
constexpr double kTolerance = 0.005;
// Bounds the halving at 4096 table entries for one curve, even where the tolerance is never met.
constexpr int kMaxDepth = 12;

double distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

// Splits a cubic at t into the part before and the part after.
std::pair<Cubic, Cubic> split(const Cubic &c, double t)
{
    const QPointF ab = lerp(c[0], c[1], t), bc = lerp(c[1], c[2], t), cd = lerp(c[2], c[3], t);
    const QPointF abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
    const QPointF mid = lerp(abc, bcd, t);
    return { Cubic { c[0], ab, abc, mid }, Cubic { mid, bcd, cd, c[3] } };
}

// The part of a cubic between parameters t0 < t1.
Cubic part(const Cubic &c, double t0, double t1)
{
    // Cuts the end off first, which rescales the start: for 0.25 to 0.5 the first half is kept,
    // then cut at 0.25 / 0.5 = 0.5. The second call has t1 = 1, so the recursion goes one level
    // deep.
    if (t1 < 1)
        return part(split(c, t1).first, t0 / t1, 1);
    if (t0 <= 0)
        return c;
    return split(c, t0).second;
}

// Appends the end parameter and running length of each flat enough piece. The first half is done
// before the second, so both columns of the table ascend, as the binary search in parameterAt
// needs. The length carries on across the calls and must start at 0.
void flatten(const Cubic &c,
             double t0,
             double t1,
             int depth,
             double &length,
             std::vector<std::pair<double, double>> &table)
{
    const double chord = distance(c[0], c[3]);
    const double polygon = distance(c[0], c[1]) + distance(c[1], c[2]) + distance(c[2], c[3]);
    // A cubic that runs straight at even speed has its inner control points at one and two thirds
    // of the chord; this sums how far they stray. A straight curve with bunched control points is
    // therefore still split.
    const double uneven
        = distance(c[1], lerp(c[0], c[3], 1.0 / 3)) + distance(c[2], lerp(c[0], c[3], 2.0 / 3));
    if (depth >= kMaxDepth || uneven <= kTolerance) {
        // Gravesen's estimate of the arc length from chord and control polygon.
        length += (2 * chord + polygon) / 3;
        table.emplace_back(t1, length);
        return;
    }
    const auto [a, b] = split(c, 0.5);
    const double mid = (t0 + t1) / 2;
    flatten(a, t0, mid, depth + 1, length, table);
    flatten(b, mid, t1, depth + 1, length, table);
}

} // namespace

double ContourMeasure::Piece::parameterAt(double distance) const
{
    if (!curve)
        return length > 0 ? std::clamp(distance / length, 0.0, 1.0) : 0.0;
    // Finds the first entry at or past the distance and interpolates from the one before. With
    // entries (0.5, 4) and (1, 10), a distance of 7 gives 0.5 + 0.5 * 3 / 6 = 0.75.
    auto it = std::lower_bound(
        table.begin(), table.end(), distance, [](const auto &e, double d) { return e.second < d; });
    if (it == table.end())
        return 1;
    // The table holds only the ends of its stretches, so the curve's own start is supplied here.
    const auto [t0, l0] = it == table.begin() ? std::pair(0.0, 0.0) : *(it - 1);
    const auto [t1, l1] = *it;
    // A stretch without length would divide by zero below.
    if (l1 <= l0)
        return t1;
    return t0 + (t1 - t0) * std::clamp((distance - l0) / (l1 - l0), 0.0, 1.0);
}

QPointF ContourMeasure::Piece::pointAt(double t) const
{
    if (!curve)
        return lerp(p[0], p[3], t);
    const double u = 1 - t;
    return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t)
        + p[3] * (t * t * t);
}

QPointF ContourMeasure::Piece::derivativeAt(double t) const
{
    if (!curve)
        return p[3] - p[0];
    const double u = 1 - t;
    const QPointF d
        = (p[1] - p[0]) * (3 * u * u) + (p[2] - p[1]) * (6 * u * t) + (p[3] - p[2]) * (3 * t * t);
    if (!qFuzzyIsNull(d.x()) || !qFuzzyIsNull(d.y()))
        return d;
    // A control point on its end point: the curve leaves along the next control point.
    const QPointF alt = t < 0.5 ? p[2] - p[0] : p[3] - p[1];
    if (!qFuzzyIsNull(alt.x()) || !qFuzzyIsNull(alt.y()))
        return alt;
    // Both fallbacks vanished too, so only the chord is left; it may also be zero, which tangentAt
    // handles.
    return p[3] - p[0];
}

std::pair<const ContourMeasure::Piece *, double> ContourMeasure::locate(double distance) const
{
    distance = std::clamp(distance, 0.0, _length);
    // The piece wanted is the last one starting at or before the distance, so a joint belongs to
    // the piece after it and tangentAt gives the outgoing direction there. The contour must have a
    // piece; those PathMeasure stores do, as their length is above zero.
    auto it
        = std::upper_bound(_pieces.begin(), _pieces.end(), distance, [](double d, const Piece &p) {
              return d < p.start;
          });
    const Piece &piece = it == _pieces.begin() ? _pieces.front() : *(it - 1);
    return { &piece, piece.parameterAt(distance - piece.start) };
}

QPointF ContourMeasure::pointAt(double distance) const
{
    const auto [piece, t] = locate(distance);
    return piece->pointAt(t);
}

QPointF ContourMeasure::tangentAt(double distance) const
{
    const auto [piece, t] = locate(distance);
    const QPointF d = piece->derivativeAt(t);
    const double n = std::hypot(d.x(), d.y());
    return n > 0 ? d / n : QPointF(1, 0);
}

QPainterPath ContourMeasure::segment(double from, double to) const
{
    QPainterPath out;
    appendSegment(out, from, to);
    return out;
}

void ContourMeasure::appendSegment(QPainterPath &out, double from, double to) const
{
    from = std::clamp(from, 0.0, _length);
    to = std::clamp(to, 0.0, _length);
    // Also keeps an empty contour, whose length is 0, from reaching pointAt below.
    if (!(from < to))
        return;
    out.moveTo(pointAt(from));
    for (const Piece &piece : _pieces) {
        const double end = piece.start + piece.length;
        if (end <= from)
            continue;
        if (piece.start >= to)
            break;
        // Only the pieces holding the two ends are cut; those between run from 0 to 1. Each piece
        // begins where the last one ended, so one moveTo serves the whole segment.
        const double t0 = from > piece.start ? piece.parameterAt(from - piece.start) : 0.0;
        const double t1 = to < end ? piece.parameterAt(to - piece.start) : 1.0;
        if (!piece.curve) {
            out.lineTo(piece.pointAt(t1));
        } else if (t1 > t0) {
            const Cubic c = part(Cubic { piece.p[0], piece.p[1], piece.p[2], piece.p[3] }, t0, t1);
            out.cubicTo(c[1], c[2], c[3]);
        }
    }
}

PathMeasure::PathMeasure(const QPainterPath &path)
{
    ContourMeasure contour;
    QPointF first, current;
    // Stores the contour so far and starts afresh; one without length, such as a lone move, is
    // dropped. It has to run before first and current are overwritten, since they decide whether
    // the contour is closed.
    auto finish = [this, &contour, &first, &current] {
        if (contour._length > 0) {
            contour._closed = distance(first, current) < 1e-9;
            _contours.push_back(std::move(contour));
        }
        contour = ContourMeasure();
    };
    auto add = [&contour](ContourMeasure::Piece piece) {
        if (piece.length <= 0)
            return; // a piece that goes nowhere has no direction and adds no length
        // Set before the length grows, so starts ascend strictly from 0 with no gaps, which
        // locate's search relies on.
        piece.start = contour._length;
        contour._length += piece.length;
        contour._pieces.push_back(std::move(piece));
    };

    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finish();
            first = current = e;
            break;
        case QPainterPath::LineToElement: {
            ContourMeasure::Piece piece;
            piece.p[0] = current;
            piece.p[3] = e;
            piece.length = distance(current, e);
            add(std::move(piece));
            current = e;
            break;
        }
        case QPainterPath::CurveToElement: {
            // A curve is stored as this element (first control) and two data elements.
            ContourMeasure::Piece piece;
            piece.curve = true;
            piece.p[0] = current;
            piece.p[1] = e;
            piece.p[2] = path.elementAt(i + 1);
            piece.p[3] = path.elementAt(i + 2);
            flatten(Cubic { piece.p[0], piece.p[1], piece.p[2], piece.p[3] },
                    0,
                    1,
                    0,
                    piece.length,
                    piece.table);
            current = piece.p[3];
            add(std::move(piece));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // No further move follows the last contour to store it.
    finish();
}

} // namespace df::kit

#pragma once
// Measuring a path one contour at a time: its length, the piece between two distances, and the
// point and direction at a distance. QPainterPath only measures the whole path, by percentage.

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace df::kit {

// One contour of a path (a move and everything drawn after it), measured along its curves.
class ContourMeasure
{
public:
    double length() const { return _length; }
    // True when the contour ends where it began.
    bool isClosed() const { return _closed; }

    // The part of the contour between two distances (clamped to 0..length), as a path that
    // begins with a move; empty when `from` is not below `to`.
    QPainterPath segment(double from, double to) const;
    // The same part appended to `out` as a contour of its own.
    void appendSegment(QPainterPath &out, double from, double to) const;

    // The point at a distance along the contour (clamped to 0..length).
    QPointF pointAt(double distance) const;
    // The unit direction of travel at a distance along the contour.
    QPointF tangentAt(double distance) const;

private:
    friend class PathMeasure;
    ContourMeasure() = default;

    struct Piece
    {
        QPointF p[4]; // a line uses p[0] and p[3]
        bool curve = false;
        double start = 0; // distance from the contour's start
        double length = 0;
        // (t, length from the piece's start) at the ends of the flattened spans of a curve.
        std::vector<std::pair<double, double>> table;

        double parameterAt(double distance) const;
        QPointF pointAt(double t) const;
        QPointF derivativeAt(double t) const;
    };

    // The piece holding a distance and the parameter there.
    std::pair<const Piece *, double> locate(double distance) const;

    std::vector<Piece> _pieces;
    double _length = 0;
    bool _closed = false;
};

class PathMeasure
{
public:
    // Contours of zero length draw nothing along their length and are left out.
    explicit PathMeasure(const QPainterPath &path);

    const std::vector<ContourMeasure> &contours() const { return _contours; }

private:
    std::vector<ContourMeasure> _contours;
};

} // namespace df::kit

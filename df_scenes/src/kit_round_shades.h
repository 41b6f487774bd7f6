#pragma once
// A sweep of colours round a centre shading tall shapes straight into an image canvas's pixels:
// Qt strokes a soap bubble's rainbow rim through its general stroker and rasteriser and works out
// the angle of every pixel with the C library's arc tangent, a fifth of a frame full of bubbles.

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace df::scenes {

// Fills `path` (in the canvas's coordinates) shaded by a conical gradient: its colours sweep round
// its centre, counterclockwise on screen from its angle, as Qt's do. Laid over or added as the
// kit's tall shapes are, each pixel in the colour Qt's fill gives it (or the next step's, where
// its angle falls within a ten-millionth of a radian of a step's edge), the edges within a few
// levels; answers false, having drawn nothing, where the kit's tall shapes would, and at less
// than full opacity.
bool shadeTallShapeSweep(QPainter &canvas,
                         const QPainterPath &path,
                         const QConicalGradient &gradient,
                         int fewestRows = 48);
// The same with `path` in device pixels and the gradient in the coordinates `toDevice` maps
// there: a stroke's outline, flattened in the device, shaded as the canvas had it.
bool shadeTallShapeSweep(QPainter &canvas,
                         const QPainterPath &path,
                         const QConicalGradient &gradient,
                         const QTransform &toDevice,
                         int fewestRows = 48);

// The colours of `count` points in a row of a sweep's `steps` (kGradientSteps of them, from
// gradientSteps): the first at `at`, each next one `step` further, relative to the sweep's centre,
// its start turned `start` radians. Eight at a time where the processor can, unless `wide` is
// false; the same colours either way.
void sweepRun(const QRgb *steps,
              QPointF at,
              QPointF step,
              double start,
              int count,
              QRgb *out,
              bool wide = true);

// shadeTallShapeSweep's colours for runs of device pixels, asked for along each row left to
// right; `back` maps device pixels to the gradient's coordinates. A run of a few pixels (an
// outline's edge) takes its colours from eight worked out at once from it on, kept for the runs
// after it, unless `wide` is false; the same colours either way.
class SweepShades
{
public:
    SweepShades(
        const QRgb *steps, const QTransform &back, QPointF centre, double start, bool wide = true);
    void operator()(int y, int x, int count, QRgb *out);
    // The colours of `count` pixels of row `y`, at `columns` (left to right, reaching seven
    // past `count`), each as the run that starts `intoRun[i]` pixels left of it has it: a row's
    // runs worked out together, the same colours.
    void row(int y, int count, const int *columns, const int *intoRun, QRgb *out);

private:
    QPointF at(int y, int x) const;

    const QRgb *_steps;
    QTransform _back;
    QPointF _centre;
    QTransform::TransformationType _type;
    double _start;
    bool _wide = false;
    float _roughFirst = 0; // where the steps start, in single precision
    // The eight steps kept: their row, first column and which were too close to call.
    int _keptRow = -1;
    int _keptFrom = 0;
    int _keptClose = 0;
    alignas(32) int _kept[8] = {};
};

} // namespace df::scenes

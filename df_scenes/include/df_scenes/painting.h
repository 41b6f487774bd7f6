#pragma once
// The painting scene: in a sunlit studio the sender paints five wavy bands of colour across a
// canvas on an easel, a long brush riding the tip of each; dabs bloom on the wall, drips run
// below the canvas, a cream label fades in with the message and the sender jumps.

#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct PaintingFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    std::array<double, 5> bands {}; // each band's progress along its path, 0..1
    int brushBand = -1; // the band the brush paints; -1 when no band is in progress
    QPointF tip; // the brush's tip, when it paints
    std::array<double, 9> drips {}; // each drip's length below the canvas
    double w = 0; // paint activity: the avatar bobs with the strokes
    double ax = -220; // the avatar's feet, at y 820
    Jump hop; // the jump at 4.5 s, with the bob in its lift
    double rot = 0;
    double label = 0; // the label fading in, 0..1
    double reveal = 0; // the message
};

PaintingFrame paintingFrame(double t, bool still, QSizeF size);

void painting(const Shot &shot);

} // namespace df::scenes

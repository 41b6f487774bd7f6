#pragma once
// The movie scene: red curtains open on a small cinema's screen, a film leader counts 3, 2, 1,
// the film lights up with the message on it, and the sender watches from the front row.

#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct MovieFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double c = 0; // the opening: curtains, screen and beam, 0..1
    double f = 0; // the film starting, 0..1
    double flicker = 1;
    bool leader = false; // the countdown leader is shown
    int digit = 3; // its number
    double wedge = 0; // the part of the turn its wedge has swept, 0..1
    double curtain = 500; // each side curtain's width: 500 closed, 96 open
    double sway = 0; // the curtains' folds while they open
    double k = 0; // the audience's light from the screen, 0..0.8
    Jump hop; // the avatar's jump at 4.5 s
    double lean = 0;
};

MovieFrame movieFrame(double t, bool still, QSizeF size);

void movie(const Shot &shot);

} // namespace df::scenes

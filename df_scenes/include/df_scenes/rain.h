#pragma once
// The rain scene: on a rainy evening street the sender walks in and opens a big umbrella that
// shelters the street below it, a note card pops in under it with the message, and then the
// rain eases and the sky clears.

#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct RainFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double clear = 0; // how far the sky has cleared, 0..1
    double rain = 1; // the rain's strength, 1 down to 0.2
    double open = 0; // the umbrella's shelter switch: above 0.5 no rain falls under it
    double vignette = 0.5;
    double walk = 0; // the avatar walking in, 0..1
    double ax = -240; // the avatar's feet, at y 800
    Jump hop; // the jump at 4.6 s, with the walk's hop in its lift
    double rot = 0;
    double o = 0; // the umbrella opening (overshoots)
    bool bounce = false; // drops bounce off the canopy
};

RainFrame rainFrame(double t, bool still, QSizeF size);

// Whether a streak starting at (x, y) is kept off the street by the umbrella.
bool rainSheltered(double x, double y, double open);

void rain(const Shot &shot);

} // namespace df::scenes

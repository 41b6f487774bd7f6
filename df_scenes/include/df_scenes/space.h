#pragma once
// The space scene: nebulae and twinkling stars, a ringed planet rising at the lower left, small
// planets on wide orbits, the sender drifting in wearing a glass helmet, and a comet that ends
// where the message card pops up. The camera pans and zooms on the shot's time.

#include <QPainterPath>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct SpaceFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double camX = 0; // the pan, also from the shot's time
    double c = 0; // the avatar drifting in, 0..1
    double f = 0; // the comet's way along its path, 0..1
    double ax = 0; // the avatar's anchor
    double ay = 0;
    double rot = 0; // the avatar's tilt
};

SpaceFrame spaceFrame(double t, bool still, QSizeF size);

// The comet's path from the upper right down to the card's centre.
QPainterPath spaceCometPath();

void space(const Shot &shot);

} // namespace df::scenes

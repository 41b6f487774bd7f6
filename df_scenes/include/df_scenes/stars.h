#pragma once
// The stars scene: a night sky fills with stars over dark hills, a constellation draws itself, a
// comet sweeps past the sender on a hilltop, the message is written on the sky and three shooting
// stars follow. The camera tilts up a little.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct StarsFrame
{
    double T = 0; // scene time: 5.0 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double camY = 0; // the camera's tilt, also from the shot's time
    double e = 0; // the comet's way along its path, 0..1
    double walk = 0; // the avatar walking in, 0..1
};

StarsFrame starsFrame(double t, bool still, QSizeF size);

// The comet's path across the sky.
QPainterPath cometPath();
// The y of the ground's top at x; the hilltop is at (300, 722).
double starsGround(double x);

struct ShootingStar
{
    bool shown = false;
    QPointF head;
    double opacity = 0;
};
// Shooting star i (0..2) at scene time T; never in still mode.
ShootingStar shootingStar(int i, double T, bool still);

void stars(const Shot &shot);

} // namespace df::scenes

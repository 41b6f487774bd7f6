#pragma once
// The parade scene: under pastel house fronts and pennants a procession marches in from the
// right, the sender first with a baton, then up to four companions from the cast; the first and
// last companions raise a banner with the message while confetti drifts down.

#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// Companions that march at most.
inline constexpr int kParadeMembers = 4;

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct ParadeFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double D = 1800; // the procession's march-in offset to the right
    double P = 0; // the step phase
    double u = 0; // the banner rising (overshoots)
    double sway = 0; // the banner's sway
    double top = 640; // the banner's top line
    Jump hop; // the avatar's jump at 4.2 s
    double pause = 1; // the avatar's march hop: 0 while it is paused round the jump
    double confetti = 0; // the confetti's opacity
};

ParadeFrame paradeFrame(double t, bool still, QSizeF size);

// Where member i of n marches once in place.
double paradePlace(int i, int n);

// The banner's left and right ends for n members at the offset D.
struct ParadeBanner
{
    double left = 0;
    double right = 0;
};
ParadeBanner paradeBanner(int n, double D);

void parade(const Shot &shot);

} // namespace df::scenes

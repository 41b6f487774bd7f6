#pragma once
// The confetti scene: the sender stands on a podium under fanning rays, bunting drops in,
// balloons rise, two bursts of confetti shoot up while the sender jumps, and a banner unrolls
// with the message.

#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct ConfettiFrame
{
    double T = 0; // scene time: 4.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double drop = 0; // the bunting dropping in (bounces)
    double c = 0; // the banner unrolling, 0..1
    double by = 268; // the banner's centre height
    Jump hop; // both jumps combined
};

ConfettiFrame confettiFrame(double t, bool still, QSizeF size);

// The height of string i's (0 or 1) ends.
double buntingEnd(const ConfettiFrame &v, int i);

struct Flake
{
    bool shown = false;
    QPointF place;
    double turn = 0; // radians
    double tumble = 1; // the vertical scale as it turns over
};
// Flake i (0..189) at scene time T over a stage whose bleed below is bleedY; never in still
// mode, nor once it has fallen out of the picture.
Flake confettiFlake(int i, double T, bool still, double bleedY);

void confetti(const Shot &shot);

} // namespace df::scenes

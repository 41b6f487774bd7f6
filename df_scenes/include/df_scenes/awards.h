#pragma once
// The awards scene: on a stage before a velvet curtain a golden cup rises on its pedestal, three
// spotlights sweep and settle on the centre, the sender walks in and jumps for joy while the
// audience cheers, cameras flash, confetti falls and a note card brings the message.

#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct AwardsFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double f = 0; // the spotlights: 0 roaming, 1 resting on the centre
    std::array<double, 3> feet {}; // each spotlight's foot, x at y 760
    double base = 1060; // the trophy's base line
    double ax = -220; // the avatar's feet, at y 770
    double bob = 0; // the walking step, up
    Jump hop1; // the big jump at 2.7 s
    Jump hop2; // the smaller one at 4.3 s
    double rot = 0;
    bool glint = false; // a glint band crosses the cup
    double glintLeft = 0; // its left edge in the cup's own space; 34 wide
    double cheer = 0; // the audience, 0..1
    double appear = 0; // the note card
    double reveal = 0; // the message
};

AwardsFrame awardsFrame(double t, bool still, QSizeF size);

void awards(const Shot &shot);

} // namespace df::scenes

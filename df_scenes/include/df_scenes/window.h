#pragma once
// The window scene: on a snowy night a light comes on behind a window, the curtains open, a
// garland lights up, the sender pops up inside and a sign below the sill brings the message.

#include <QColor>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct WindowFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double L = 0; // the room's light, 0..1
    double open = 0; // the curtains opening, 0..1
    double curtain = 296; // each curtain's width: 296 closed (overlapping), 86 open
    QColor curtainColour;
    std::array<double, 22> bulbs {}; // bulb i (1..21) lit, 0 dark; index 0 unused
    double ay = 980; // the avatar's feet, at x 690
    Jump hop; // the avatar's jump at 4.3 s
    double turn = 0; // the avatar's wobble as it arrives
    double sign = 0; // the sign dropping in, 0..1
    double swing = 0;
    double reveal = 0; // the message
};

WindowFrame windowFrame(double t, bool still, QSizeF size);

void window(const Shot &shot);

} // namespace df::scenes

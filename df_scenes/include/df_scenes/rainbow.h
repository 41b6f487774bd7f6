#pragma once
// The rainbow scene: a pale sky after a shower; the clouds part, the sun comes out and a rainbow
// draws itself band by band; the sender pops up on its top, slides down its side and hops, and a
// card with the message pops up on a bank of cloud puffs.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

inline constexpr int kRainbowBands = 7;

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct RainbowFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double v = 0; // the big clouds parting, 0..1
    std::array<double, kRainbowBands> bands {}; // how much of each band is drawn, 0..1
    double c = 0; // the running sparkle's way over the top, 0..1
    // The avatar: where it stands, its size, tilt, jump and shadow.
    QPointF at;
    double size = 0;
    double rot = 0;
    Jump hop;
    double shadow = 0;
    double d = 0; // the card popping up, 0..1
};

RainbowFrame rainbowFrame(double t, bool still, QSizeF size);

// Band i's whole arc: the upper half circle about (720, 800), from its left foot clockwise over
// the top to its right foot.
QPainterPath rainbowBand(int i);

void rainbow(const Shot &shot);

} // namespace df::scenes

#pragma once
// The picnic scene: a sunny meadow with a tree, a striped blanket unrolls, the sender walks in,
// the picnic things pop up on the blanket one after another, a card with the message pops up in
// the sky and butterflies flit over the grass.

#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The picnic things in painting order: basket, drink, cake slice, fruit, lilac cushion, golden
// cushion.
inline constexpr int kPicnicItems = 6;

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds).
struct PicnicFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double u = 0; // the blanket unrolling, 0..1
    double d = 0; // the blanket's right front corner, x
    double walk = 0; // the avatar walking in, 0..1
    double ax = 0; // the avatar's x
    std::array<double, kPicnicItems> pops {}; // each item's pop-in scale, 0 before its time
};

PicnicFrame picnicFrame(double t, bool still, QSizeF size);

void picnic(const Shot &shot);

} // namespace df::scenes

#pragma once
// The bubbles scene: a pastel sky with light beams full of rising soap bubbles; the sender blows
// a big bubble with the message card inside, it floats to the middle and pops, and the card
// springs to full size.

#include <QConicalGradient>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct BubblesFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double a = 0; // the big bubble floating to the middle, 0..1
    double grow = 0; // the big bubble growing at the wand, 0..1
    double inside = 0; // the card showing inside the bubble, 0..1
    double pop = 0; // the pop, 0..1; the bubble has popped once it is above 0
    double x = 0; // the big bubble's centre
    double y = 0;
    double cardScale = 0;
    double cardTilt = 0;
    double cardOpacity = 0; // the card's layer
    double ax = 0; // the avatar's x
    double lean = 0;
};

BubblesFrame bubblesFrame(double t, bool still, QSizeF size);

// The sweep of a bubble's rim about the origin: one clockwise turn on screen from +x through
// pink, yellow, mint, blue and lilac back to pink, at the opacity.
QConicalGradient bubbleRim(double opacity);

void bubbles(const Shot &shot);

} // namespace df::scenes

#pragma once
// The fairground scene: at dusk a Ferris wheel draws itself in and lights a chasing ring of
// bulbs, striped stalls rise, lamp strings light up, the sender slides in holding a balloon, a
// card framed by marquee lights brings the message and fireworks burst over the left of the sky.

#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The four fireworks in order: start, centre and colour.
struct Firework
{
    double start;
    QPointF centre;
    quint32 colour;
};
inline constexpr int kFireworks = 4;
extern const std::array<Firework, kFireworks> kFairgroundFireworks;

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct FairgroundFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double camY = 40; // from the shot's time: a layer of depth k is lowered by k camY
    double w = 0; // the share of the wheel drawn, 0..1
    double s0 = 0; // the wheel's base angle
    int A = 0; // the wheel bulbs' chase step: bulb n is bright when n - A is a multiple of 4
    int N = 0; // the marquee's chase step: light i is bright when i - N is a multiple of 5
    std::array<double, kFireworks> age {}; // seconds since each firework's start
    std::array<double, kFireworks> burn {}; // each firework's strength: 0 when not drawn
    double stall = 0; // the stalls rising (overshoots)
    double ax = -220; // the avatar's feet, at y 850
    Jump hop; // the jump at 4.4 s
    double rot = 0;
    QPointF balloon; // its centre
    double card = 0; // the card popping in, 0..1
    double reveal = 0; // the message
};

FairgroundFrame fairgroundFrame(double t, bool still, QSizeF size);

void fairground(const Shot &shot);

} // namespace df::scenes

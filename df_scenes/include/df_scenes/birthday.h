#pragma once
// The birthday scene: a cake slides into a warm party room, its candles light one by one while
// the room dims, a card in a ring of lights brings the title and the message, and confetti falls.

#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct BirthdayFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    std::array<double, 5> L {}; // candle j's light, 0..1
    double D = 0; // how far the room has dimmed, 0..0.34
    double cakeX = 2000; // the cake's centre on the table edge
    double appear = 0; // the note card, 0..1
    double reveal = 0; // the message on it
    double lean = 0; // the avatar leaning towards the cake
    bool confetti = false; // whether flakes are drawn
    double fade = 0; // the flakes' opacity
};

BirthdayFrame birthdayFrame(double t, bool still, QSizeF size);

// The radius of light i of the ring round the card.
double birthdayRingLight(double T, int i);
// The size of candle j's flame, 0 while it is unlit.
double birthdayFlame(const BirthdayFrame &v, int j);
// Candle j's flame over the top of its candle at `wick` (the cake's own units): empty while
// unlit, growing upwards from its base while the candle lights, then flickering.
QPainterPath birthdayFlamePath(const BirthdayFrame &v, int j, QPointF wick);

struct Pennant
{
    QPointF position;
    double turn = 0; // radians
};
// Pennant i (1..15) of the bunting across a stage of that bleed.
Pennant birthdayPennant(const BirthdayFrame &v, double bleedX, int i);

void birthday(const Shot &shot);

} // namespace df::scenes

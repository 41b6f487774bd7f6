#pragma once
// The plush scene: a gift box on a rug rattles, its flaps spring open, hearts and sparkles burst
// out and a teddy bear flies out in an arc to land beside it; a note card brings the message.

#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct PlushFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double rattle = 0; // the box's turn about the middle of its bottom edge
    double flaps = 0; // the flaps opening (bounces), 0..1
    double flight = 0; // the teddy's flight, 0..1; no teddy while 0
    QPointF teddy { 560, 600 }; // the teddy's feet
    double teddyScale = 0.5;
    double teddyTurn = -5.2;
    double ax = -220; // the avatar's feet
    double lean = 0;
    Jump hop; // the avatar's jump at 2 s
};

PlushFrame plushFrame(double t, bool still, QSizeF size);

struct PlushBurstItem
{
    bool shown = false;
    QPointF place;
    double opacity = 0;
};
// Item i (0..25) of the burst out of the box at scene time T; even items are hearts, odd ones
// sparkles. Never shown in still mode.
PlushBurstItem plushBurstItem(int i, double T, bool still);

void plush(const Shot &shot);

} // namespace df::scenes

#pragma once
// The gift scene: a wrapped present slides in and shakes, its lid bursts off, light and a burst
// of stars (hearts for partners) fly out, and a letter rises from the box with the message.

#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct GiftFrame
{
    double T = 0; // scene time: 5.0 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double bx = 1900; // the box's centre
    double shake = 0; // sideways, while it shakes
    double u = 0; // the lid's flight, 0..1
    QPointF lid { 1900, 412 }; // the lid's centre
    double lidTurn = 0; // radians
    double L = 0; // light from the open box
    double c = 0; // the letter rising, 0..1
    double unfold = 0; // the letter opening (overshoots)
    double reveal = 0; // the message
};

GiftFrame giftFrame(double t, bool still, QSizeF size);

// Where a burst item is at age e when it leaves the box in direction a (radians) with reach d.
QPointF giftBurstPlace(double e, double a, double d);

struct BurstItem
{
    bool shown = false;
    QPointF place;
    double opacity = 0;
};
// Item i (0..69) of the burst at scene time T; never shown in still mode.
BurstItem giftBurstItem(int i, double T, bool still);

void gift(const Shot &shot);

} // namespace df::scenes

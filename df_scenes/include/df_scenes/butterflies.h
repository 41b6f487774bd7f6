#pragma once
// The butterflies scene: four butterflies carry the message card over a spring meadow along a
// swooping curve and let it go at the centre, while sixteen more circle the meadow.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct ButterfliesFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double w = 0; // the card's way along its flight path, 0..1
    double heading = 0; // the path's direction there
    double settle = 0; // the card settling at the centre, 0..1
    double grow = 0; // the card growing to full size, 0..1
    QPointF card { -380, 120 }; // its centre
    double tilt = 0;
    double scale = 0.42;
    std::array<QPointF, 4> corners {}; // where the carriers hold the card
    std::array<QPointF, 4> carriers {}; // where they are: at the corners until they let go
    std::array<double, 16> fades {}; // the circling butterflies' opacities
    double ay = 1100; // the avatar's feet, at x 240
    double lean = 0;
    Jump hop; // the avatar's jump at 3.4 s
};

ButterfliesFrame butterfliesFrame(double t, bool still, QSizeF size);

// The card's way in from beyond the upper left corner to the centre.
QPainterPath butterfliesFlightPath();

void butterflies(const Shot &shot);

} // namespace df::scenes

#pragma once
// The plane scene: green hills on a bright day; the sender throws a paper plane that loops over
// the sky leaving a dashed trail and unfolds at the centre into a card with the message and a
// stamp. The camera pans a little during the first seconds.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct PlaneFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double camX = 0; // the pan, also from the shot's time
    double R = 0; // the plane's way along its flight, 0..1
    double U = 0; // the plane unfolding into the card, 0..1
    bool flying = false; // the plane is drawn
    QPointF at; // the plane's place
    double turn = 0; // its heading, clockwise on screen: the nose leads
    double size = 0; // its scale
    double lean = 0; // the avatar's throw
    double trailOpacity = 0;
};

PlaneFrame planeFrame(double t, bool still, QSizeF size);

// The plane's flight from the avatar's hand, looping over the sky to the card's centre.
QPainterPath flightPath();

// The trail's dashes along the flown part of the path: 11 units drawn every 26 units along each
// contour, one contour a dash.
QPainterPath trailDashes(const QPainterPath &flown);

void plane(const Shot &shot);

} // namespace df::scenes

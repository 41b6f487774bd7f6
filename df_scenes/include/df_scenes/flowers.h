#pragma once
// The flowers scene: a meadow at sunrise, three rows of flowers grow from the middle outwards,
// the sender rises out of the meadow and hops, a card with the message pops up inside a ring of
// little flowers and leaves (hearts for partners), and petals drift across.

#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct FlowersFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double sun = 0; // the sunrise, 0..1
    double sunY = 330; // the sun's centre height; it stands at x 1120
    double footY = 1000; // the avatar's foot line as it rises out of the meadow
    double appear = 0; // the card
    double reveal = 0; // the message on it
    double petals = 0; // the drifting petals' opacity
};

FlowersFrame flowersFrame(double t, bool still, QSizeF size);

// The meadow's top edge, the foot line of every row.
double flowersGround(double x);

// The size of item i (0..25) of the ring round the card; 0 or less draws nothing.
double ringItemSize(int i, double T);

// Flower i of a row of count flowers whose foot line is moved by lift, sized by scale, reading
// the streams from `stream` on and starting after delay, over a stage of that bleed.
struct RowFlower
{
    double x = 0; // its foot
    double y = 0;
    double stem = 0; // full stem height and head radius
    double head = 0;
    double grow = 0; // 0..1
    double sway = 0; // the lean of the tip
    QPointF tip() const; // where the head sits now
};
RowFlower rowFlower(const FlowersFrame &v,
                    int i,
                    int count,
                    double lift,
                    double scale,
                    int stream,
                    double delay,
                    double bleedX);

void flowers(const Shot &shot);

} // namespace df::scenes

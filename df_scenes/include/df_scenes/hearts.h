#pragma once
// The hearts scene: two pen tips draw a big heart in a soft pink room, it fills, takes a bow and
// beats, little hearts float into it from the sender and the message is written inside. Hearts
// rise through the picture the whole time.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct HeartsFrame
{
    double T = 0; // scene time: 5.0 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double draw = 0; // how much of the big heart's outline is drawn, 0..1
    double beat = 1; // the big heart's scale as it beats
    double fill = 0; // the cream fill's opacity, once the outline is closed
    double bow = 0; // the bow's size (overshoots); nothing before the outline is closed
    double avatarX = -200; // where the avatar stands, on the foot line 800
};

HeartsFrame heartsFrame(double t, bool still, QSizeF size);

// The big heart's left or right half, from its bottom point (0, 300) up to the dip (0, -150) in
// the heart's own frame, centred on (760, 370).
QPainterPath heartHalf(bool right);

struct LittleHeart
{
    bool shown = false;
    QPointF centre;
    double size = 0;
    double opacity = 0;
};
// Little heart i (0..5) at scene time T; never in still mode.
LittleHeart littleHeart(int i, double T, bool still);

struct RisingHeart
{
    QPointF centre;
    double size = 0;
};
// Heart i of a rising population that reads the streams from `stream` on, in hearts of `size`,
// over a stage of that bleed.
RisingHeart
risingHeart(const HeartsFrame &v, int i, int stream, double size, double bleedX, double bleedY);

void hearts(const Shot &shot);

} // namespace df::scenes

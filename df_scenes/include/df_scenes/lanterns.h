#pragma once
// The lanterns scene: night falls over a lake, the sender lights a sky lantern and lets it rise
// with the title and the message written on its paper. It letterboxes with its own bleed and
// drives its camera and zoom from its scene time, also in still mode.

#include <QSizeF>
#include <QString>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct LanternsFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double s = 1; // letterbox scale
    double bleedX = 40;
    double bleedY = 40;
    double N = 0; // night: 0 at dusk, 1 at night
    double m = 0; // camera offset; a layer of depth k moves down by k m
    double zoom = 1; // about (720, 450)
    double walk = 0; // the avatar walking in, 0..1
    double ax = 0; // the avatar's feet
    double ay = 0;
    double light = 0; // the lantern being lit, 0..1
    double flame = 0; // brightness with flicker
    double rise = 0; // the big lantern's rise, 0..1
    double lx = 0; // the big lantern's anchor
    double ly = 0;
    double ls = 0; // its size
    double lr = 0; // its rotation
};

// A pure function of its inputs; the painter and tests both read it.
LanternsFrame lanternsFrame(double t, bool still, QSizeF size);

// The y of the foreground hill's top line at x; the crest is at (430, 676).
double groundAt(double x);

// The message's font size on the big lantern as a share of its size: the longer the message (in
// code points), the smaller.
double lanternMessageSize(const QString &message);

// The scene routine.
void lanterns(const Shot &shot);

} // namespace df::scenes

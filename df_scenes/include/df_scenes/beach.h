#pragma once
// The beach scene: a low sun over a glittering sea, gulls and swaying palm fronds; the sender
// walks in along the shore leaving footprints, a wave rolls up and draws back, and the message
// shows written in the wet sand.

#include <QPointF>
#include <QSizeF>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds).
struct BeachFrame
{
    double T = 0; // scene time: 5.6 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double walk = 0; // the avatar walking in, 0..1
    double c = 0; // the wave rolling in, 0..1
    double h = 0; // the wave drawing back, 0..1
    double adv = 0; // how far the wave's edge has come up the sand: 0 when still
    double ax = 0; // the avatar's x
    double wet = 0; // how far the wet band reaches, 0..1
    double wetOpacity = 0; // it dries to half its darkness by the end
};

BeachFrame beachFrame(double t, bool still, QSizeF size);

// The footprint i (0..6) on the sand: shown only behind the walking avatar.
struct Footprint
{
    bool shown = false;
    QPointF centre;
};
Footprint beachFootprint(const BeachFrame &v, int i);

// Shell or starfish i (0..8): left out where it would lie on the message.
struct Shell
{
    bool shown = false;
    QPointF at;
    bool starfish = false;
};
Shell beachShell(int i);

void beach(const Shot &shot);

} // namespace df::scenes

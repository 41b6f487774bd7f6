#pragma once
// The tree scene: a seed drops into a hole in a sunny meadow, the sender waters it, a tree grows
// trunk, branches, leaves and blossoms, and a sign drops in beside the crown with the message.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>
#include <vector>

namespace df::scenes {

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct TreeFrame
{
    double T = 0; // scene time: 5.4 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double camY = 50; // the camera's offset per unit of layer depth, from the shot's time
    double sway = 0; // shared by the trunk's top, the branch tips and the crown
    double sunY = 520;
    bool seed = true; // the seed is shown
    double seedY = -60; // its centre
    double growth = 0; // the trunk, 0..1, grown from the ground up
    std::array<QPointF, 6> tips {}; // the branches' tips, drawn or not
    double ax = -200; // the avatar's feet, at y 778
    Jump hop; // the avatar's jump at 3.9 s
    double pour = 0; // the can's tilt while watering, 0..1..0
    bool can = false; // the watering can is shown
    bool drops = false; // water pours from it
    double sign = 0; // the sign dropping in, 0..1
    double signTurn = 0;
    double reveal = 0; // the message
};

TreeFrame treeFrame(double t, bool still, QSizeF size);

// The trunk's centre line from the ground to its top, which sways.
QPainterPath treeTrunkPath(double sway);

struct TrunkSegment
{
    QPainterPath path;
    double width = 0;
};
// The trunk grown so far: up to twelve equal lengths of its centre line, thinner upwards.
std::vector<TrunkSegment> treeTrunk(const TreeFrame &v);

void tree(const Shot &shot);

} // namespace df::scenes

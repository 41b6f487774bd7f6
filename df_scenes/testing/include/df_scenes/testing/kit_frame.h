#pragma once
// A small scene built the way every scene is, for tests, the frame tool and the benchmark: the
// backdrop, a stage with a still keyframe, layers back to front by depth, the actor jumping, a
// note card, sparkles, hills, a cloud, the stage's end and the vignette. New scenes copy it.

#include <df_scenes/cinema_kit.h>

namespace df::scenes::testing {

// Everything of a kit frame that moves, worked out once from the frame's inputs.
struct KitFrameValues
{
    double zoom = 1; // from the shot's time: it moves in still shows too
    double camX = 0;
    double time = 0; // the stage's time: the keyframe when still
    double motion = 1;
    Jump hop;
    double appear = 0; // the note card
    double reveal = 0;
    double vine = 0; // how much of the vine has grown
    double drift = 0; // the clouds' way across the sky
};

// How long a kit frame's show lasts, and the time it holds when still.
constexpr double kKitFrameSeconds = 6.0;
constexpr double kKitFrameStill = 3.2;

KitFrameValues kitFrameValues(double t, bool still);

void kitFrame(const Shot &shot);

} // namespace df::scenes::testing

#pragma once
// An uploaded picture comes alive through a pose: a shift, a turn and a squash or stretch,
// computed from a named motion and the time. The picture view applies it about the picture's
// bottom centre.

#include <QString>

namespace df::motion {

struct Pose
{
    double dx = 0; // logical pixels
    double dy = 0; // logical pixels, positive downwards
    double rotation = 0; // radians
    double scaleX = 1;
    double scaleY = 1;

    bool operator==(const Pose &) const = default;
};

// The pose of `motion` at `t` seconds for a picture `size` pixels across; shifts grow with the
// size. `still` gives the rest pose; a name no motion has gently rocks.
Pose poseFor(const QString &motion, bool still, double t, double size);

// Which of a person's uploaded pictures fits a gesture: "wave", "hug", "heart", "sleep",
// "cheer", or "main" for every other gesture.
QString uploadedPoseFor(const QString &gestureId);

// Smoothstep: x clamped to 0..1, eased in and out.
double _smooth(double x);

} // namespace df::motion

#pragma once
// One sampled pose of a drawn figure: where the hands reach, how the head and body turn, how
// open the eyes are, the mouth, what the hands hold. Made fresh for every frame.

#include <QPointF>
#include <QString>
#include <QStringList>

namespace df::motion {

// How long a gesture plays, in seconds.
inline constexpr double kGestureDuration = 5.5;

// The weight of a gesture's pose t seconds into it: up from 0 over the first 0.65 s, 1 in the
// middle, back down to 0 over the last 0.65 s.
double gestureEnvelope(double t);

struct Rig
{
    QPointF leftHand { 134, 311 };
    QPointF rightHand { 266, 311 };
    QPointF leftElbow { 122, 282 };
    QPointF rightElbow { 278, 282 };
    double headTilt = 0;
    double bob = 0; // negative lifts the figure
    double lean = 0; // about (200, 400)
    double eyeOpen = 1;
    double effectLevel = 0;
    QString handShape;
    QString mouth = QStringLiteral("smile");
    QString heldItem;
    bool openHands = false;
    bool heartHands = false;

    bool operator==(const Rig &) const = default;

    // The pose of `gesture` t seconds after it began ("idle" for none), idle life included.
    // With `reduced`, a gesture is one still frame and "idle" does not move at all.
    static Rig sample(QStringView gesture, double t, bool reduced = false);

    // The 34 gesture ids, without "idle".
    static const QStringList &gestureIds();
};

} // namespace df::motion

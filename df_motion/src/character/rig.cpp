/*
 * Works out the pose of a drawn figure at a given moment. Rig::sample first lays down an idle pose
 * with a gentle sway and a blink, then finds the gesture in kPoses by its id. The gesture's
 * function overwrites a copy of the idle rig, and the copy is blended back over the original with
 * the weight from gestureEnvelope. That weight rises from 0 and returns to 0, so joints start from
 * the idle pose and end in it. Nothing is carried from one call to the next: the same arguments
 * give the same rig.
 */
#include "df_motion/character/rig.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::abs;
using std::cos;
using std::sin;

constexpr double kRamp = 0.65; // seconds of ramp at each end of a gesture
// The moment, in seconds, that stands for a whole gesture when motion is reduced. Late movements
// have to be over by then: the arms of "hug" close at 2.0 and the hand of "missyou" arrives at
// about 2.5. "waiting" still shows its first face, since it changes only after 2.8.
constexpr double kReducedFrame = 2.5;
// The blink fills the end of each period. It starts at kBlinkMiddle - kBlinkHalf = 4.35 and ends
// at kBlinkMiddle + kBlinkHalf = 4.6, which is the period itself. Change these four together, or
// the eyes jump where the blink begins or where the period wraps.
constexpr double kBlinkPeriod = 4.6;
constexpr double kBlinkStart = 4.35;
constexpr double kBlinkMiddle = 4.475;
constexpr double kBlinkHalf = 0.125;
constexpr double kBlinkClosed = 0.05;

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Eases a ramp so that it starts and stops with no sudden change of speed: 0.25 gives about 0.16,
// 0.5 gives 0.5. It holds only for 0 to 1 (an x of 2 would give -4), so callers clamp first.
double smooth(double x)
{
    return x * x * (3 - 2 * x);
}

double blend(double from, double to, double w)
{
    return from + (to - from) * w;
}

QPointF blend(QPointF from, QPointF to, double w)
{
    return { blend(from.x(), to.x(), w), blend(from.y(), to.y(), w) };
}

// Writes one gesture's targets into a rig that holds the idle pose of the same moment.
using Apply = void (*)(Rig &r, double t, double w);

// A field that the function leaves alone keeps its idle value in the copy, so blending it changes
// nothing. That is why a pose sets only what it needs.
struct Pose
{
    QStringView id;
    Apply apply;
};

// The size must equal the number of entries. A larger one compiles, but leaves entries with an
// empty id and a null function, which an empty gesture id would then find and call. Positions are
// mirrored about x = 200, as with the hands of "thumbsup" at 139 and 261. The order here is the
// order gestureIds() returns.
const std::array<Pose, 34> kPoses = { {
    { u"fistbump",
      [](Rig &r, double t, double) {
          r.rightHand = { 294 + 14 * sin(4 * t), 250 };
          r.rightElbow = { 265, 284 };
          r.lean = -0.06;
      } },
    { u"thumbsup",
      [](Rig &r, double t, double) {
          r.leftHand = { 139, 238 };
          r.rightHand = { 261, 238 };
          r.headTilt = 0.06 * sin(4 * t);
          r.handShape = u"thumb"_s;
      } },
    { u"applause",
      [](Rig &r, double t, double) {
          // The absolute value makes the hands meet twice in each sine cycle, about every 0.45
          // seconds. They are 28 apart at c = 0 and 54 apart at c = 1.
          const double c = abs(sin(7 * t));
          r.leftHand = { 186 - 13 * c, 259 };
          r.rightHand = { 214 + 13 * c, 259 };
          r.bob = -4 * abs(sin(3 * t));
          r.openHands = true;
      } },
    { u"salute",
      [](Rig &r, double, double) {
          r.rightHand = { 267, 137 };
          r.rightElbow = { 302, 220 };
          r.headTilt = -0.06;
          r.openHands = true;
      } },
    { u"proud",
      [](Rig &r, double, double) {
          r.leftHand = { 189, 275 };
          r.rightHand = { 232, 288 };
          r.headTilt = 0.06;
          r.eyeOpen = 0.55;
          r.mouth = u"soft"_s;
      } },
    { u"shy",
      [](Rig &r, double t, double) {
          // Cutting off the negative half keeps the hands still at 168 and 232 for half of each
          // cycle; in the other half they part as far as 153 and 247 and come back.
          const double c = std::max(sin(2.5 * t), 0.0);
          r.leftHand = { 168 - 15 * c, 180 };
          r.rightHand = { 232 + 15 * c, 180 };
          r.headTilt = 0.08;
          r.eyeOpen = 0.65;
          r.openHands = true;
      } },
    { u"laugh",
      [](Rig &r, double t, double) {
          r.leftHand = { 181, 302 };
          r.rightHand = { 228, 294 };
          r.lean = 0.08 * sin(6 * t);
          r.bob = 4 * sin(12 * t);
          r.eyeOpen = 0.05;
          r.mouth = u"open"_s;
      } },
    { u"sob",
      [](Rig &r, double t, double) {
          r.leftHand = { 153, 190 };
          r.rightHand = { 247, 190 };
          r.headTilt = 0.1 * sin(5 * t);
          r.eyeOpen = 0.15;
          r.mouth = u"sad"_s;
      } },
    { u"sulk",
      [](Rig &r, double t, double) {
          r.leftHand = { 237, 282 };
          r.rightHand = { 162, 277 };
          r.headTilt = -0.11;
          r.lean = 0.025 * sin(4 * t);
          r.mouth = u"oh"_s;
      } },
    { u"sorry",
      [](Rig &r, double, double) {
          r.leftHand = { 182, 284 };
          r.rightHand = { 267, 252 };
          r.headTilt = 0.17;
          r.eyeOpen = 0.5;
          r.mouth = u"soft"_s;
          r.heldItem = u"flag"_s;
      } },
    { u"breathe",
      [](Rig &r, double t, double) {
          // Shifts the sine into 0 to 1. The offset of 1.5 starts the breath almost at its lowest
          // point (c is about 0.001 at t = 0), and one breath takes about 4.5 seconds.
          const double c = (sin(1.4 * t - 1.5) + 1) / 2;
          r.leftHand = { 119 - 18 * c, 305 - 90 * c };
          r.rightHand = { 281 + 18 * c, 305 - 90 * c };
          r.bob = -7 * c;
          r.eyeOpen = 0.12;
          r.mouth = u"soft"_s;
      } },
    { u"cheer",
      [](Rig &r, double t, double) {
          const double c = sin(7 * t);
          // The opposite signs make the hands take turns: at c = 1 the left is at 185 while the
          // right is at 145.
          r.leftHand = { 104, 165 + 20 * c };
          r.rightHand = { 296, 165 - 20 * c };
          r.bob = -12 * abs(sin(5 * t));
          r.mouth = u"open"_s;
          r.heldItem = u"pompoms"_s;
      } },
    { u"cookie",
      [](Rig &r, double t, double) {
          r.leftHand = { 171, 286 };
          r.rightHand = { 275, 258 + 7 * sin(2 * t) };
          r.headTilt = -0.06;
          r.heldItem = u"cookie"_s;
      } },
    { u"tea",
      [](Rig &r, double, double) {
          r.leftHand = { 159, 290 };
          r.rightHand = { 257, 255 };
          r.headTilt = 0.07;
          r.eyeOpen = 0.5;
          r.heldItem = u"tea"_s;
      } },
    { u"music",
      [](Rig &r, double t, double) {
          r.leftHand = { 139, 180 };
          r.rightHand = { 288, 229 };
          r.headTilt = 0.09 * sin(5 * t);
          r.bob = 3 * sin(5 * t);
          r.heldItem = u"headphones"_s;
      } },
    { u"photo",
      [](Rig &r, double, double) {
          r.leftHand = { 172, 216 };
          r.rightHand = { 228, 216 };
          r.eyeOpen = 0.8;
          r.heldItem = u"camera"_s;
      } },
    { u"waiting",
      [](Rig &r, double t, double) {
          const bool looked = t > 2.8; // glances at the watch, then brightens
          r.leftHand = { 178, 269 };
          r.rightHand = { 226, 256 };
          r.headTilt = 0.1 * sin(2 * t);
          r.eyeOpen = looked ? 1.0 : 0.6;
          r.mouth = looked ? u"smile"_s : u"oh"_s;
          r.heldItem = u"watch"_s;
      } },
    { u"whisper",
      [](Rig &r, double, double) {
          r.rightHand = { 237, 201 };
          r.rightElbow = { 278, 263 };
          r.lean = -0.1;
          r.mouth = u"oh"_s;
          r.openHands = true;
      } },
    { u"adventure",
      [](Rig &r, double t, double) {
          r.leftHand = { 107, 207 };
          r.rightHand = { 277, 311 };
          r.rightElbow = { 285, 280 };
          r.bob = -8 * abs(sin(4 * t));
          r.heldItem = u"bag"_s;
          r.openHands = true;
      } },
    { u"checkin",
      [](Rig &r, double, double) {
          r.leftHand = { 164, 278 };
          r.rightHand = { 274, 294 };
          r.headTilt = 0.09;
          r.mouth = u"soft"_s;
          r.heldItem = u"can"_s;
      } },
    { u"wake",
      [](Rig &r, double t, double) {
          r.leftHand = { 100, 110 };
          r.rightHand = { 300, 110 };
          r.leftElbow = { 110, 205 };
          r.rightElbow = { 290, 205 };
          r.eyeOpen = std::min(t / 2, 1.0);
          r.bob = -8 * sin(1.3 * t);
          r.mouth = u"oh"_s;
      } },
    { u"cuddle",
      [](Rig &r, double, double) {
          r.leftHand = { 236, 277 };
          r.rightHand = { 164, 286 };
          r.headTilt = 0.15;
          r.eyeOpen = 0.1;
          r.heartHands = true;
      } },
    { u"date",
      [](Rig &r, double, double) {
          r.leftHand = { 170, 270 };
          r.rightHand = { 250, 240 };
          r.mouth = u"kiss"_s;
          r.heartHands = true;
      } },
    { u"wave",
      [](Rig &r, double t, double) {
          // Sine and cosine at the same rate carry the hand round an ellipse, 17 to each side and
          // 7 up and down, rather than along a line.
          r.rightHand = { 302 + 17 * sin(8 * t), 155 + 7 * cos(8 * t) };
          r.rightElbow = { 284, 231 };
          r.headTilt = -0.08;
          r.openHands = true;
      } },
    { u"hug",
      [](Rig &r, double t, double) {
          // The arms stay spread until 1.3 seconds and are closed at 2.0. The hands pass each
          // other on the way: the left goes from x = 90 to 241, the right from 310 to 159.
          const double c = clamp01((t - 1.3) / 0.7);
          r.leftHand = { 90 + 151 * c, 262 + 15 * c };
          r.rightHand = { 310 - 151 * c, 262 + 27 * c };
          r.leftElbow = { 111 + 14 * c, 282 };
          r.rightElbow = { 289 - 14 * c, 286 };
          r.headTilt = 0.09;
          r.eyeOpen = 0.07;
          r.bob = 3 * sin(2.5 * t);
          r.mouth = u"soft"_s;
      } },
    { u"loveyou",
      [](Rig &r, double, double w) {
          r.leftHand = { 184, 266 };
          r.rightHand = { 216, 266 };
          r.leftElbow = { 126, 296 };
          r.rightElbow = { 274, 296 };
          r.headTilt = -0.055;
          r.heartHands = true;
          r.effectLevel = w;
      } },
    { u"missyou",
      [](Rig &r, double t, double) {
          // The hand rests until 1.7 seconds, then moves out from x = 213 to 303 in 0.8 seconds.
          // The hand opening and the effect follow this movement, not the envelope.
          const double c = clamp01((t - 1.7) / 0.8);
          r.rightHand = { 213 + 90 * c, 207 - 10 * c };
          r.rightElbow = { 273, 266 };
          r.headTilt = -0.07;
          r.mouth = u"kiss"_s;
          r.openHands = c > 0.7;
          r.effectLevel = c;
      } },
    { u"whatdoing",
      [](Rig &r, double t, double) {
          const double c = 241 + 5 * sin(3 * t);
          r.leftHand = { 98, c };
          r.rightHand = { 302, c };
          r.leftElbow = { 122, 284 };
          r.rightElbow = { 278, 284 };
          r.headTilt = 0.13 * sin(2 * t);
          r.mouth = u"oh"_s;
          r.openHands = true;
      } },
    { u"coffee",
      [](Rig &r, double t, double) {
          r.rightHand = { 224, 255 - 25 * (0.5 * sin(2 * t) + 0.5) };
          r.rightElbow = { 273, 287 };
          r.eyeOpen = 0.5;
          r.heldItem = u"cup"_s;
      } },
    { u"highfive",
      [](Rig &r, double t, double) {
          r.rightHand = { 282, 119 };
          r.rightElbow = { 294, 206 };
          r.lean = -0.05;
          r.bob = -7 * abs(sin(2 * t));
          r.openHands = true;
      } },
    { u"confetti",
      [](Rig &r, double t, double w) {
          r.leftHand = { 103, 161 };
          r.rightHand = { 297, 161 };
          r.leftElbow = { 108, 225 };
          r.rightElbow = { 292, 225 };
          r.bob = -16 * abs(sin(4 * t));
          r.mouth = u"open"_s;
          r.openHands = true;
          r.effectLevel = w;
      } },
    { u"poke",
      [](Rig &r, double t, double) {
          r.rightHand = { 292 + 13 * sin(7 * t), 267 };
          r.rightElbow = { 265, 292 };
          r.lean = -0.06;
          r.mouth = u"oh"_s;
      } },
    { u"blanket",
      [](Rig &r, double, double) {
          r.leftHand = { 171, 277 };
          r.rightHand = { 229, 277 };
          r.headTilt = 0.07;
          r.eyeOpen = 0.1;
          r.heldItem = u"blanket"_s;
      } },
    { u"goodnight",
      [](Rig &r, double, double w) {
          r.leftHand = { 243, 212 };
          r.rightHand = { 256, 206 };
          r.leftElbow = { 173, 285 };
          r.rightElbow = { 283, 267 };
          r.headTilt = 0.17;
          r.eyeOpen = 0.04;
          r.mouth = u"soft"_s;
          r.effectLevel = w;
      } },
} };

// Returns a pointer into the constant table, so it stays valid, or null when no entry has the id.
const Pose *findPose(QStringView id)
{
    const auto it
        = std::find_if(kPoses.begin(), kPoses.end(), [id](const Pose &p) { return p.id == id; });
    return it == kPoses.end() ? nullptr : &*it;
}

} // namespace

// Multiplies a ramp in by a ramp out, so the weight is 0 at both ends and beyond them. At t =
// 0.325 the first ramp is half way and gives 0.5. The weight reaches 1 only if the gesture lasts
// at least twice kRamp.
double gestureEnvelope(double t)
{
    const double a = std::min(t / kRamp, 1.0);
    const double b = std::min((kGestureDuration - t) / kRamp, 1.0);
    return smooth(clamp01(a)) * smooth(clamp01(b));
}

Rig Rig::sample(QStringView gesture, double t, bool reduced)
{
    Rig rig;
    // Times before the start count as the start; a negative time would otherwise give fmod a
    // negative remainder and reach the gesture functions.
    t = std::max(t, 0.0);
    // Reduced motion ignores t, so the figure holds still. "idle" gives the untouched default rig,
    // while other ids are sampled once at the fixed frame. The inner call passes false, so it goes
    // no deeper.
    if (reduced) {
        if (gesture == u"idle")
            return rig;
        return sample(gesture, kReducedFrame, false);
    }

    rig.bob = 2 * sin(1.8 * t);
    rig.headTilt = 0.025 * sin(0.85 * t);
    const double p = std::fmod(t, kBlinkPeriod);
    // Closes and reopens the eyes linearly: at p = 4.4 they are 0.6 open, and around 4.475 the
    // floor of 0.05 takes over.
    if (p > kBlinkStart)
        rig.eyeOpen = std::max(abs(p - kBlinkMiddle) / kBlinkHalf, kBlinkClosed);

    // Ids outside the vocabulary, like "idle", add no pose of their own.
    const Pose *pose = findPose(gesture);
    // The envelope is already 0 at kGestureDuration, so the blended joints don't jump when the
    // gesture is dropped here.
    if (!pose || t >= kGestureDuration)
        return rig;

    const double w = gestureEnvelope(t);
    Rig target = rig;
    pose->apply(target, t, w);

    rig.leftHand = blend(rig.leftHand, target.leftHand, w);
    rig.rightHand = blend(rig.rightHand, target.rightHand, w);
    rig.leftElbow = blend(rig.leftElbow, target.leftElbow, w);
    rig.rightElbow = blend(rig.rightElbow, target.rightElbow, w);
    rig.headTilt = blend(rig.headTilt, target.headTilt, w);
    rig.bob = blend(rig.bob, target.bob, w);
    rig.eyeOpen = blend(rig.eyeOpen, target.eyeOpen, w);
    // Scaled up from 0, because the idle motion above sets no lean to blend from.
    rig.lean = target.lean * w;
    // The face and hand shape switch at once; what the hands hold waits for the arms.
    rig.handShape = target.handShape;
    rig.mouth = target.mouth;
    // These switches can't be blended, so each waits for its own weight. On the way in, the held
    // item appears at about 0.33 seconds, open hands at 0.37 and heart hands at 0.46; on the way
    // out they go in reverse order.
    rig.openHands = target.openHands && w > 0.6;
    rig.heartHands = target.heartHands && w > 0.8;
    rig.heldItem = w > 0.5 ? target.heldItem : QString();
    // Copied as it is, because gestures that fade their effect have already stored w in it.
    // Weighting it here would apply the envelope twice.
    rig.effectLevel = target.effectLevel;
    return rig;
}

// Built once, on the first call, and shared by later ones. "idle" is not in the list, since it has
// no entry in kPoses.
const QStringList &Rig::gestureIds()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const Pose &p : kPoses)
            list.append(p.id.toString());
        return list;
    }();
    return ids;
}

} // namespace df::motion

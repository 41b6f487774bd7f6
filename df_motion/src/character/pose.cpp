/*
 * Turns a motion name and a time into a Pose, whose five values serve here as two offsets, a
 * rotation and two scale factors. poseFor finds the name in the kMotions table and calls the
 * function stored beside it, passing k to fit pixel offsets to the drawn size. A result depends on
 * the arguments alone, so frames can be asked for in any order. uploadedPoseFor stands apart and
 * picks a picture name for a gesture.
 */
#include "df_motion/character/pose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace df::motion {
namespace {

constexpr double kPi = std::numbers::pi;

// sin(2πt / period): one full swing every `period` seconds.
double wave(double t, double period)
{
    return std::sin(2 * kPi * t / period);
}

double cube(double x)
{
    return x * x * x;
}

// A hop of `height` pixels every `period` seconds, squashed as it lands.
Pose hop(double t, double period, double height)
{
    // The absolute value gives one arc per period: with a period of 0.7 s the figure touches down
    // at 0 and 0.7 s and is highest at 0.35 s.
    const double h = std::abs(std::sin(kPi * t / period));
    const double e = 1 - h;
    // Up is negative y. Cubing e keeps the squash near the ground: the scales are 1.04 and 0.95 at
    // landing (h = 0) and 0.98 and 1.04 at the top (h = 1).
    return { 0, -height * h, 0, 1 - 0.02 * h + 0.04 * cube(e), 1 + 0.04 * h - 0.05 * cube(e) };
}

Pose floating(double t, double k)
{
    // A small twirl in the window from 6.5 to 8 s of every 9 s.
    const double w = std::clamp(t - 9 * std::floor(t / 9) - 6.5, 0.0, 1.5);
    // q is 0 at both ends of the window and 1 in its middle, so the twirl starts and ends without
    // a jump: t = 7.25 gives w = 0.75 and q = 1.
    const double q = std::pow(std::sin(kPi * w / 1.5), 2);
    return { 6 * k * q * wave(t, 1.4),
             -10 * k * (0.5 + 0.5 * wave(t, 2.4)),
             0.07 * q * wave(t, 0.9),
             1,
             1 };
}

Pose pulse(double t, double k)
{
    // A strong beat and a weaker echo each second: p is 1 at t = 0.25 and 0.6 at t = 0.5. The
    // negative half must be cut off first, because an even power would turn it into extra beats.
    const double p = std::pow(std::max(wave(t, 1), 0.0), 6)
        + 0.6 * std::pow(std::max(wave(t - 0.25, 1), 0.0), 6);
    return { 0, -3 * k * p, 0, 1 + 0.06 * p, 1 + 0.06 * p };
}

using Motion = Pose (*)(double t, double k);

// Every motion by name; k = size / 200.
constexpr std::array<std::pair<std::u16string_view, Motion>, 30> kMotions { {
    { u"sway",
      [](double t, double) {
          return Pose { 0, 0, 0.07 * wave(t, 1.6), 1, 1 };
      } },
    { u"swaySlow",
      [](double t, double) {
          return Pose { 0, 0, 0.045 * wave(t, 2.6), 1, 1 };
      } },
    { u"hop", [](double t, double k) { return hop(t, 0.7, 28 * k); } },
    { u"hopBig",
      [](double t, double k) {
          Pose p = hop(t, 0.8, 52 * k);
          // The tilt period is two hops, so the figure leans one way in one hop and the other way
          // in the next, and is upright at each landing.
          p.rotation = 0.05 * wave(t, 1.6);
          return p;
      } },
    { u"nod",
      [](double t, double k) {
          return Pose { 0, 4 * k * wave(t, 0.55), 0.03 * wave(t, 1.1), 1, 1 };
      } },
    { u"nodSlow",
      [](double t, double k) {
          return Pose { 0, 3 * k * wave(t, 1.4), 0.04 * wave(t, 2.8), 1, 1 };
      } },
    { u"lean",
      [](double t, double k) {
          const double s = std::sin(kPi * t);
          return Pose { 8 * k * s, 0, 0.05 + 0.07 * s, 1, 1 };
      } },
    { u"shake",
      [](double t, double k) {
          return Pose { 7 * k * wave(t, 0.22), 0, 0, 1, 1 };
      } },
    { u"shakeSlow",
      [](double t, double k) {
          return Pose { 5 * k * wave(t, 0.35), 0, 0.03 * wave(t, 0.7), 1, 1 };
      } },
    { u"droop",
      [](double t, double) {
          return Pose { 0, 0, -0.1 + 0.015 * wave(t, 1.5), 1, 0.97 };
      } },
    { u"breathe",
      [](double t, double) {
          const double s = wave(t, 3);
          return Pose { 0, 0, 0, 1 + 0.025 * s, 1 + 0.04 * s };
      } },
    { u"squash",
      [](double t, double) {
          const double s = wave(t, 0.9);
          return Pose { 0, 0, 0, 1 + 0.06 * s, 1 - 0.06 * s };
      } },
    { u"float", floating },
    { u"jab",
      [](double t, double k) {
          // Cutting off the negative half leaves a thrust of half a second, then a rest of half a
          // second.
          const double j = cube(std::max(wave(t, 1), 0.0));
          return Pose { 16 * k * j, 0, -0.05 * j, 1, 1 };
      } },
    { u"clap",
      [](double t, double k) {
          const double h = std::abs(std::sin(kPi * t / 0.28));
          return Pose { 0, -8 * k * h, 0.02 * wave(t, 0.56), 1 - 0.03 * h, 1 + 0.04 * h };
      } },
    { u"bow",
      [](double t, double k) {
          const double q = std::pow(std::sin(kPi * t / 2.4), 2);
          return Pose { 0, 6 * k * q, 0.22 * q, 1, 1 - 0.03 * q };
      } },
    { u"peek",
      [](double t, double k) {
          const double q = std::pow(std::sin(kPi * t / 2.4), 2);
          return Pose { 0, 18 * k * q, 0.1 * q * wave(t, 0.7), 1, 1 - 0.04 * q };
      } },
    { u"giggle",
      [](double t, double k) {
          const double h = std::abs(std::sin(kPi * t / 0.2));
          return Pose { 0, -5 * k * h, 0.06 * wave(t, 0.3), 1, 1 };
      } },
    { u"wiggle",
      [](double t, double k) {
          return Pose { 3 * k * wave(t, 0.7), 0, 0.12 * wave(t, 0.35), 1, 1 };
      } },
    { u"swing",
      [](double t, double k) {
          const double s = wave(t, 1.8);
          return Pose { -10 * k * s, 0, 0.1 * s, 1, 1 };
      } },
    { u"dance",
      [](double t, double k) {
          const double s = wave(t, 1);
          return Pose { 8 * k * s, -10 * k * std::abs(s), 0.1 * s, 1, 1 };
      } },
    { u"lookAround",
      [](double t, double k) {
          const double s = wave(t, 3.2);
          return Pose { 12 * k * s, 0, 0.08 * s, 1 + 0.03 * wave(t, 1.6), 1 };
      } },
    { u"jig",
      [](double t, double k) {
          const double h = std::abs(std::sin(kPi * t / 0.45));
          return Pose { 0, -14 * k * h, 0.1 * wave(t, 0.9), 1, 1 };
      } },
    { u"pulse", pulse },
    { u"salute",
      [](double t, double) {
          return Pose { 0, 0, 0.012 * wave(t, 0.15), 1, 1.03 };
      } },
    { u"wave",
      [](double t, double k) {
          const double s = wave(t, 0.5);
          return Pose { 4 * k * s, 0, 0.12 * s, 1, 1 };
      } },
    { u"tilt",
      [](double t, double) {
          return Pose { 0, 0, 0.18 + 0.02 * wave(t, 1.2), 1, 1 };
      } },
    { u"nudge",
      [](double t, double k) {
          return Pose { 18 * k * std::pow(std::max(wave(t, 1.2), 0.0), 2), 0, 0, 1, 1 };
      } },
    // The last two play once and hold their final pose.
    { u"sink",
      [](double t, double k) {
          // Eases down over 2 s; after that the clamp in _smooth holds s at 1, which keeps the
          // figure lowered.
          const double s = _smooth(t / 2);
          return Pose { 0, 14 * k * s, -0.06 * s, 1, 1 - 0.05 * s };
      } },
    { u"stretch",
      [](double t, double) {
          // The eased input makes the sine rise and fall once within 1.5 s, after which just the
          // slow 3 s wave is left.
          const double s = std::sin(kPi * _smooth(t / 1.5));
          return Pose { 0, 0, 0, 1 - 0.03 * s, 1 + 0.07 * s + 0.015 * wave(t, 3) };
      } },
} };

} // namespace

Pose poseFor(const QString &motion, bool still, double t, double size)
{
    if (still)
        return {};
    const double k = size / 200;
    // A view of the string's own UTF-16 data, valid because motion outlives this call.
    const std::u16string_view name(reinterpret_cast<const char16_t *>(motion.utf16()),
                                   std::size_t(motion.size()));
    // The match is exact and case-sensitive. The array size must equal the number of entries: a
    // spare slot would hold an empty name and a null function, which an empty motion would match
    // and call.
    for (const auto &[id, pose] : kMotions) {
        if (id == name)
            return pose(t, k);
    }
    // Unknown names get a gentle 2 s sway.
    return { 0, 0, 0.05 * std::sin(kPi * t), 1, 1 };
}

QString uploadedPoseFor(const QString &gestureId)
{
    static const std::array<std::pair<QStringView, QStringView>, 14> kPictures { {
        { u"wave", u"wave" },
        { u"hug", u"hug" },
        { u"cuddle", u"hug" },
        { u"blanket", u"hug" },
        { u"loveyou", u"heart" },
        { u"missyou", u"heart" },
        { u"date", u"heart" },
        { u"goodnight", u"sleep" },
        { u"wake", u"sleep" },
        { u"cheer", u"cheer" },
        { u"confetti", u"cheer" },
        { u"applause", u"cheer" },
        { u"highfive", u"cheer" },
        { u"fistbump", u"cheer" },
    } };
    for (const auto &[gesture, picture] : kPictures) {
        if (gesture == gestureId)
            return picture.toString();
    }
    // Gestures without a picture in the table fall back to this one.
    return QStringLiteral("main");
}

double _smooth(double x)
{
    // Smoothstep: the slope is 0 at both ends, so motions start and stop softly. x = 0.25 gives
    // 0.0625 * 2.5 = 0.156, and values outside 0 to 1 hold at the ends.
    const double c = std::clamp(x, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

} // namespace df::motion

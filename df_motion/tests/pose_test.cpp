// Picture poses at hand-computed points: each motion where its sines reach simple values, the
// motions' promises over time (what stays above the rest line, what plays once), and the choice
// of uploaded picture for a gesture.
#include <QSet>
#include <cmath>
#include <df_motion/character/pose.h>
#include <df_testkit/testkit.h>
#include <numbers>

using namespace Qt::StringLiterals;
using df::motion::Pose;
using df::motion::poseFor;

namespace {

// The sine of 45°, for the points where one part of a motion is at its peak while another is only
// halfway there in angle.
constexpr double kHalfRoot2 = std::numbers::sqrt2 / 2;

// Two tests walk this list: the still pose must hold for each name, and the table of hand-computed
// points must have at least one row for each. A name added here without a row fails the second.
const QStringList kMotions = {
    u"sway"_s,   u"swaySlow"_s, u"hop"_s,       u"hopBig"_s,     u"nod"_s,     u"nodSlow"_s,
    u"lean"_s,   u"shake"_s,    u"shakeSlow"_s, u"droop"_s,      u"breathe"_s, u"squash"_s,
    u"float"_s,  u"jab"_s,      u"clap"_s,      u"bow"_s,        u"peek"_s,    u"giggle"_s,
    u"wiggle"_s, u"swing"_s,    u"dance"_s,     u"lookAround"_s, u"jig"_s,     u"pulse"_s,
    u"salute"_s, u"wave"_s,     u"tilt"_s,      u"nudge"_s,      u"sink"_s,    u"stretch"_s,
};

// Compares field by field so that a failure names the value that is off. The tolerance is needed
// because the expected sines are written out to ten decimals, and the times rarely land exactly on
// a sine's peak in binary.
void expectPose(const Pose &actual, const Pose &expected)
{
    constexpr double kTolerance = 1e-6;
    EXPECT_NEAR(actual.dx, expected.dx, kTolerance);
    EXPECT_NEAR(actual.dy, expected.dy, kTolerance);
    EXPECT_NEAR(actual.rotation, expected.rotation, kTolerance);
    EXPECT_NEAR(actual.scaleX, expected.scaleX, kTolerance);
    EXPECT_NEAR(actual.scaleY, expected.scaleY, kTolerance);
}

// Samples every `step` seconds over `seconds`.
template<typename Check> void sweep(double seconds, Check check, double step = 0.01)
{
    // Rounds because the quotient can fall just under a whole number, and truncating it would then
    // drop the last sample.
    const int steps = int(std::lround(seconds / step));
    // Both ends are included, so 5 s at the default step gives 501 samples. Each time is computed
    // from i, since adding up the step would let rounding errors pile up.
    for (int i = 0; i <= steps; ++i)
        check(i * step);
}

TEST(Pose, StillIsTheRestPoseWhateverTheMotion)
{
    // A copy, so the two extra names below stay out of the list that the coverage check uses.
    QStringList names = kMotions;
    names << u"unknown"_s << QString();
    for (const QString &motion : names) {
        // The comparison is exact: a still figure must give the default pose itself, not one that
        // is merely close, at the start as well as long after.
        for (const double t : { 0.0, 0.35, 1.2, 7.25, 100.0 })
            EXPECT_EQ(poseFor(motion, true, t, 200), Pose()) << motion.toStdString() << " " << t;
    }
}

TEST(Pose, EveryMotionAtHandComputedPoints)
{
    struct Case
    {
        QString motion;
        double t;
        // Shifts scale with size / 200, while turns and scales do not. At size 100 the big hop's
        // expected rise of 26 therefore stands for 52 at size 200.
        double size;
        // Listed as dx, dy, rotation, scaleX, scaleY. Negative dy is up, so the hop's −28 lies
        // above the rest line.
        Pose expected;
    };
    // Times are picked where the sines are 1, 1/2, √2/2 or 0; size 200 gives k = 1.
    const Case cases[] = {
        { u"sway"_s, 0.4, 200, { 0, 0, 0.07, 1, 1 } },
        { u"swaySlow"_s, 0.65, 200, { 0, 0, 0.045, 1, 1 } },
        // Top of the hop: h = 1, e = 0; on the ground: h = 0, e = 1, squashed.
        { u"hop"_s, 0.35, 200, { 0, -28, 0, 0.98, 1.04 } },
        { u"hop"_s, 0, 200, { 0, 0, 0, 1.04, 0.95 } },
        { u"hopBig"_s, 0.4, 100, { 0, -26, 0.05, 0.98, 1.04 } },
        { u"nod"_s, 0.1375, 200, { 0, 4, 0.03 * kHalfRoot2, 1, 1 } },
        { u"nodSlow"_s, 0.35, 200, { 0, 3, 0.04 * kHalfRoot2, 1, 1 } },
        { u"lean"_s, 0.5, 200, { 8, 0, 0.12, 1, 1 } },
        { u"lean"_s, 0, 200, { 0, 0, 0.05, 1, 1 } },
        { u"shake"_s, 0.055, 200, { 7, 0, 0, 1, 1 } },
        { u"shake"_s, 0.165, 200, { -7, 0, 0, 1, 1 } },
        { u"shakeSlow"_s, 0.0875, 200, { 5, 0, 0.03 * kHalfRoot2, 1, 1 } },
        { u"droop"_s, 0.375, 200, { 0, 0, -0.085, 1, 0.97 } },
        { u"breathe"_s, 0.75, 200, { 0, 0, 0, 1.025, 1.04 } },
        { u"squash"_s, 0.225, 200, { 0, 0, 0, 1.06, 0.94 } },
        { u"float"_s, 0, 200, { 0, -5, 0, 1, 1 } },
        { u"float"_s, 0.6, 100, { 0, -5, 0, 1, 1 } },
        // Mid-twirl, q = 1: sin 64.29° = 0.900969, sin 7.5° = 0.130526, sin 20° = 0.342020.
        { u"float"_s,
          7.25,
          200,
          { 6 * 0.9009688679, -5 * (1 + 0.1305261922), 0.07 * 0.3420201433, 1, 1 } },
        { u"jab"_s, 0.25, 200, { 16, 0, -0.05, 1, 1 } },
        { u"jab"_s, 0.75, 200, { 0, 0, 0, 1, 1 } },
        { u"clap"_s, 0.14, 200, { 0, -8, 0.02, 0.97, 1.04 } },
        { u"bow"_s, 1.2, 200, { 0, 6, 0.22, 1, 0.97 } },
        { u"peek"_s, 0.6, 200, { 0, 9, 0.05 * -0.7818314825, 1, 0.98 } },
        { u"giggle"_s, 0.1, 200, { 0, -5, 0.06 * 0.8660254038, 1, 1 } },
        { u"wiggle"_s, 0.175, 200, { 3, 0, 0, 1, 1 } },
        { u"swing"_s, 0.45, 200, { -10, 0, 0.1, 1, 1 } },
        { u"dance"_s, 0.25, 200, { 8, -10, 0.1, 1, 1 } },
        { u"dance"_s, 0.75, 200, { -8, -10, -0.1, 1, 1 } },
        { u"lookAround"_s, 0.4, 200, { 12 * kHalfRoot2, 0, 0.08 * kHalfRoot2, 1.03, 1 } },
        { u"jig"_s, 0.225, 200, { 0, -14, 0.1, 1, 1 } },
        { u"pulse"_s, 0.25, 200, { 0, -3, 0, 1.06, 1.06 } },
        { u"pulse"_s, 0.5, 200, { 0, -1.8, 0, 1.036, 1.036 } },
        { u"salute"_s, 0.0375, 200, { 0, 0, 0.012, 1, 1.03 } },
        { u"wave"_s, 0.125, 200, { 4, 0, 0.12, 1, 1 } },
        { u"tilt"_s, 0.3, 200, { 0, 0, 0.2, 1, 1 } },
        { u"nudge"_s, 0.3, 200, { 18, 0, 0, 1, 1 } },
        { u"nudge"_s, 0.1, 200, { 4.5, 0, 0, 1, 1 } },
        { u"sink"_s, 1, 200, { 0, 7, -0.03, 1, 0.975 } },
        { u"sink"_s, 2, 200, { 0, 14, -0.06, 1, 0.95 } },
        { u"sink"_s, 3, 100, { 0, 7, -0.06, 1, 0.95 } },
        { u"stretch"_s, 0.75, 200, { 0, 0, 0, 0.97, 1.085 } },
        { u"stretch"_s, 2.25, 200, { 0, 0, 0, 1, 0.985 } },
        // Any other name rocks gently.
        { u"coffee"_s, 0.5, 200, { 0, 0, 0.05, 1, 1 } },
        { QString(), 1.5, 200, { 0, 0, -0.05, 1, 1 } },
    };
    // Gathers the names that had a row. The fallback names "coffee" and the null string end up
    // here too, which does no harm because the check below only looks up the names in kMotions.
    QSet<QString> covered;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.motion.toStdString() + " at " + std::to_string(c.t));
        expectPose(poseFor(c.motion, false, c.t, c.size), c.expected);
        covered.insert(c.motion);
    }
    for (const QString &motion : kMotions)
        EXPECT_TRUE(covered.contains(motion)) << motion.toStdString();
}

TEST(Pose, FloatTwirlsOnlyFromSixAndAHalfToEightSecondsOfEveryNine)
{
    // One counter for each nine-second round in the 27 s sweep, so that a twirl that plays in the
    // first round but not later is caught.
    int twirling[3] = {};
    sweep(27, [&twirling](double t) {
        const Pose p = poseFor(u"float"_s, false, t, 200);
        const double phase = std::fmod(t, 9);
        // Both ends of the window count as rest: at a phase of exactly 6.5 or 8 the shift and the
        // turn must already be zero.
        if (phase <= 6.5 || phase >= 8) {
            EXPECT_NEAR(p.dx, 0, 1e-9) << t;
            // Samples inside the window whose turn is close to zero are neither counted nor
            // failed, because the turn swings through zero on its way. That is why the count below
            // asks for a third of the window and not all of it.
            EXPECT_NEAR(p.rotation, 0, 1e-9) << t;
        } else if (std::abs(p.rotation) > 1e-3) {
            // The clamp keeps the index inside the array at the end of the sweep, where t / 9
            // comes to 3.
            ++twirling[std::min(int(t / 9), 2)];
        }
        // It rises and settles between 0 and 10 px above the rest line.
        EXPECT_LE(p.dy, 1e-9);
        // The lift has the form −5 (1 + sine), as in the 7.25 s row of the table, so it runs from
        // 0 to −10 at size 200.
        EXPECT_GE(p.dy, -10 - 1e-9);
    });
    for (const int samples : twirling)
        EXPECT_GT(samples, 50); // of the 150 in each window
    // The twirl's turn repeats exactly 9 s later.
    for (const double t : { 6.9, 7.25, 7.7 }) {
        // Compared with a small tolerance, since t + 9 is rounded differently from t before the
        // phase is taken.
        EXPECT_NEAR(poseFor(u"float"_s, false, t + 9, 200).rotation,
                    poseFor(u"float"_s, false, t, 200).rotation,
                    1e-9);
    }
}

// Down is positive dy, so the first group must keep dy at or below zero and the second must reach
// well above it.
TEST(Pose, WhichMotionsStayAboveTheRestLineAndWhichGoDown)
{
    for (const QString &motion : { u"hop"_s, u"hopBig"_s, u"clap"_s, u"giggle"_s, u"jig"_s }) {
        // Holds the smallest dy, which is the highest point on screen.
        double highest = 0;
        sweep(5, [&](double t) {
            const double dy = poseFor(motion, false, t, 200).dy;
            EXPECT_LE(dy, 0) << motion.toStdString() << " at " << t;
            highest = std::min(highest, dy);
        });
        // Without this a motion that stood still would pass. The bound leaves room for the
        // smallest rise among them in the table, the giggle's 5.
        EXPECT_LT(highest, -4) << motion.toStdString();
    }
    for (const QString &motion : { u"bow"_s, u"peek"_s, u"sink"_s, u"nod"_s }) {
        double lowest = 0;
        sweep(5, [&](double t) { lowest = std::max(lowest, poseFor(motion, false, t, 200).dy); });
        // The nod's expected dip is 4 at 0.1375 s, which falls between two samples, so the bound
        // sits slightly under it.
        EXPECT_GT(lowest, 3.9) << motion.toStdString();
    }
    // The nod is left out here: it has to go down, but nothing is asked of it about staying there.
    for (const QString &motion : { u"bow"_s, u"peek"_s, u"sink"_s })
        sweep(5, [&](double t) { EXPECT_GE(poseFor(motion, false, t, 200).dy, 0); });
}

TEST(Pose, ShiftsGrowWithTheSize)
{
    // Size 200 shakes 7 px each side, size 100 half as far.
    for (const auto &[size, reach] : { std::pair { 200.0, 7.0 }, std::pair { 100.0, 3.5 } }) {
        double left = 0, right = 0;
        // The finer step matters: the shake peaks at 0.055 s, and samples 0.01 s apart would pass
        // it by at 0.05 and 0.06. At 0.0005 s the peak is sample 110.
        sweep(
            1,
            [&](double t) {
                const double dx = poseFor(u"shake"_s, false, t, size).dx;
                left = std::min(left, dx);
                right = std::max(right, dx);
            },
            0.0005);
        EXPECT_NEAR(right, reach, 0.02);
        EXPECT_NEAR(left, -reach, 0.02);
        // The checks above also accept a reach up to 0.02 too far, so this one sets the real
        // limit.
        EXPECT_LE(right, reach + 1e-9);
    }
    // Turns and scales do not grow.
    EXPECT_EQ(poseFor(u"bow"_s, false, 1.2, 400).rotation,
              poseFor(u"bow"_s, false, 1.2, 50).rotation);
    // The bow dips 6 at size 200 at this time, hence 12 at double the size.
    EXPECT_NEAR(poseFor(u"bow"_s, false, 1.2, 400).dy, 12, 1e-9);
}

// Sink reaches its end at 2 s and must give the same pose at any later time. Stretch is sampled at
// 1.5, 3 and 6 s, where its breath leaves the height at 1; the 2.25 s row of the table catches it
// at 0.985.
TEST(Pose, SinkAndStretchPlayOnceAndHold)
{
    for (const double t : { 2.0, 3.0, 10.0 })
        expectPose(poseFor(u"sink"_s, false, t, 200), { 0, 14, -0.06, 1, 0.95 });
    // Stretch is back to its full width after 1.5 s; only its slow breath goes on.
    for (const double t : { 1.5, 3.0, 6.0 })
        expectPose(poseFor(u"stretch"_s, false, t, 200), { 0, 0, 0, 1, 1 });
}

TEST(Pose, UploadedPictureForAGesture)
{
    // Several gestures share one picture, and whatever has none of its own gets "main". The last
    // rows show that the lookup is case-sensitive and that a picture's name, such as "heart" or
    // "sleep", does not count as a gesture.
    const std::pair<QString, QString> cases[] = {
        { u"wave"_s, u"wave"_s },      { u"hug"_s, u"hug"_s },
        { u"cuddle"_s, u"hug"_s },     { u"blanket"_s, u"hug"_s },
        { u"loveyou"_s, u"heart"_s },  { u"missyou"_s, u"heart"_s },
        { u"date"_s, u"heart"_s },     { u"goodnight"_s, u"sleep"_s },
        { u"wake"_s, u"sleep"_s },     { u"cheer"_s, u"cheer"_s },
        { u"confetti"_s, u"cheer"_s }, { u"applause"_s, u"cheer"_s },
        { u"highfive"_s, u"cheer"_s }, { u"fistbump"_s, u"cheer"_s },
        { u"idle"_s, u"main"_s },      { u"coffee"_s, u"main"_s },
        { QString(), u"main"_s },      { u"Wave"_s, u"main"_s },
        { u"heart"_s, u"main"_s },     { u"sleep"_s, u"main"_s },
    };
    for (const auto &[gesture, picture] : cases)
        EXPECT_EQ(df::motion::uploadedPoseFor(gesture), picture) << gesture.toStdString();
}

TEST(Pose, SmoothClampsAndEases)
{
    // The values fit 3x² − 2x³ between 0 and 1: at 0.25 that is 0.1875 − 0.03125 = 0.15625. Inputs
    // outside the range give the value of the nearer end.
    const std::pair<double, double> cases[] = {
        { -1, 0 }, { 0, 0 }, { 0.25, 0.15625 }, { 0.5, 0.5 }, { 0.75, 0.84375 }, { 1, 1 }, { 2, 1 },
    };
    for (const auto &[x, y] : cases)
        EXPECT_DOUBLE_EQ(df::motion::_smooth(x), y) << x;
}

} // namespace

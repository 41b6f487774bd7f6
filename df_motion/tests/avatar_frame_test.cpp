// One frame of the picture view, recorded: where the posed picture stands and how it turns,
// the badge beside it, the emoji round it, and what mirroring flips and what it leaves.
#include "avatar_support.h"

#include <QFontMetricsF>
#include <cmath>
#include <df_testkit/testkit.h>
#include <numbers>

using namespace Qt::StringLiterals;
using df::motion::AnimatedAvatarPainter;
using df::motion::AnimatedAvatarState;
using df::testing::PaintOp;
using drawing::Ops;

namespace {

AnimatedAvatarState avatarState(const QString &motion = u"float"_s, bool still = false)
{
    AnimatedAvatarState s;
    s.size = 100; // a 140 × 150 box
    s.motion = motion;
    s.still = still;
    return s;
}

Ops ofKind(const Ops &ops, PaintOp::Kind kind)
{
    Ops found;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(found), [kind](const PaintOp &op) {
        return op.kind == kind;
    });
    return found;
}

double turnOf(const QTransform &t)
{
    return std::atan2(t.m12(), t.m11());
}

// Where a text's box (left edge, bottom, in device pixels) is, from its recorded baseline.
QPointF textLeftBottom(const PaintOp &op)
{
    const QFontMetricsF metrics(op.font);
    return op.transform.map(op.origin + QPointF(0, metrics.descent()));
}

std::string reachText(const QRectF &r)
{
    return QStringLiteral("(%1, %2) to (%3, %4)")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right())
        .arg(r.bottom())
        .toStdString();
}

double pixelSize(const PaintOp &op)
{
    return op.font.pointSizeF() * 96 / 72; // the recording device's 96 dpi
}

TEST(AvatarFrame, PictureStandsBottomCentredAndMovesAboutItsBottomCentre)
{
    struct Case
    {
        const char *name;
        QString motion;
        bool still;
        double time;
        double imageScale;
        QSize picture;
        QRectF expected; // on the device
    };
    const Case cases[] = {
        // A square of side 100 on the bottom of the 140 × 150 box.
        { "at rest", u"hop"_s, true, 0.35, 1, { 120, 120 }, { 20, 50, 100, 100 } },
        // Hop at its top, k = 0.5: 14 px up, 0.98 wide and 1.04 high about the bottom centre.
        { "mid-hop", u"hop"_s, false, 0.35, 1, { 120, 120 }, { 21, 32, 98, 104 } },
        // A store picture of 150 reaches past both sides of the box.
        { "store picture", u"hop"_s, true, 0, 1.5, { 120, 120 }, { -5, 0, 150, 150 } },
        // A wide picture fits the square's width and stands on its bottom, and hops with it.
        { "wide picture", u"hop"_s, true, 0, 1, { 200, 100 }, { 20, 100, 100, 50 } },
        { "wide picture mid-hop", u"hop"_s, false, 0.35, 1, { 200, 100 }, { 21, 84, 98, 52 } },
        { "wide store picture", u"hop"_s, true, 0, 1.5, { 300, 100 }, { -5, 100, 150, 50 } },
        { "tall picture", u"hop"_s, true, 0, 1, { 60, 120 }, { 45, 50, 50, 100 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedAvatarState s = avatarState(c.motion, c.still);
        s.imageScale = c.imageScale;
        const Ops images
            = ofKind(avatar::frame(s, c.time, 0, avatar::figure(c.picture)), PaintOp::Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        const QRectF onDevice = images[0].transform.mapRect(images[0].target);
        EXPECT_NEAR(onDevice.left(), c.expected.left(), 1e-6);
        EXPECT_NEAR(onDevice.top(), c.expected.top(), 1e-6);
        EXPECT_NEAR(onDevice.width(), c.expected.width(), 1e-6);
        EXPECT_NEAR(onDevice.height(), c.expected.height(), 1e-6);
        EXPECT_FALSE(images[0].clipped);
    }
}

TEST(AvatarFrame, PictureTurnsAboutItsBottomCentre)
{
    // Sway at 0.4 s turns 0.07 rad without a shift; lean at 0.5 s turns 0.12 and moves 4 px
    // right at size 100.
    struct Case
    {
        QString motion;
        double time;
        double turn;
        double dx;
    };
    for (const Case &c : { Case { u"sway"_s, 0.4, 0.07, 0 }, Case { u"lean"_s, 0.5, 0.12, 4 } }) {
        SCOPED_TRACE(c.motion.toStdString());
        const Ops images
            = ofKind(avatar::frame(avatarState(c.motion), c.time), PaintOp::Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        const PaintOp &op = images[0];
        const QPointF bottomCentre = (op.target.bottomLeft() + op.target.bottomRight()) / 2;
        const QPointF topCentre = (op.target.topLeft() + op.target.topRight()) / 2;
        const QPointF base = op.transform.map(bottomCentre);
        EXPECT_NEAR(base.x(), 70 + c.dx, 1e-6);
        EXPECT_NEAR(base.y(), 150, 1e-6);
        // Turned clockwise on screen: the top leans right.
        const QPointF top = op.transform.map(topCentre);
        EXPECT_NEAR(top.x(), 70 + c.dx + 100 * std::sin(c.turn), 1e-6);
        EXPECT_NEAR(top.y(), 150 - 100 * std::cos(c.turn), 1e-6);
        EXPECT_NEAR(turnOf(op.transform), c.turn, 1e-9);
    }
}

TEST(AvatarFrame, BadgeBesideThePictureTurnsAboutItsOwnCentre)
{
    struct Case
    {
        QString motion;
        bool still;
        double time;
        QPointF shift; // the pose's dx, dy at size 100
        double turn;
    };
    const Case cases[] = {
        { u"hop"_s, true, 0.35, { 0, 0 }, 0 },
        { u"hop"_s, false, 0.35, { 0, -14 }, 0 },
        { u"sway"_s, false, 0.4, { 0, 0 }, 0.07 },
        { u"lean"_s, false, 0.5, { 4, 0 }, 0.12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.motion.toStdString() + (c.still ? " still" : ""));
        AnimatedAvatarState s = avatarState(c.motion, c.still);
        s.badge = u"🥳"_s;
        const Ops texts = ofKind(avatar::frame(s, c.time), PaintOp::Kind::Text);
        ASSERT_EQ(texts.size(), 1u);
        const PaintOp &op = texts[0];
        EXPECT_EQ(op.text, s.badge);
        EXPECT_NEAR(pixelSize(op), 24, 1e-6);
        EXPECT_NEAR(turnOf(op.transform), c.turn, 1e-9);
        // Left edge at 0.58 × size + dx, bottom at 0.86 × size − dy above the box's bottom;
        // the centre of that box stays put as it turns.
        const QFontMetricsF metrics(op.font);
        const double w = metrics.horizontalAdvance(op.text), h = metrics.height();
        const QPointF centre
            = op.transform.map(op.origin + QPointF(w / 2, metrics.descent() - h / 2));
        EXPECT_NEAR(centre.x(), 58 + c.shift.x() + w / 2, 0.05); // text lands in 1/64ths
        EXPECT_NEAR(centre.y(), 150 - 86 + c.shift.y() - h / 2, 0.05);
        if (c.turn == 0) {
            const QPointF leftBottom = textLeftBottom(op);
            EXPECT_NEAR(leftBottom.x(), 58 + c.shift.x(), 0.05);
            EXPECT_NEAR(leftBottom.y(), 64 + c.shift.y(), 0.05);
        }
    }
}

TEST(AvatarFrame, ParticlesFollowTheirStyleOverTheBox)
{
    struct Particle
    {
        double left, bottom, pixels, opacity; // in the 140 × 150 box of size 100
    };
    struct Case
    {
        const char *name;
        QString effect;
        bool still;
        double time;
        std::vector<Particle> expected; // the particles that show, in order
    };
    const Case cases[] = {
        // Still: three at m = 0.3, 0.43, 0.57, opacity 0.9. Rise: shift 28 sin(2π(1.5m + d)),
        // height 100 (0.72 + 0.55 m).
        { "rise, still",
          u"💖"_s,
          true,
          4.2,
          { { 68.652476, 61.5, 14.45, 0.9 },
            { 57.073203, 54.166667, 16.15, 0.9 },
            { 57.073203, 46.833333, 17.85, 0.9 } } },
        { "burst, still",
          u"🎉"_s,
          true,
          0,
          { { 74.701608, 61.121128, 14.45, 0.9 },
            { 66.115467, 50.847313, 16.15, 0.9 },
            { 77.094841, 51.705898, 17.85, 0.9 } } },
        // At 0 s m = d: the first has faded out (sin 0); odd ones are thrown the other way.
        { "burst, moving",
          u"🎉"_s,
          false,
          0,
          { { 62.352103, 58.445548, 15.3, 0.5 },
            { 70.055789, 55.235495, 16.15, 0.866025 },
            { 79.310576, 55.230517, 17, 1 },
            { 62.256331, 46.167966, 17.85, 0.866025 },
            { 24.050923, 59.098858, 18.7, 0.5 } } },
        // At 1 s m = (0.45 + d) mod 1; fall: shift 22 sin(2π(0.8m + d)), height 100 (1.25 − 0.75m).
        { "fall, moving",
          u"💧"_s,
          false,
          1,
          { { 76.951291, 58.75, 14.45, 0.987688 },
            { 41.424786, 71.25, 15.3, 0.933580 },
            { 54.528822, 83.75, 16.15, 0.629320 },
            { 81.956588, 96.25, 17, 0.156434 },
            { 38.043412, 33.75, 17.85, 0.358368 },
            { 68.098740, 46.25, 18.7, 0.777146 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedAvatarState s = avatarState(u"sway"_s, c.still);
        s.effect = c.effect;
        const Ops texts = ofKind(avatar::frame(s, c.time), PaintOp::Kind::Text);
        ASSERT_EQ(texts.size(), c.expected.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            const Particle &p = c.expected[i];
            EXPECT_EQ(texts[i].text, c.effect);
            const QPointF at = textLeftBottom(texts[i]);
            EXPECT_NEAR(at.x(), p.left, 0.05);
            EXPECT_NEAR(at.y(), p.bottom, 0.05);
            EXPECT_NEAR(pixelSize(texts[i]), p.pixels, 1e-6);
            EXPECT_NEAR(texts[i].opacity, p.opacity, 1e-5);
            EXPECT_TRUE(texts[i].transform.isIdentity());
        }
    }
}

TEST(AvatarFrame, ParticlesAreDrawnOverThePictureAndBadgeAndKeepTheirOwnTime)
{
    AnimatedAvatarState s = avatarState();
    s.badge = u"💤"_s;
    s.effect = u"✨"_s;
    const Ops ops = avatar::frame(s, 1.3, 0);
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, PaintOp::Kind::Image);
    EXPECT_EQ(ops[1].text, s.badge);
    for (std::size_t i = 2; i < ops.size(); ++i)
        EXPECT_EQ(ops[i].text, s.effect);
    // A floating picture's phase moves the picture and its badge, never the emoji.
    const Ops shifted = avatar::frame(s, 1.3, 0.6);
    ASSERT_EQ(shifted.size(), ops.size());
    EXPECT_NE(shifted[0].transform, ops[0].transform);
    EXPECT_NE(shifted[1].transform.map(shifted[1].origin), ops[1].transform.map(ops[1].origin));
    for (std::size_t i = 2; i < ops.size(); ++i)
        EXPECT_EQ(shifted[i].transform.map(shifted[i].origin), ops[i].transform.map(ops[i].origin));
}

TEST(AvatarFrame, MirrorFlipsThePictureButNotTheBadgeOrParticles)
{
    for (const auto &[motion, time] :
         { std::pair { u"hop"_s, 0.35 }, std::pair { u"lean"_s, 0.5 } }) {
        SCOPED_TRACE(motion.toStdString());
        AnimatedAvatarState plain = avatarState(motion);
        plain.badge = u"🥳"_s;
        plain.effect = u"🎉"_s;
        AnimatedAvatarState mirrored = plain;
        mirrored.mirror = true;
        const Ops a = avatar::frame(plain, time), b = avatar::frame(mirrored, time);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(b[0].kind, PaintOp::Kind::Image);
        // The same place on the device, the picture's left and right swapped.
        const QTransform flip = QTransform::fromScale(-1, 1);
        EXPECT_TRUE(qFuzzyCompare(b[0].transform, flip * a[0].transform));
        EXPECT_EQ(b[0].target, a[0].target);
        EXPECT_LT(b[0].transform.determinant(), 0);
        EXPECT_GT(a[0].transform.determinant(), 0);
        for (std::size_t i = 1; i < a.size(); ++i) {
            EXPECT_EQ(b[i].text, a[i].text);
            EXPECT_EQ(b[i].transform, a[i].transform);
            EXPECT_EQ(b[i].origin, a[i].origin);
            EXPECT_EQ(b[i].opacity, a[i].opacity);
        }
    }
}

TEST(AvatarFrame, EmptyBadgeAndEffectAddNothing)
{
    const AnimatedAvatarState plain = avatarState(u"nod"_s);
    const Ops ops = avatar::frame(plain, 0.3);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, PaintOp::Kind::Image);
    // Nothing to show yet: nothing drawn.
    EXPECT_TRUE(avatar::frame(plain, 0.3, 0, QImage()).empty());
    AnimatedAvatarState decorated = plain;
    decorated.badge = u"💤"_s;
    EXPECT_EQ(avatar::frame(decorated, 0.3, 0, QImage()).size(), 1u);
}

} // namespace

TEST(AvatarFrame, EveryFrameStaysWithinItsReach)
{
    const QStringList motions { u"sway"_s,    u"hop"_s,           u"nod"_s,     u"lean"_s,
                                u"shake"_s,   u"droop"_s,         u"breathe"_s, u"squash"_s,
                                u"float"_s,   u"jab"_s,           u"clap"_s,    u"bow"_s,
                                u"peek"_s,    u"giggle"_s,        u"wiggle"_s,  u"swing"_s,
                                u"dance"_s,   u"jig"_s,           u"pulse"_s,   u"salute"_s,
                                u"wave"_s,    u"tilt"_s,          u"nudge"_s,   u"sink"_s,
                                u"stretch"_s, u"no such motion"_s };
    // An opaque square reaches as far as any picture fitted in it.
    QImage square(120, 120, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::red);
    for (const double imageScale : { 1.0, 1.5 }) {
        const QRectF allowed = QRectF(QPointF(), AnimatedAvatarPainter::boxSize(100))
                                   .marginsAdded(AnimatedAvatarPainter::reach(100, imageScale));
        for (const bool mirror : { false, true }) {
            for (const QString &motion : motions) {
                SCOPED_TRACE(u"%1 at %2%3"_s.arg(motion)
                                 .arg(imageScale)
                                 .arg(mirror ? u", mirrored"_s : QString())
                                 .toStdString());
                AnimatedAvatarState s = avatarState(motion);
                s.imageScale = imageScale;
                s.mirror = mirror;
                QRectF reached;
                for (double t = 0; t < 6; t += 1.0 / 30) {
                    for (const PaintOp &op :
                         ofKind(avatar::frame(s, t, 0, square), PaintOp::Kind::Image))
                        reached |= op.transform.mapRect(op.target);
                }
                EXPECT_TRUE(allowed.contains(reached))
                    << reachText(reached) << " in " << reachText(allowed);
            }
        }
    }
    // The emoji of each style and the badge stay inside the box itself.
    const QRectF box(QPointF(), AnimatedAvatarPainter::boxSize(100));
    for (const QString &effect : { u"🎉"_s, u"💧"_s, u"💖"_s }) {
        for (const bool still : { false, true }) {
            SCOPED_TRACE((effect + (still ? u" still"_s : QString())).toStdString());
            AnimatedAvatarState s = avatarState(u"hop"_s, still);
            s.effect = effect;
            s.badge = u"🥳"_s;
            QRectF reached;
            for (double t = 0; t < 6; t += 1.0 / 30) {
                for (const PaintOp &op : ofKind(avatar::frame(s, t, 0), PaintOp::Kind::Text)) {
                    const QFontMetricsF metrics(op.font);
                    reached |= op.transform.mapRect(
                        metrics.boundingRect(op.text).translated(op.origin));
                }
            }
            EXPECT_TRUE(box.contains(reached)) << reachText(reached);
        }
    }
}

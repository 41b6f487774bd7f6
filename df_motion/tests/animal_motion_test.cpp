// What moves an animal: its sways at time zero, mirrored ears, what a head tilt turns and what
// it leaves, kind names outside their lists, and the canvas state the routine leaves behind.
#include "animal_support.h"

#include <df_motion/kit/layer_cache.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::motion::Species;
using df::motion::speciesTable;
using df::testing::PaintOp;

namespace {

constexpr double kPi = std::numbers::pi;

double angleOf(const QTransform &t)
{
    return std::atan2(t.m12(), t.m11());
}

bool sameTransform(const QTransform &a, const QTransform &b)
{
    return std::abs(a.m11() - b.m11()) < 1e-9 && std::abs(a.m12() - b.m12()) < 1e-9
        && std::abs(a.m21() - b.m21()) < 1e-9 && std::abs(a.m22() - b.m22()) < 1e-9
        && std::abs(a.dx() - b.dx()) < 1e-6 && std::abs(a.dy() - b.dy()) < 1e-6;
}

QTransform turnAbout(double x, double y, double angle)
{
    QTransform t;
    t.translate(x, y);
    t.rotateRadians(angle);
    t.translate(-x, -y);
    return t;
}

TEST(AnimalMotion, TailSwingsAboutItsRootAndRestsAtTimeZero)
{
    // One row of each tail kind; the tail comes first, so the first op is part of it.
    for (const QString &id :
         { u"kitty"_s, u"raccoon"_s, u"corgi"_s, u"pug"_s, u"otter"_s, u"unicorn"_s }) {
        SCOPED_TRACE(id.toStdString());
        const Species &s = animals::row(id);
        const drawing::Ops rest = animals::record(s, drawing::restRig(), 0);
        ASSERT_FALSE(rest.empty());
        EXPECT_TRUE(rest.front().transform.isIdentity());
        const drawing::Ops swung = animals::record(s, drawing::restRig(), 0.6);
        EXPECT_TRUE(
            sameTransform(swung.front().transform, turnAbout(145, 335, 0.07 * std::sin(1.2))));
    }
}

TEST(AnimalMotion, GillsTrunkAndFloppyEarsAtTimeZero)
{
    // Each gill stalk is turned about its root by its base angle plus its own wave,
    // 0.06 sin(j + 2t): at t = 0 that leaves only the phase j.
    QList<const PaintOp *> stalks;
    const drawing::Ops gills = animals::record(animals::row(u"axolotl"), drawing::restRig(), 0);
    for (const PaintOp &op : gills) {
        if (op.strokes() && op.pen.widthF() == 13 - 0.8) // the body stroke's tube
            stalks.append(&op);
    }
    ASSERT_EQ(stalks.size(), 6);
    for (int k = 0; k < 6; ++k) {
        const int s = k < 3 ? -1 : 1, j = k % 3;
        SCOPED_TRACE(k);
        EXPECT_NEAR(angleOf(stalks[k]->transform), s * (0.45 * j - 0.9) + 0.06 * std::sin(j), 1e-9);
        EXPECT_TRUE(
            QLineF(stalks[k]->transform.map(QPointF(0, 0)), QPointF(200 + 92 * s, 150 + 30 * j))
                .length()
            < 1e-9);
        EXPECT_EQ(stalks[k]->shape.elementAt(1), QPointF(46.0 * s, 0));
    }

    // The trunk hangs centred: its end at (214, 262), its tip at (205, 252).
    const Species &elephant = animals::row(u"elephant");
    const drawing::Ops trunk = animals::record(elephant, drawing::restRig(), 0);
    const auto tube = std::find_if(trunk.begin(), trunk.end(), [](const PaintOp &op) {
        return op.strokes() && op.pen.widthF() == 26 - 0.8;
    });
    ASSERT_NE(tube, trunk.end());
    EXPECT_EQ(tube->shape.elementAt(tube->shape.elementCount() - 1), QPointF(214, 262));
    EXPECT_EQ(drawing::countOps(trunk,
                                [&](const PaintOp &op) {
                                    return op.fills()
                                        && op.shape.boundingRect() == QRectF(205, 252, 18, 14)
                                        && animals::isColour(op, rgb(elephant.nose));
                                }),
              1);

    // Floppy ears turn in by exactly 0.28, clockwise on the right.
    for (const QString &id : { u"pup"_s, u"pug"_s, u"lamb"_s }) {
        SCOPED_TRACE(id.toStdString());
        QList<const PaintOp *> ears;
        const drawing::Ops ops = animals::record(animals::row(id), drawing::restRig(), 0);
        for (const PaintOp &op : ops) {
            if (op.fills() && op.shape.boundingRect() == QRectF(-22, -8, 44, 96))
                ears.append(&op);
        }
        ASSERT_EQ(ears.size(), 2);
        EXPECT_NEAR(angleOf(ears[0]->transform), -0.28, 1e-12);
        EXPECT_NEAR(angleOf(ears[1]->transform), 0.28, 1e-12);
        EXPECT_EQ(ears[0]->transform.map(QPointF(0, 0)), QPointF(116, 116));
        EXPECT_EQ(ears[1]->transform.map(QPointF(0, 0)), QPointF(284, 116));
    }
}

TEST(AnimalMotion, EarsAreMirrorImagesAboutTheCentreLine)
{
    // Each side's shapes filled without smoothing: the left side flipped about x = 200 covers
    // the right side's pixels. The pixel grid is symmetric about x = 200, so only pixels whose
    // centres fall on an edge can differ.
    for (const QString &kind :
         { u"pointy"_s, u"side"_s, u"elephant"_s, u"round"_s, u"big"_s, u"tiny"_s, u"tufts"_s }) {
        SCOPED_TRACE(kind.toStdString());
        Species s = animals::row(u"kitty");
        s.ear = kind;
        const drawing::Ops ops = drawing::record(drawing::figure(0, [&s](const Painter &p) {
            CharacterRenderer::ears(p, s, rgb(s.body), rgb(s.innerEar), 0.37);
        }));
        QImage left(400, 460, QImage::Format_ARGB32), right = left;
        left.fill(Qt::transparent);
        right.fill(Qt::transparent);
        int sides[2] = { 0, 0 };
        for (const PaintOp &op : ops) {
            if (!op.fills())
                continue;
            const QPainterPath shape = op.deviceShape();
            const bool onLeft = shape.boundingRect().center().x() < 200;
            ++sides[onLeft ? 0 : 1];
            QPainter canvas(onLeft ? &left : &right);
            canvas.fillPath(shape, Qt::black);
        }
        const int perSide = kind == u"tufts" ? 1 : 2; // tufts have no inside
        EXPECT_EQ(sides[0], perSide);
        EXPECT_EQ(sides[1], perSide);
        const QImage flipped = left.mirrored(true, false);
        EXPECT_LT(drawing::differing(flipped, right, right.rect()), 12);
        QImage blank = right;
        blank.fill(Qt::transparent);
        EXPECT_GT(drawing::differing(right, blank, right.rect()), 300);
    }
}

TEST(AnimalMotion, HeadTiltTurnsOnlyTheHeadGroup)
{
    // Every op is either where it was or turned with the head about (200, 229); the turned ones
    // are one run in the middle of the drawing. The named colours pick out parts on each side.
    struct Case
    {
        QString id;
        QString heldItem;
        QList<QString> turned;
        QList<QString> kept;
    };
    const Case cases[] = {
        { u"unicorn"_s, {}, { u"F8D98A"_s /* horn */, u"C9E8D2"_s /* mane */ }, { u"E98AA8"_s } },
        { u"lion"_s, {}, { u"D98A3A"_s /* mane */ }, {} },
        { u"capybara"_s, {}, { u"F5C84A"_s /* yuzu */ }, {} },
        { u"frog"_s, {}, { u"F4C542"_s /* crown */ }, {} },
        { u"cow"_s, {}, { u"E9DCC2"_s /* horns */, u"F1C2BE"_s /* ears */ }, { u"F2C14E"_s } },
        { u"elephant"_s, {}, { u"E7BFCB"_s /* ears */ }, { u"F28B9B"_s /* balloon */ } },
        { u"kitty"_s, {}, { u"ECA8A5"_s /* ears */ }, { u"9CC9C1"_s, u"C9A6C7"_s } },
        { u"fawn"_s, u"blanket"_s, { u"9C7452"_s /* antlers */ }, { u"B5B6CC"_s, u"E8857A"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        Rig rig = drawing::restRig();
        rig.heldItem = c.heldItem;
        const drawing::Ops rest = animals::record(animals::row(c.id), rig);
        rig.headTilt = 0.2;
        const drawing::Ops tilted = animals::record(animals::row(c.id), rig);
        ASSERT_EQ(rest.size(), tilted.size());
        const QTransform head = turnAbout(200, 229, 0.2);
        QList<bool> moved;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const bool kept = sameTransform(tilted[i].transform, rest[i].transform);
            const bool turned = sameTransform(tilted[i].transform, rest[i].transform * head);
            EXPECT_TRUE(kept != turned) << i;
            moved.append(turned);
        }
        const qsizetype first = moved.indexOf(true), last = moved.lastIndexOf(true);
        ASSERT_GT(first, 0); // the tail and the torso come before the head
        EXPECT_LT(last, moved.size() - 1); // the arms come after it
        EXPECT_EQ(moved.mid(first, last - first + 1).count(false), 0);
        // The body, the feet and the paws stay.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const QRectF box = rest[i].shape.boundingRect();
            if (box == QRectF(137, 251, 126, 154) || box == QRectF(132, 368, 58, 49)
                || box == QRectF(-13, -15, 26, 31)) {
                EXPECT_FALSE(moved[qsizetype(i)]) << i;
            }
        }
        const auto check = [&](const QString &hex, bool turned) {
            int n = 0;
            for (std::size_t i = 0; i < rest.size(); ++i) {
                if (animals::isColour(rest[i], rgb(hex))) {
                    ++n;
                    EXPECT_EQ(moved[qsizetype(i)], turned) << hex.toStdString() << " op " << i;
                }
            }
            EXPECT_GT(n, 0) << hex.toStdString();
        };
        for (const QString &hex : c.turned)
            check(hex, true);
        for (const QString &hex : c.kept)
            check(hex, false);
    }
}

TEST(AnimalMotion, KindsOutsideTheirListsDrawNothingForTheirLayer)
{
    // Misspelt kinds draw as "none" or absent would: no ears, tail, marking, pattern, hat,
    // neckwear or held item, the standard nose with its mouth; an unknown feature is ignored.
    Species misspelt = animals::row(u"kitty");
    misspelt.ear = u"Pointy"_s;
    misspelt.tail = u"thinn"_s;
    misspelt.face = u"creamy"_s;
    misspelt.pattern = u"stripe"_s;
    misspelt.hat = u"crown "_s;
    misspelt.neck = u"bowtie"_s;
    misspelt.hold = u"boba tea"_s;
    misspelt.features.append(u"wings"_s);
    Species bare = animals::row(u"kitty");
    bare.ear = bare.tail = bare.face = bare.pattern = u"none"_s;
    bare.hat = bare.neck = bare.hold = std::nullopt;
    for (int style = 0; style < 3; ++style) {
        SCOPED_TRACE(style);
        const QImage drawn = animals::render(misspelt, drawing::restRig(), 0.4, style);
        EXPECT_EQ(drawn, animals::render(bare, drawing::restRig(), 0.4, style));
        EXPECT_NE(drawn, animals::render(animals::row(u"kitty"), drawing::restRig(), 0.4, style));
    }
    // A face outside the list keeps the nose and mouth of an unmarked face.
    Species beakless = animals::row(u"owl");
    beakless.face = u"beaky"_s;
    const drawing::Ops ops = animals::record(beakless, drawing::restRig());
    EXPECT_EQ(drawing::countOps(ops,
                                [](const PaintOp &op) {
                                    return op.fills() && animals::isColour(op, rgb(u"64352F"));
                                }),
              1);
}

TEST(AnimalMotion, LeavesTheCanvasAsItFoundIt)
{
    // A frame's transform, clip and saved states are as before the routine, with and without
    // the layer images, in a pose that sets every branch of the order going.
    df::kit::LayerCache cache;
    Rig tilted = drawing::restRig();
    tilted.headTilt = 0.15;
    const Rig blanket = Rig::sample(u"blanket", 2.5);
    for (const auto &[id, s] : speciesTable()) {
        for (int style = 0; style < 3; ++style) {
            for (const auto &[rig, cached] :
                 { std::pair(tilted, false), std::pair(tilted, true), std::pair(blanket, true) }) {
                SCOPED_TRACE(id.toStdString() + " style " + std::to_string(style)
                             + (cached ? " cached" : ""));
                QImage image(120, 138, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter canvas(&image);
                const QTransform outer = QTransform::fromScale(0.3, 0.3);
                canvas.setTransform(outer);
                canvas.save();
                const QTransform inner = QTransform::fromTranslate(3, 4) * outer;
                canvas.setTransform(inner);
                canvas.setClipRect(QRectF(10, 10, 380, 440));
                const QRegion clip = canvas.clipRegion();
                Painter p(canvas, style);
                if (cached)
                    p.setLayerCache(&cache);
                CharacterRenderer::species(CharacterLook(id, style), p, rig, s, 0.37);
                EXPECT_EQ(canvas.transform(), inner);
                EXPECT_TRUE(canvas.hasClipping());
                EXPECT_EQ(canvas.clipRegion(), clip);
                canvas.restore();
                EXPECT_EQ(canvas.transform(), outer);
                EXPECT_FALSE(canvas.hasClipping());
            }
        }
    }
}

} // namespace

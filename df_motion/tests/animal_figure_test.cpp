// The table's animals checked against the numbers of their drawing on the recording device:
// limb colours, where eyes, brows and mouth sit, tail rings, the cream marking, ear tips and the
// hedgehog's spikes.
#include "animal_support.h"

using namespace Qt::StringLiterals;
using df::motion::DrawOptions;
using df::motion::mix;
using df::motion::rgb;
using df::motion::Rig;
using df::motion::Species;
using df::motion::speciesTable;
using df::testing::PaintOp;

namespace {

// The body colour is mixed towards this to get the expected shades of paws, feet, toe lines and
// brows.
const QColor kInk = rgb(u"3D2E33");
const QColor kWhite = rgb(u"FFFFFF");

// Records a whole frame with `still` set and every other option at its default.
drawing::Ops still(const QString &id)
{
    DrawOptions o;
    o.still = true;
    return animals::frame(id, o);
}

bool meets(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 1e-6;
}

TEST(AnimalFigure, PawFootAndToeColours)
{
    for (const auto &[id, s] : speciesTable()) {
        SCOPED_TRACE(id.toStdString());
        const QColor body = rgb(s.body);
        // The red panda's limbs have one fixed colour; the other animals' are mixed from the body,
        // slightly further for feet than for paws.
        const bool dark = id == u"redpanda";
        const QColor paw = dark ? rgb(u"4A2C24") : mix(body, kInk, 0.12);
        const QColor foot = dark ? rgb(u"4A2C24") : mix(body, kInk, 0.15);
        // The duckling's own foot colour is kept apart from `foot`, which the toe lines below
        // still use.
        const QColor feet = id == u"duckling" ? rgb(u"F09A3E") : foot;
        const drawing::Ops ops = still(id);

        // The probe point lies inside the left foot; the bounds checked next make sure that the
        // fill found there is the foot and not something else covering the point.
        const PaintOp *left = drawing::firstFillAt(ops, { 150, 408 });
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->shape.boundingRect(), QRectF(132, 368, 58, 49));
        EXPECT_TRUE(animals::isColour(*left, feet));
        // The toe lines follow the foot colour, also under the duckling's orange feet.
        const int toes = drawing::countOps(ops, [&](const PaintOp &op) {
            return op.strokes() && op.pen.widthF() == 1.1
                && op.shape.elementAt(0) == QPointF(146, 399)
                && animals::isColour(op, mix(foot, kInk, 0.2));
        });
        EXPECT_EQ(toes, 1);
        // Both paws, whatever way the forearm turns them.
        const int paws = drawing::countOps(ops, [&](const PaintOp &op) {
            return op.fills() && op.shape.boundingRect() == QRectF(-13, -15, 26, 31)
                && animals::isColour(op, paw);
        });
        EXPECT_EQ(paws, 2);
    }
}

TEST(AnimalFigure, EyesBrowsAndMouthSitWhereTheRowPutsThem)
{
    struct Case
    {
        QString id;
        double eyes;
        double brows;
        std::optional<double> mouth; // below the usual line; none for no mouth
    };
    // The frog's eyes and brows both sit 42 higher than the others', which keeps the same gap of
    // 33 between them. A mouth offset of 0 means the usual line, which is not the same as no
    // mouth.
    const QList<Case> cases = {
        { u"kitty"_s, 178, 145, 0 },
        { u"pup"_s, 178, 145, 0 },
        { u"pug"_s, 178, 145, 0 },
        { u"corgi"_s, 178, 145, 0 },
        { u"bear"_s, 178, 145, 0 },
        { u"koala"_s, 178, 145, 18 },
        { u"raccoon"_s, 178, 145, 0 },
        { u"redpanda"_s, 178, 145, 0 },
        { u"hamster"_s, 178, 145, 0 },
        { u"mouse"_s, 178, 145, 0 },
        { u"otter"_s, 178, 145, 0 },
        { u"lamb"_s, 178, 145, 0 },
        { u"cow"_s, 178, 145, 26 },
        { u"piggy"_s, 178, 145, 26 },
        { u"frog"_s, 136, 103, 0 },
        { u"duckling"_s, 178, 145, std::nullopt },
        { u"owl"_s, 178, 145, std::nullopt },
        { u"axolotl"_s, 178, 145, 0 },
        { u"unicorn"_s, 178, 145, 0 },
        { u"lion"_s, 178, 145, 0 },
        { u"tiger"_s, 178, 145, 0 },
        { u"elephant"_s, 178, 145, 0 },
        { u"fawn"_s, 178, 145, 0 },
        { u"capybara"_s, 178, 145, 14 },
        { u"sloth"_s, 178, 145, 0 },
        { u"hedgehog"_s, 178, 145, 0 },
    };
    // An animal added to the table fails here until it has a row above.
    ASSERT_EQ(cases.size(), speciesTable().size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const drawing::Ops ops = still(c.id);
        // The eye's white, centred on the eye.
        QList<QPointF> eyes;
        // The white's bounds are centred on its own origin, so mapping (0, 0) gives the eye's
        // centre on the device.
        for (const PaintOp &op : ops) {
            if (op.fills() && op.shape.boundingRect() == QRectF(-14, -17, 28, 34))
                eyes.append(op.transform.map(QPointF(0, 0)));
        }
        ASSERT_EQ(eyes.size(), 2);
        // The order matters: the eye at x 160 is painted before the one at x 240, and the two
        // mirror each other about x 200.
        EXPECT_TRUE(meets(eyes[0], { 160, c.eyes }));
        EXPECT_TRUE(meets(eyes[1], { 240, c.eyes }));

        const QColor brow = mix(rgb(animals::row(c.id).body), kInk, 0.5);
        // The starting point belongs to one of the two brows, hence a count of one.
        EXPECT_EQ(drawing::countOps(ops,
                                    [&](const PaintOp &op) {
                                        return op.strokes() && op.pen.widthF() == 2.5
                                            && op.shape.elementAt(0) == QPointF(172, c.brows)
                                            && animals::isColour(op, brow);
                                    }),
                  1);

        // The resting smile starts at (182, line).
        QList<double> smiles;
        // The fill is recognised by colour, and its first point, mapped to the device, gives the
        // mouth's height.
        for (const PaintOp &op : ops) {
            if (op.fills() && animals::isColour(op, rgb(u"64352F")))
                smiles.append(op.deviceShape().elementAt(0).y);
        }
        if (c.mouth) {
            ASSERT_EQ(smiles.size(), 1);
            // The usual line is at 207, so the koala's mouth starts at 225, the capybara's at 221
            // and the cow's at 233.
            EXPECT_DOUBLE_EQ(smiles[0], 207 + *c.mouth);
        } else {
            EXPECT_TRUE(smiles.isEmpty());
        }
    }
}

TEST(AnimalFigure, BillAndBeakShowNoMouthWhateverTheRig)
{
    const QStringList mouths = { u"smile"_s, u"soft"_s, u"open"_s, u"sad"_s, u"oh"_s, u"kiss"_s };
    // The kitty is the control: its picture does change with the mouth, which gives the two zero
    // counts their meaning.
    for (const QString &id : { u"duckling"_s, u"owl"_s, u"kitty"_s }) {
        SCOPED_TRACE(id.toStdString());
        Rig rig = drawing::restRig();
        const QImage smiling = animals::render(animals::row(id), rig);
        int changed = 0;
        // The first name, the smile, is skipped because it is the picture the others are compared
        // with.
        for (const QString &mouth : mouths.mid(1)) {
            rig.mouth = mouth;
            // Just the mouth differs between the two renderings, so a changed image adds 1 because
            // of it.
            changed += animals::render(animals::row(id), rig) != smiling;
        }
        // Every other mouth shows on a face with a mouth ("open" is the smile's open mouth).
        EXPECT_EQ(changed, id == u"kitty" ? 4 : 0);
    }
}

TEST(AnimalFigure, BushyTailsCarryThreeRingsAndTheBodyNone)
{
    for (const auto &[id, colour] :
         { std::pair(u"raccoon"_s, u"4C464B"_s), std::pair(u"redpanda"_s, u"8E3F24"_s) }) {
        SCOPED_TRACE(id.toStdString());
        const drawing::Ops ops = still(id);
        // These point into `ops`, which must stay unchanged while they are used.
        QList<const PaintOp *> patterned;
        for (const PaintOp &op : ops) {
            if (animals::isColour(op, rgb(colour)))
                patterned.append(&op);
        }
        // The pen width of 10 singles out the rings among the shapes of this colour.
        const auto rings = std::find_if(patterned.begin(), patterned.end(), [](const PaintOp *op) {
            return op->strokes() && op->pen.widthF() == 10;
        });
        ASSERT_NE(rings, patterned.end());
        // The three rings are contours of one path, each starting 10 further right and 17.5 lower
        // than the one before.
        EXPECT_EQ(df::testing::contourStarts((*rings)->shape),
                  (QList<QPointF> { { 78, 271 }, { 88, 288.5 }, { 98, 306 } }));
        // Besides the rings only the raccoon's mask, on the face, has the colour.
        for (const PaintOp *op : patterned) {
            // Ending above y 210 places a shape on the face, so a ring or patch on the body would
            // fail.
            if (op != *rings) {
                EXPECT_LT(op->deviceShape().boundingRect().bottom(), 210);
            }
        }
        // That makes two shapes for the raccoon, rings and mask, and just the rings for the red
        // panda.
        EXPECT_EQ(patterned.size(), id == u"raccoon" ? 2 : 1);
    }
}

TEST(AnimalFigure, CreamMarkingIsTheBellyLightened)
{
    struct Case
    {
        QString label;
        Species species;
        QColor cream;
    };
    QList<Case> cases;
    for (const auto &[id, s] : speciesTable()) {
        if (s.face == u"cream")
            cases.append({ id, s, mix(rgb(s.belly), kWhite, 0.35) });
    }
    // Fixes how many rows have the cream face, so a change in the table cannot quietly shrink what
    // the loop checks.
    ASSERT_EQ(cases.size(), 10);
    // A copy of the kitty's row whose belly equals its body covers the other branch: the marking
    // is then the fixed FFF0D9 and not a mix.
    Species plain = animals::row(u"kitty");
    plain.belly = plain.body;
    cases.append({ u"belly as body"_s, plain, rgb(u"FFF0D9") });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const drawing::Ops ops = animals::record(c.species, drawing::restRig());
        // The marking is found by its bounds alone, so a wrong colour fails the check below
        // instead of hiding the shape.
        const auto marking = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
            return op.fills() && op.shape.boundingRect() == QRectF(156, 182, 88, 58);
        });
        ASSERT_NE(marking, ops.end());
        EXPECT_TRUE(animals::isColour(*marking, c.cream));
    }
}

TEST(AnimalFigure, PointyEarTipsMeetTheirPoints)
{
    // The outer ear's first curve ends at its tip.
    for (const auto &[id, s] : speciesTable()) {
        SCOPED_TRACE(id.toStdString());
        QList<QPointF> tips;
        for (const PaintOp &op : animals::record(s, drawing::restRig())) {
            // A curve adds three elements after the starting move, two control points and its end,
            // so index 3 is the tip. The count test keeps shorter paths from being read past their
            // end.
            if (op.fills() && animals::isColour(op, rgb(s.body)) && op.shape.elementCount() > 3)
                tips.append(op.deviceShape().elementAt(3));
        }
        // The two tips mirror each other about x 200, at 101 to either side.
        const int atTips = int(std::count_if(tips.begin(), tips.end(), [](QPointF p) {
            return meets(p, { 99, 47 }) || meets(p, { 301, 47 });
        }));
        // Ears of another kind must have no body-coloured shape with its first curve ending at
        // these points.
        EXPECT_EQ(atTips, s.ear == u"pointy" ? 2 : 0);
    }
}

TEST(AnimalFigure, HedgehogSpikesFanOverTheTopUnderItsCoat)
{
    const Species &hedgehog = animals::row(u"hedgehog");
    const drawing::Ops ops = animals::record(hedgehog, drawing::restRig());
    const QColor spiny = rgb(hedgehog.patternColor);
    // Indexes are kept instead of pointers because their order is the painting order, which the
    // last checks compare.
    QList<qsizetype> spikes;
    qsizetype coat = -1, body = -1;
    for (qsizetype i = 0; i < qsizetype(ops.size()); ++i) {
        const PaintOp &op = ops[i];
        if (!op.fills())
            continue;
        // The coat is tested first by its bounds, the body is taken at its first match, and what
        // remains counts as a spike if it has four elements: a move and three lines, the last one
        // closing the triangle.
        if (op.shape.boundingRect() == QRectF(90, 150, 220, 240) && animals::isColour(op, spiny))
            coat = i;
        else if (op.shape.boundingRect() == QRectF(137, 251, 126, 154) && body < 0)
            body = i;
        else if (op.shape.elementCount() == 4 && animals::isColour(op, spiny))
            spikes.append(i);
    }
    // Must stop the test on failure, as the loop and first() and last() below index into this
    // list.
    ASSERT_EQ(spikes.size(), 13);
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        const QPainterPath &spike = ops[spikes[k]].shape;
        // Y grows downwards, so angles from pi to 2 pi pass over the top. The spikes run from 0.95
        // pi to 0.95 + 12 * 0.09 = 2.03 pi, dipping a little below the centre at both ends.
        const double a = (0.95 + 0.09 * k) * std::numbers::pi;
        const auto at = [](double r, double angle) {
            return QPointF(200 + r * std::cos(angle), 210 + r * std::sin(angle));
        };
        // Each base spans 0.24 radians at radius 112 and the tip stands at 150. Spikes are about
        // 0.283 radians apart, so neighbouring bases leave a small gap.
        EXPECT_TRUE(meets(spike.elementAt(0), at(112, a - 0.12)));
        EXPECT_TRUE(meets(spike.elementAt(1), at(150, a)));
        EXPECT_TRUE(meets(spike.elementAt(2), at(112, a + 0.12)));
    }
    // From the left side, just below the centre's height, over the top to the right side.
    EXPECT_GT(ops[spikes.first()].shape.elementAt(1).y, 210);
    // The first tip is near (51.8, 233.5) and the last near (349.3, 224.1).
    EXPECT_LT(ops[spikes.first()].shape.elementAt(1).x, 60);
    EXPECT_GT(ops[spikes.last()].shape.elementAt(1).x, 340);
    // A higher index is painted later and covers what came before: spikes, then coat, then body. A
    // coat or body that was not found keeps its -1 and fails here.
    EXPECT_GT(coat, spikes.last());
    EXPECT_GT(body, coat);
}

} // namespace

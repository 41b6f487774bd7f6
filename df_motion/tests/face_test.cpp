// The face's small things and the headwear: lashes by openness, the stubble's fixed pattern,
// the beard's order round the mouth, the heart sunglasses' bounds and colours, and which
// headwear follows the top colour.
#include "human_support.h"

#include <df_motion/character/painter.h>
#include <df_motion/character/wardrobe.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::motion::Wardrobe;
using df::testing::PaintOp;

namespace {

// The lashes and the closed-eye curves are both stroked in this ink, so colour alone can't tell
// them apart and the tests add the pen width.
const QColor kInk = rgb(u"3D2E33");

// Counts the operations that draw an outline and no fill in the given colour and pen width. The
// width is a floating-point value, hence the small tolerance, and it is the one set on the pen,
// before any scaling of the figure.
int strokes(const drawing::Ops &ops, const QColor &colour, double width)
{
    return drawing::countOps(ops, [&](const PaintOp &op) {
        return !op.fills() && humans::hasColour(op, colour)
            && std::abs(op.pen.widthF() - width) < 1e-9;
    });
}

TEST(HumanFace, LashesFromOpenness02)
{
    // The figure has to be Girl: Boy and Robot have no lashes, so the counts below would be 0 at
    // any openness.
    const CharacterLook girl = humans::person({ { u"figure"_s, u"Girl"_s } });
    struct Case
    {
        double openness;
        int lashes;
    };
    // 0.2 and 0.19 lie on either side of the switch: at 0.2 the eyes still count as open and have
    // lashes, at 0.19 they are drawn closed. One operation carries all the lashes, while the
    // closed eyes are two separate strokes.
    for (const Case &c : { Case { 1, 1 }, Case { 0.2, 1 }, Case { 0.19, 0 }, Case { 0.06, 0 } }) {
        SCOPED_TRACE(c.openness);
        Rig rig = drawing::restRig();
        rig.eyeOpen = c.openness;
        const drawing::Ops ops = humans::figureOps(girl, rig);
        EXPECT_EQ(strokes(ops, kInk, 2.2), c.lashes);
        // Closed eyes are the ink curves instead.
        EXPECT_EQ(strokes(ops, kInk, 3.4), c.openness < 0.2 ? 2 : 0);
    }
    // The lashes follow the lids: their first point at y 161 - 13 e.
    Rig half = drawing::restRig();
    // Half open gives 161 - 13 * 0.5 = 154.5, a height that a lash line fixed at the fully open
    // position (148) would miss.
    half.eyeOpen = 0.5;
    for (const PaintOp &op : humans::figureOps(girl, half)) {
        if (!op.fills() && std::abs(op.pen.widthF() - 2.2) < 1e-9) {
            EXPECT_DOUBLE_EQ(op.deviceShape().elementAt(0).y, 161 - 6.5);
        }
    }
}

TEST(HumanFace, StubbleIsOneFixedPatternForEveryLookAndTime)
{
    // Finds the stubble of a look at time t of the idle motion and returns its path in its own
    // coordinates. Movement of the head goes into the operation's transform, so paths taken at
    // different times can be compared directly.
    const auto stubble = [](const CharacterLook &look, double t) {
        const drawing::Ops ops = humans::figureOps(look, Rig::sample(u"idle", t));
        const QColor hair = Wardrobe::hairOf(look);
        QColor faint = hair;
        // Half alpha sets the stubble apart from the brows, which are stroked in the opaque hair
        // colour.
        faint.setAlphaF(0.5f);
        for (const PaintOp &op : ops) {
            if (!op.fills() && humans::hasColour(op, faint))
                return op.shape;
        }
        // With no stubble found the path is empty and has no contours, so the count of 44 below
        // fails instead of two empty paths comparing equal.
        return QPainterPath();
    };
    const QPainterPath first = stubble(humans::person({ { u"facialHair"_s, u"Stubble"_s } }), 0);
    EXPECT_EQ(df::testing::contourCount(first), 44);
    EXPECT_EQ(first.boundingRect(), QRectF(151, 205, 98, 16));
    // Hair colour, face shape, base preset and time all change at once here; equality with the
    // first path shows that none of them feeds into the pattern.
    const QPainterPath other = stubble(humans::person({ { u"facialHair"_s, u"Stubble"_s },
                                                        { u"hairColor"_s, u"Mint"_s },
                                                        { u"faceShape"_s, u"Square"_s } },
                                                      u"human-2"_s),
                                       3.7);
    EXPECT_EQ(other, first);
}

TEST(HumanFace, FacialHairRoundTheMouth)
{
    // The hair and skin of the default person, which the cases leave unchanged. The search below
    // depends on them.
    const QColor hair = rgb(u"30282C"), skin = rgb(u"D9A379");
    struct Case
    {
        QString value;
        bool goatee, beard, mustache;
    };
    // Goatee brings a mustache with it, and so does Full beard. Stubble has none of the three
    // filled shapes because it is stroked. Beard is close to a known value but has to match
    // exactly, so it draws none of them.
    const Case cases[] = {
        { u"None"_s, false, false, false },     { u"Stubble"_s, false, false, false },
        { u"Mustache"_s, false, false, true },  { u"Goatee"_s, true, false, true },
        { u"Full beard"_s, false, true, true }, { u"Beard"_s, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const drawing::Ops ops
            = humans::figureOps(humans::person({ { u"facialHair"_s, c.value } }));
        // Positions in the recording, with -1 for not found. Operations are recorded in painting
        // order, so a larger index lies on top of a smaller one.
        int goatee = -1, beard = -1, opening = -1, mouth = -1, mustache = -1;
        for (size_t i = 0; i < ops.size(); ++i) {
            const PaintOp &op = ops[i];
            if (!op.fills())
                continue;
            // Goatee, beard and mustache share one fill colour, as does the hair on the head, so
            // the first point of the outline identifies them. The opening shares the skin colour
            // with head and neck and is known by its box.
            const QPointF start = op.shape.elementAt(0);
            if (humans::hasColour(op, hair) && start == QPointF(186, 207))
                goatee = int(i);
            else if (humans::hasColour(op, hair) && start == QPointF(137, 184))
                beard = int(i);
            else if (humans::hasColour(op, hair) && start == QPointF(200, 186))
                mustache = int(i);
            else if (humans::hasColour(op, skin)
                     && op.shape.boundingRect() == QRectF(177, 187, 46, 28))
                opening = int(i);
            else if (humans::hasColour(op, rgb(u"64352F")))
                mouth = int(i);
        }
        EXPECT_EQ(goatee >= 0, c.goatee);
        EXPECT_EQ(beard >= 0, c.beard);
        EXPECT_EQ(opening >= 0, c.beard);
        EXPECT_EQ(mustache >= 0, c.mustache);
        // Checked before the order, since any mustache that was found would count as being above a
        // mouth at -1.
        ASSERT_GE(mouth, 0);
        // The opening is a skin patch laid over the beard: painted earlier it would vanish under
        // the beard, painted later it would cover the mouth.
        if (c.beard) {
            EXPECT_LT(beard, opening);
            EXPECT_LT(opening, mouth);
        }
        if (c.goatee) {
            EXPECT_LT(goatee, mouth);
        }
        // Goatee and mustache lie on opposite sides of the mouth in the order: the goatee beneath
        // it, the mustache over it.
        if (c.mustache) {
            EXPECT_GT(mustache, mouth);
        }
    }
}

TEST(HumanFace, EyewearFramesAndHeartSunglasses)
{
    struct Case
    {
        QString value;
        QString frame; // empty: nothing at all
        int rims; // strokes in the frame colour besides the bridge
    };
    const Case cases[] = {
        { u"None"_s, {}, 0 },
        { u"Glasses"_s, u"D7B873"_s, 2 },
        { u"Square glasses"_s, u"3E3437"_s, 2 },
        { u"Cat-eye glasses"_s, u"C25A7C"_s, 2 },
        { u"Sunglasses"_s, u"D7B873"_s, 2 },
        { u"Heart sunglasses"_s, u"B83A55"_s, 0 },
        { u"Monocle"_s, u"D7B873"_s, 2 }, // unknown: plain glasses
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Eyewear is recorded alone, without a face, so an empty recording means that nothing at
        // all was drawn.
        const drawing::Ops ops = drawing::record(drawing::figure(0, [&](const Painter &p) {
            Wardrobe::eyewear(humans::person({ { u"eyewear"_s, c.value } }), p);
        }));
        if (c.frame.isEmpty()) {
            EXPECT_TRUE(ops.empty());
            continue;
        }
        const QColor frame = rgb(c.frame);
        // One path of bridge and temples, last.
        ASSERT_FALSE(ops.empty());
        EXPECT_TRUE(humans::hasColour(ops.back(), frame));
        EXPECT_EQ(df::testing::contourCount(ops.back().shape), 3);
        // The bridge and temples share the frame colour, so they add one to the rims: Glasses give
        // 2 + 1 = 3, while the heart sunglasses, whose lenses have no rim in that colour, give 0 +
        // 1 = 1.
        EXPECT_EQ(drawing::countOps(ops,
                                    [&](const PaintOp &op) {
                                        return !op.fills() && humans::hasColour(op, frame);
                                    }),
                  c.rims + 1);
    }

    // The hearts span x - 26 .. x + 26 and y 137 .. 181 round each eye.
    const drawing::Ops hearts = drawing::record(drawing::figure(0, [](const Painter &p) {
        Wardrobe::eyewear(humans::person({ { u"eyewear"_s, u"Heart sunglasses"_s } }), p);
    }));
    int lenses = 0;
    for (const PaintOp &op : hearts) {
        if (!op.fills() || !humans::hasColour(op, rgb(u"D9475F", 0.88)))
            continue;
        // The lens round x 170 is recorded before the one round 230, so the boxes run from 144 to
        // 196 and from 204 to 256. The counter also feeds the final check that there are two.
        const double x = lenses++ == 0 ? 170 : 230;
        const QRectF box = op.deviceShape().boundingRect();
        EXPECT_NEAR(box.left(), x - 26, 1);
        EXPECT_NEAR(box.right(), x + 26, 1);
        EXPECT_NEAR(box.top(), 137, 1);
        EXPECT_NEAR(box.bottom(), 181, 1);
    }
    EXPECT_EQ(lenses, 2);
}

TEST(HumanFace, DetailsAndEarrings)
{
    struct Case
    {
        QString trait;
        QString value;
        QString colour; // the colour the thing is drawn in; empty: nothing drawn
        int count;
    };
    // The freckle colour is mixed from the default skin. QColor::name() returns "#rrggbb", and
    // mid(1) drops the "#" to match the other hex strings in the table.
    const QString freckle = df::motion::mix(rgb(u"D9A379"), rgb(u"6B3A26"), 0.45).name().mid(1);
    const Case cases[] = {
        { u"faceDetail"_s, u"Freckles"_s, freckle, 10 },
        { u"faceDetail"_s, u"Bindi"_s, u"C8384B"_s, 1 },
        { u"faceDetail"_s, u"Dimples"_s, {}, 0 },
        { u"earrings"_s, u"Studs"_s, u"E2B65B"_s, 2 },
        { u"earrings"_s, u"Hoops"_s, u"E2B65B"_s, 2 },
        { u"earrings"_s, u"Pearls"_s, u"E2B65B"_s, 2 }, // unknown: studs
        { u"earrings"_s, u"None"_s, {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.trait + u' ' + c.value).toStdString());
        const drawing::Ops plain = humans::figureOps(humans::person({}));
        const drawing::Ops ops = humans::figureOps(humans::person({ { c.trait, c.value } }));
        // The whole figure is recorded here, so "nothing drawn" shows as the same number of
        // operations as the plain person has.
        if (c.colour.isEmpty()) {
            EXPECT_EQ(ops.size(), plain.size());
            continue;
        }
        // Hoops are stroked and the other things in the table are filled. Comparing fills() with
        // this flag counts strokes for hoops and fills for the rest.
        const bool hoops = c.value == u"Hoops";
        EXPECT_EQ(drawing::countOps(ops,
                                    [&](const PaintOp &op) {
                                        return humans::hasColour(op, rgb(c.colour))
                                            && op.fills() != hoops;
                                    }),
                  c.count);
    }
    // Freckles use the same offsets on both cheeks.
    const drawing::Ops ops
        = humans::figureOps(humans::person({ { u"faceDetail"_s, u"Freckles"_s } }));
    QList<QPointF> centres;
    for (const PaintOp &op : ops) {
        if (op.fills() && humans::hasColour(op, rgb(freckle)))
            centres.append(op.shape.boundingRect().center());
    }
    ASSERT_EQ(centres.size(), 10);
    // The freckles are recorded one cheek after the other, so i and i + 5 are partners: the same
    // height, 84 apart. The size check above keeps i + 5 within the list.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(centres[i + 5].x() - centres[i].x(), 84, 1e-9);
        EXPECT_NEAR(centres[i + 5].y(), centres[i].y(), 1e-9);
    }
}

TEST(HumanHeadwear, OnlyCapAndBeanieFollowTheTopColour)
{
    QStringList values;
    // The values come from the trait table itself, so adding a headwear breaks the size check and
    // forces a decision on which group it belongs to.
    for (const auto &[trait, choices] : CharacterLook::traitChoices()) {
        if (trait == u"headwear")
            values = choices;
    }
    ASSERT_EQ(values.size(), 10);
    // Crown is not in the list, and the lower-case "cap" shows that matching is case-sensitive.
    values << u"Crown"_s << u"cap"_s;
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        const CharacterLook look = humans::person({ { u"headwear"_s, value } });
        // The top colour is passed in directly and the look stays the same, so any difference
        // between the two images comes from that argument alone.
        const auto draw = [&look](const QColor &top) {
            return drawing::render(drawing::figure(
                0, [&](const Painter &p) { CharacterRenderer::headwear(look, p, top); }));
        };
        const QImage sage = draw(rgb(u"95A17D")), coral = draw(rgb(u"E57C6A"));
        const bool follows = value == u"Cap" || value == u"Beanie";
        EXPECT_EQ(sage != coral, follows);
        // "None" and values outside the list draw nothing.
        const bool nothing = value == u"None" || value == u"Crown" || value == u"cap";
        const QImage blank = drawing::render([](QPainter &) {});
        EXPECT_EQ(drawing::differing(sage, blank, sage.rect()) == 0, nothing);
    }
}

} // namespace

// What the animals wear and hold: where the moving accessories rest at time zero, the held item
// following the left hand and making way for gestures, and names outside the lists.
#include "animal_support.h"

using namespace Qt::StringLiterals;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::PaintOp;

namespace {

// Mapped points carry rounding errors, so they are compared by distance and not for equality.
bool near(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 1e-6;
}

// Searches in painting order, so the lowest matching fill wins. The result points into `ops` and
// is valid while that list lives unchanged; it is null when no fill has the colour.
const PaintOp *firstFill(const drawing::Ops &ops, const QString &hex)
{
    for (const PaintOp &op : ops) {
        if (op.fills() && animals::isColour(op, rgb(hex)))
            return &op;
    }
    return nullptr;
}

TEST(AnimalAccessories, MovingAccessoriesRestAtTimeZero)
{
    // At 0 every sine below is 0, which checks the resting place; at 1 the swing's size and speed
    // show too. The fruit is then at 84 + 2 * sin(1.2), about 85.86.
    for (double t : { 0.0, 1.0 }) {
        SCOPED_TRACE(t);
        // The yuzu balances at (200, 84) and bobs by 2.
        const drawing::Ops capybara
            = animals::record(animals::row(u"capybara"), drawing::restRig(), t);
        const PaintOp *fruit = firstFill(capybara, u"F5C84A"_s);
        ASSERT_NE(fruit, nullptr);
        // Mapping (0, 0) tells where the item's own origin lands, whatever its outline.
        EXPECT_TRUE(near(fruit->transform.map(QPointF(0, 0)), { 200, 84 + 2 * std::sin(1.2 * t) }));

        // The pashmina's end hangs from (236, 270), straight at rest.
        const drawing::Ops kitty = animals::record(animals::row(u"kitty"), drawing::restRig(), t);
        // The end is found by its bounds in its own coordinates, which the swing does not change.
        const auto end = std::find_if(kitty.begin(), kitty.end(), [](const PaintOp &op) {
            return op.fills() && op.shape.boundingRect() == QRectF(-12, 0, 44, 106);
        });
        ASSERT_NE(end, kitty.end());
        EXPECT_TRUE(near(end->transform.map(QPointF(0, 0)), { 236, 270 }));
        // For a rotation m11 is the cosine and m12 the sine, so this reads the angle back: about
        // 0.04 radians at time 1.
        EXPECT_NEAR(std::atan2(end->transform.m12(), end->transform.m11()),
                    0.05 * std::sin(2.2 * t),
                    1e-12);

        // The balloon's string ends 70 left of and 110 above the hand, where the balloon's
        // bottom is; both sway sideways by 6.
        const QPointF hand(134, 311);
        // At time 1 this is about 5.78, so the string ends near (69.78, 201) while its start stays
        // at the hand.
        const double w = 6 * std::sin(1.3 * t);
        const drawing::Ops elephant
            = animals::record(animals::row(u"elephant"), drawing::restRig(), t);
        const auto string = std::find_if(elephant.begin(), elephant.end(), [](const PaintOp &op) {
            return op.strokes() && op.pen.widthF() == 1.4 && op.pen.color().alphaF() < 0.6;
        });
        ASSERT_NE(string, elephant.end());
        EXPECT_TRUE(near(string->deviceShape().elementAt(0), hand));
        const QPainterPath &line = string->shape;
        // The last element of the path is where its final segment ends, whatever control points
        // come before it.
        EXPECT_TRUE(near(string->transform.map(QPointF(line.elementAt(line.elementCount() - 1))),
                         hand + QPointF(w - 70, -110)));
        const PaintOp *balloon = firstFill(elephant, u"F28B9B"_s);
        ASSERT_NE(balloon, nullptr);
        // At time 0 the box runs from y 131 to 203 with its left edge at x 34. The string's end at
        // (64, 201) therefore lies 2 above the bottom edge, and the shared w keeps both moving
        // together.
        const QRectF box = balloon->deviceShape().boundingRect();
        EXPECT_NEAR(box.left(), hand.x() + w - 100, 1e-6);
        EXPECT_NEAR(box.top(), hand.y() - 180, 1e-6);
        EXPECT_NEAR(box.bottom(), hand.y() - 108, 1e-6);
    }
}

TEST(AnimalAccessories, HeldItemFollowsTheLeftHandUpright)
{
    struct Case
    {
        const char *name;
        DrawOptions options;
    };
    DrawOptions rest;
    DrawOptions wave;
    wave.gesture = u"wave"_s;
    wave.time = 2.5;
    DrawOptions hug; // the left hand crosses to the other side
    hug.gesture = u"hug"_s;
    hug.time = 2.5;
    DrawOptions peeking;
    peeking.peeking = true;
    peeking.reduced = true;
    const Case cases[]
        = { { "rest", rest }, { "wave", wave }, { "hug", hug }, { "peeking", peeking } };
    for (const auto &[id, colour] :
         { std::pair(u"kitty"_s, u"9CC9C1"_s), std::pair(u"hedgehog"_s, u"E3655B"_s) }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(id.toStdString() + " " + c.name);
            // Sampling the rig with the frame's own gesture, time and reduced flag gives the hand
            // the item should follow. The sample is not told about peeking, so that case's hand
            // position is set by hand.
            Rig rig = Rig::sample(c.options.gesture, c.options.time, c.options.reduced);
            if (c.options.peeking)
                rig.leftHand = { 145, 241 };
            // Calls on a QTransform apply to a point last first: the pivot (200, 400) moves to the
            // origin, the lean turns the figure about it, and the last shift puts it back, lowered
            // by the bob. The pivot itself ends at (200, 400 + bob).
            QTransform figure;
            figure.translate(200, 400 + rig.bob).rotateRadians(rig.lean).translate(-200, -400);
            const drawing::Ops ops = animals::frame(id, c.options);
            const PaintOp *item = firstFill(ops, colour);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(near(item->transform.map(QPointF(0, 0)), figure.map(rig.leftHand)));
            // Only the figure's lean turns it.
            EXPECT_NEAR(std::atan2(item->transform.m12(), item->transform.m11()), rig.lean, 1e-12);
        }
    }
}

TEST(AnimalAccessories, HeldItemMakesWayForGesturePropsAndHeartHands)
{
    struct Case
    {
        QString gesture;
        double t;
        bool shown;
    };
    // Coffee and loveyou appear at two or more times because the item gives way during part of the
    // gesture: it is hidden at 2.5 and back at 5.3, and for coffee it is still held at 0.2. Idle
    // and wave leave it in the hand.
    const Case cases[] = {
        { u"idle"_s, 2.5, true },     { u"wave"_s, 2.5, true },    { u"coffee"_s, 2.5, false },
        { u"loveyou"_s, 2.5, false }, { u"cookie"_s, 2.5, false }, { u"blanket"_s, 2.5, false },
        { u"coffee"_s, 5.3, true },   { u"loveyou"_s, 5.3, true }, { u"coffee"_s, 0.2, true },
    };
    for (const QString &id : { u"kitty"_s, u"elephant"_s }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(id.toStdString() + " " + c.gesture.toStdString() + " "
                         + std::to_string(c.t));
            DrawOptions o;
            o.gesture = c.gesture;
            o.time = c.t;
            const drawing::Ops ops = animals::frame(id, o);
            // The cup's colour stands for the kitty's item and the balloon's for the elephant's;
            // finding no such fill counts as hidden.
            const QString colour = id == u"kitty" ? u"9CC9C1"_s : u"F28B9B"_s;
            EXPECT_EQ(firstFill(ops, colour) != nullptr, c.shown);
        }
    }
}

// Compares geometry, colour, pen width and whether the shape is filled or stroked. Text, images,
// clips and hints are left out, so two texts that differ in their string alone would count as the
// same.
bool sameOp(const PaintOp &a, const PaintOp &b)
{
    return a.kind == b.kind && a.shape == b.shape && a.transform == b.transform
        && a.fills() == b.fills() && a.strokes() == b.strokes()
        && drawing::sameColour(drawing::colourOf(a), drawing::colourOf(b))
        && a.pen.widthF() == b.pen.widthF();
}

TEST(AnimalAccessories, PugAndAxolotlHoldTheSameBobaLast)
{
    // The reference is the boba drawn alone at the resting hand, at time 0, so that its operations
    // can be matched with the animals' one by one.
    const drawing::Ops boba = drawing::record(drawing::figure(0, [](const Painter &p) {
        CharacterRenderer::hold(p, u"boba", { 134, 311 }, 0);
    }));
    // Guards against a reference with little or nothing in it, which the loop below would match
    // too easily.
    ASSERT_GT(boba.size(), 4u);
    for (const QString &id : { u"pug"_s, u"axolotl"_s }) {
        SCOPED_TRACE(id.toStdString());
        const drawing::Ops ops = animals::record(animals::row(id), drawing::restRig());
        // Also keeps the unsigned subtraction below from wrapping around.
        ASSERT_GT(ops.size(), boba.size());
        // Aligns the two lists at their ends: with 50 operations for the animal and 12 for the
        // boba, comparison starts at index 38. An item drawn after the boba would break the match.
        const std::size_t start = ops.size() - boba.size();
        for (std::size_t i = 0; i < boba.size(); ++i)
            EXPECT_TRUE(sameOp(ops[start + i], boba[i])) << i;
    }
}

TEST(AnimalAccessories, RaccoonsCookieHasNoHeart)
{
    const drawing::Ops ops = animals::record(animals::row(u"raccoon"), drawing::restRig());
    const PaintOp *cookie = firstFill(ops, u"DBB07A"_s);
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->shape.boundingRect(), QRectF(-22, -22, 44, 44));
    // The cookie's centre sits 8 above the hand's resting point (134, 311).
    EXPECT_TRUE(near(cookie->transform.map(QPointF(0, 0)), { 134, 303 }));
    EXPECT_EQ(firstFill(ops, u"D999AF"_s), nullptr); // the partner heart
}

TEST(AnimalAccessories, EveryListedNameDrawsItsItemAndNoOtherNameAnything)
{
    enum Kind { Hat, Neck, Hold };
    struct Case
    {
        Kind kind;
        QString name;
        QString colour; // a colour only this item shows; empty: nothing is drawn
    };
    // The entries without a colour show that names match exactly and within their own kind: a
    // capital letter, a trailing space, an empty name or another kind's item all draw nothing.
    const Case cases[] = {
        { Hat, u"flowers"_s, u"C8B6E8"_s },
        { Hat, u"crown"_s, u"E36B86"_s },
        { Hat, u"beanie"_s, u"6F98C6"_s },
        { Hat, u"yuzu"_s, u"F5C84A"_s },
        { Neck, u"pashmina"_s, u"C9A6C7"_s },
        { Neck, u"bandana"_s, u"D9534F"_s },
        { Neck, u"bow"_s, u"E98AA8"_s },
        { Neck, u"scarf"_s, u"E8857A"_s },
        { Neck, u"bell"_s, u"F2C14E"_s },
        { Hold, u"stanley"_s, u"9CC9C1"_s },
        { Hold, u"boba"_s, u"E7CDB0"_s },
        { Hold, u"honey"_s, u"C98B4A"_s },
        { Hold, u"leaf"_s, u"8FB394"_s },
        { Hold, u"cookie"_s, u"DBB07A"_s },
        { Hold, u"seed"_s, u"4A3B36"_s },
        { Hold, u"flower"_s, u"F6A6B8"_s },
        { Hold, u"book"_s, u"FFF7EA"_s },
        { Hold, u"balloon"_s, u"F28B9B"_s },
        { Hold, u"coffee"_s, u"B98A62"_s },
        { Hold, u"apple"_s, u"E3655B"_s },
        { Hat, u"Crown"_s, {} },
        { Hat, u""_s, {} },
        { Hat, u"scarf"_s, {} },
        { Neck, u"bow "_s, {} },
        { Neck, u"crown"_s, {} },
        { Hold, u"cup"_s, {} },
        { Hold, u"Boba"_s, {} },
        { Hold, u"flag"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const drawing::Ops ops = drawing::record(drawing::figure(1, [&c](const Painter &p) {
            if (c.kind == Hat)
                CharacterRenderer::hat(p, c.name, 0);
            else if (c.kind == Neck)
                CharacterRenderer::neck(p, c.name, 0);
            else
                CharacterRenderer::hold(p, c.name, { 134, 311 }, 0);
        }));
        // An unknown name must leave no operation at all, not merely lack a certain colour.
        if (c.colour.isEmpty()) {
            EXPECT_TRUE(ops.empty());
            continue;
        }
        EXPECT_NE(firstFill(ops, c.colour), nullptr);
        // The honey pot's label is text.
        const bool text = std::any_of(ops.begin(), ops.end(), [](const PaintOp &op) {
            return op.kind == PaintOp::Kind::Text && op.text == u"HONEY";
        });
        // Checked in both directions: the label must appear for the honey and for no other item.
        EXPECT_EQ(text, c.name == u"honey");
    }
}

} // namespace

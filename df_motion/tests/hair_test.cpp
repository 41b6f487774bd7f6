// A person's hair: what each style draws behind the body and over the head, the curl rings and
// spikes by their numbers, and the heads that hide all hair.
#include "human_support.h"

#include <df_motion/character/painter.h>
#include <df_motion/character/wardrobe.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::rounded;
using df::motion::Wardrobe;
using df::testing::PaintOp;

namespace {

// Passed straight to the hair functions, so isCap can compare fills with a known colour whatever
// hairColor the look holds.
const QColor kHair = rgb(u"6E9BD1");

drawing::Ops back(const CharacterLook &look)
{
    return drawing::record(
        drawing::figure(0, [&](const Painter &p) { Wardrobe::backHair(look, p, kHair); }));
}

drawing::Ops front(const CharacterLook &look)
{
    // Works out the flag that hair() takes from the start of the style's name, case included: Long
    // dreads and Tied loosely set it, Ponytail and Very curly do not.
    const bool longHair
        = look[u"hairStyle"_s].startsWith(u"Long") || look[u"hairStyle"_s].startsWith(u"Tied");
    return drawing::record(drawing::figure(
        0, [&](const Painter &p) { CharacterRenderer::hair(look, p, kHair, longHair); }));
}

// Leaves strokes out, so counts cover filled shapes only. The pointers lead into ops, which is why
// callers keep the recording in a variable of its own for as long as they use the result.
std::vector<const PaintOp *> fills(const drawing::Ops &ops)
{
    std::vector<const PaintOp *> found;
    for (const PaintOp &op : ops) {
        if (op.fills())
            found.push_back(&op);
    }
    return found;
}

// Tells the cap from other fills of the same colour by where its outline starts; the path must
// have at least one element.
bool isCap(const PaintOp *op)
{
    return op->shape.elementAt(0) == QPointF(128, 145) && humans::hasColour(*op, kHair);
}

TEST(HumanHair, WhatEachStyleDrawsBehindAndInFront)
{
    struct Case
    {
        QString style;
        QRectF back; // the back layer's first shape; null: nothing behind, empty: the tail
        // Filled shapes in the front layer, the cap included: Spiky's 8 are seven spikes and the
        // cap.
        int frontFills;
        bool cap;
    };
    const QRectF longBack(112, 97, 176, 162);
    const Case cases[] = {
        { u"Bald"_s, {}, 0, false },
        { u"Buzz cut"_s, {}, 1, false },
        { u"Short straight"_s, {}, 1, true },
        { u"Short curly"_s, {}, 12, false },
        { u"Spiky"_s, {}, 8, true },
        { u"Side part"_s, {}, 2, false },
        { u"Bob"_s, QRectF(110, 90, 180, 142), 1, false },
        { u"Afro"_s, QRectF(84, 30, 232, 206), 13, false },
        { u"Long straight"_s, longBack, 1, true },
        { u"Long wavy"_s, longBack, 22, false },
        { u"Long curly"_s, longBack, 22, false },
        { u"Ponytail"_s, QRectF(246, 112, 1, 0), 2, true },
        { u"Tied up (bun/ponytail/braid)"_s, longBack, 2, true },
        { u"Two buns"_s, {}, 3, true },
        { u"Braids"_s, {}, 15, true },
        { u"None"_s, {}, 1, true },
        { u"Mohawk"_s, {}, 1, true },
        // Unknown values still read their words: curls, a long ring, a bun.
        { u"Very curly"_s, {}, 12, false },
        { u"Long dreads"_s, {}, 1, true },
        { u"Tied loosely"_s, {}, 2, true },
        { u"bald"_s, {}, 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style.toStdString());
        const CharacterLook look = humans::person({ { u"hairStyle"_s, c.style } });
        const drawing::Ops backOps = back(look);
        const auto behind = fills(backOps);
        // The order of the checks matters, since a null rectangle is also empty. The default {}
        // has neither width nor height and is null; Ponytail's 1 by 0 rectangle is empty but not
        // null, so it reaches the second branch, where only its corner (246, 112) is used.
        if (c.back.isNull()) {
            EXPECT_TRUE(behind.empty());
        } else if (c.back.isEmpty()) {
            // The ponytail's tail starts beside the head, behind the right shoulder.
            ASSERT_EQ(behind.size(), 1u);
            EXPECT_EQ(behind[0]->shape.elementAt(0), c.back.topLeft());
            EXPECT_GT(behind[0]->shape.boundingRect().bottom(), 260);
        } else {
            ASSERT_FALSE(behind.empty());
            EXPECT_EQ(behind[0]->shape.boundingRect(), c.back);
        }
        const drawing::Ops ops = front(look);
        const auto over = fills(ops);
        EXPECT_EQ(int(over.size()), c.frontFills);
        EXPECT_EQ(std::count_if(over.begin(), over.end(), isCap), c.cap ? 1 : 0);
        // Zero fills would still allow strokes; a bald head may record no operation at all.
        if (c.style == u"Bald") {
            EXPECT_TRUE(ops.empty());
        }
    }
}

TEST(HumanHair, CurlRingsAndSpikesByTheirNumbers)
{
    // The long back layer is one rounded rectangle with radius 68.
    const drawing::Ops backOps = back(humans::person({ { u"hairStyle"_s, u"Long curly"_s } }));
    const auto behind = fills(backOps);
    ASSERT_EQ(behind.size(), 1u);
    // Compares the whole outline; the table test above sees only its bounding box, which other
    // corner radii would share.
    EXPECT_EQ(behind[0]->shape, rounded(112, 97, 176, 162, 68));

    struct Ring
    {
        QString style;
        int curls;
        double radius;
        double lowest; // the largest centre y
    };
    for (const Ring &r : { Ring { u"Long curly"_s, 22, 19, 197 },
                           Ring { u"Short curly"_s, 12, 19, 157 },
                           Ring { u"Long wavy"_s, 22, 24, 197 } }) {
        SCOPED_TRACE(r.style.toStdString());
        const drawing::Ops ops = front(humans::person({ { u"hairStyle"_s, r.style } }));
        const auto curls = fills(ops);
        ASSERT_EQ(int(curls.size()), r.curls);
        // y grows downwards, so the largest centre is the lowest curl.
        double lowest = 0;
        for (const PaintOp *curl : curls) {
            const QRectF box = curl->shape.boundingRect();
            EXPECT_NEAR(box.width(), 2 * r.radius, 1e-9);
            EXPECT_NEAR(box.height(), 2 * r.radius, 1e-9);
            lowest = std::max(lowest, box.center().y());
        }
        // Allows a lowest centre a little above the limit but hardly beneath it: for 197, more
        // than 195.5 and at most 197.01.
        EXPECT_LE(lowest, r.lowest + 0.01);
        EXPECT_GT(lowest, r.lowest - 1.5);
    }

    const drawing::Ops spikeOps = front(humans::person({ { u"hairStyle"_s, u"Spiky"_s } }));
    const auto spikes = fills(spikeOps);
    ASSERT_EQ(spikes.size(), 8u);
    // Top edge of each spike in drawing order. A smaller number reaches higher, so the third and
    // fifth, at 54, are the highest.
    const double tips[] = { 62, 72, 54, 64, 54, 72, 62 };
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(spikes[size_t(i)]->shape.boundingRect().top(), tips[i]) << i;
    EXPECT_TRUE(isCap(spikes.back())); // the cap over the spikes' bases
}

TEST(HumanHair, BaldAndCoveredHeadsDrawNoHairButKeepTheBrows)
{
    const QColor hair = rgb(u"AF5E3C"); // "Red"
    // Counted as hair as well, because a style filled with this mix instead of the plain colour
    // would otherwise pass for a bare head.
    const QColor buzz = df::motion::mix(hair, rgb(u"D9A379"), 0.3);
    // Fills only: the brows share the hair colour but are strokes, and must not count here.
    const auto hairFills = [&hair, &buzz](const drawing::Ops &ops) {
        return drawing::countOps(ops, [&hair, &buzz](const PaintOp &op) {
            return op.fills() && (humans::hasColour(op, hair) || humans::hasColour(op, buzz));
        });
    };
    const auto brows = [&hair](const drawing::Ops &ops) {
        return drawing::countOps(ops, [&hair](const PaintOp &op) {
            return !op.fills() && humans::hasColour(op, hair)
                && std::abs(op.pen.widthF() - 4) < 1e-9;
        });
    };
    QStringList styles;
    for (const auto &[trait, values] : CharacterLook::traitChoices()) {
        if (trait == u"hairStyle")
            styles = values;
    }
    // If the trait were not found the list would be empty, and the loops below would pass without
    // checking anything.
    ASSERT_EQ(styles.size(), 15);
    for (const QString &headwear : { u"None"_s, u"Hijab"_s, u"Turban"_s }) {
        for (const QString &style : styles) {
            SCOPED_TRACE((headwear + u' ' + style).toStdString());
            const drawing::Ops ops
                = humans::figureOps(humans::person({ { u"hairStyle"_s, style },
                                                     { u"hairColor"_s, u"Red"_s },
                                                     { u"headwear"_s, headwear } }));
            // The comparison below works in both directions: with no headwear every style but Bald
            // must show hair, and under a hijab or turban none of the styles may.
            const bool none = headwear != u"None" || style == u"Bald";
            EXPECT_EQ(hairFills(ops) == 0, none);
            EXPECT_EQ(brows(ops), 1);
        }
    }
}

} // namespace

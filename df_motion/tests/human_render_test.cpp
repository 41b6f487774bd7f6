// Drawn people on pixels: a change of one trait shows only where that trait draws, and live
// frames through the layer cache are the exact drawing, whatever the traits hold.
#include "human_support.h"

#include <df_motion/kit/layer_cache.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;

namespace {

QImage live(const CharacterLook &look)
{
    return drawing::render(
        [&](QPainter &canvas) { CharacterRenderer::draw(canvas, QSizeF(400, 460), look); });
}

// Clears the given design areas, grown by 2 px, out of a copy.
QImage without(const QImage &image, const QList<QRectF> &areas)
{
    QImage copy = image;
    QPainter clear(&copy);
    clear.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QRectF &area : areas)
        clear.fillRect(area.adjusted(-2, -2, 2, 2), Qt::black);
    return copy;
}

TEST(HumanRender, ATraitChangesPixelsOnlyWhereItDraws)
{
    struct Case
    {
        QString trait;
        QString value;
        QList<QRectF> areas; // what the trait draws or colours, strokes included
    };
    const Case cases[] = {
        // The hair cap with its strands, and the brows.
        { u"hairColor"_s, u"Blonde"_s, { QRectF(115, 65, 166, 82), QRectF(155, 128, 90, 12) } },
        // The irises.
        { u"eyeColor"_s, u"Blue"_s, { QRectF(159, 145, 23, 31), QRectF(219, 145, 23, 31) } },
        { u"faceDetail"_s, u"Bindi"_s, { QRectF(195.5, 128, 9, 9) } },
        { u"faceDetail"_s, u"Freckles"_s, { QRectF(147, 174, 22, 16), QRectF(231, 174, 22, 16) } },
        { u"earrings"_s,
          u"Hoops"_s,
          { QRectF(125.5, 190.5, 13, 19), QRectF(261.5, 190.5, 13, 19) } },
        // Rims, bridge and temples.
        { u"eyewear"_s, u"Glasses"_s, { QRectF(128, 136, 144, 50) } },
        // The wrap and its hanging end.
        { u"neckwear"_s, u"Scarf"_s, { QRectF(161, 229, 78, 26), QRectF(203, 245, 24, 52) } },
        // Both boots, from the cuff down.
        { u"shoes"_s, u"Boots"_s, { QRectF(144, 367, 113, 50) } },
        // Both trouser legs.
        { u"bottomColor"_s, u"Navy"_s, { QRectF(151, 316, 98, 88) } },
    };
    const CharacterLook base = humans::person({ { u"hairStyle"_s, u"Short straight"_s } });
    const QImage before = humans::still(base);
    for (const Case &c : cases) {
        SCOPED_TRACE((c.trait + u' ' + c.value).toStdString());
        const QImage after = humans::still(base.withTrait(c.trait, c.value));
        EXPECT_GT(drawing::differing(before, after, before.rect()), 20);
        EXPECT_EQ(
            drawing::differing(without(before, c.areas), without(after, c.areas), before.rect()),
            0);
    }
}

TEST(HumanRender, LiveFramesThroughLayerImagesMatchTheExactDrawing)
{
    // At scale 1 and rest the layer images land on whole pixels, so a live frame is the exact
    // drawing up to the rounding of the knit's tiny loops. The hands, turned along the forearm,
    // are resampled and left out.
    df::kit::LayerCache::instance().clear();
    const auto expectExact = [](const CharacterLook &look) {
        DrawOptions exact;
        exact.still = true;
        QImage reference = drawing::render([&](QPainter &canvas) {
            CharacterRenderer::draw(canvas, QSizeF(400, 460), look, exact);
        });
        QImage masked = live(look);
        for (QImage *image : { &masked, &reference }) {
            QPainter clear(image);
            clear.setCompositionMode(QPainter::CompositionMode_Clear);
            clear.setBrush(Qt::black);
            clear.drawEllipse(QPointF(134, 311), 36, 36);
            clear.drawEllipse(QPointF(266, 311), 36, 36);
        }
        EXPECT_EQ(drawing::differing(masked, reference, masked.rect(), 24), 0);
    };
    for (int i = 0; i < 6; ++i) {
        for (int style = 0; style < 3; ++style) {
            SCOPED_TRACE("human-" + std::to_string(i) + " style " + std::to_string(style));
            expectExact(CharacterLook(u"human-%1"_s.arg(i), style));
        }
    }
    // Looks that differ in one trait get layers of their own, one after the other.
    for (const QString &style : { u"Afro"_s, u"Bob"_s, u"Long curly"_s, u"Afro"_s }) {
        SCOPED_TRACE(style.toStdString());
        expectExact(CharacterLook(u"human-1"_s, 0, { { u"hairStyle"_s, style } }));
    }
}

TEST(HumanRender, OddTraitTextDrawsTheDefaultRowThroughTheSameLayers)
{
    // Values from a peer's profile that are outside the tables draw as their default row, so
    // they reuse the default row's layers: no new images, however odd the text.
    df::kit::LayerCache &cache = df::kit::LayerCache::instance();
    cache.clear();
    const CharacterLook plain = humans::person({ { u"hairStyle"_s, u"None"_s },
                                                 { u"headwear"_s, u"None"_s },
                                                 { u"top"_s, u"Cape"_s },
                                                 { u"bottom"_s, u"Kilt"_s },
                                                 { u"shoes"_s, u"Sneakers"_s },
                                                 { u"eyewear"_s, u"Glasses"_s },
                                                 { u"earrings"_s, u"Studs"_s } });
    const QImage first = live(plain);
    const int renders = cache.renders();
    const QString odd = u"/../\n%1#@\u202e"_s + QString(300, u'x');
    CharacterLook strange = plain;
    for (const QString &trait : { u"hairStyle"_s,
                                  u"headwear"_s,
                                  u"top"_s,
                                  u"bottom"_s,
                                  u"shoes"_s,
                                  u"eyewear"_s,
                                  u"earrings"_s,
                                  u"faceDetail"_s,
                                  u"facialHair"_s,
                                  u"neckwear"_s,
                                  u"faceShape"_s,
                                  u"bodyBuild"_s,
                                  u"figure"_s,
                                  u"ageLook"_s })
        strange = strange.withTrait(trait, odd);
    EXPECT_EQ(live(strange), first);
    EXPECT_EQ(cache.renders(), renders);
}

} // namespace

// Live frames of the animals, laid together from the layer images of the parts that only move
// as a whole, against the exact drawing.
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

namespace {

// Hanging ears are turned in at rest, so their images are resampled like the hands'.
QPainterPath floppyEars(const Species &s)
{
    QPainterPath ears;
    if (s.ear != u"floppy")
        return ears;
    for (int side : { -1, 1 }) {
        QTransform place;
        place.translate(200 + 84 * side, 116).rotateRadians(0.28 * side);
        ears.addPath(place.map(df::motion::oval(-25, -11, 50, 102)));
    }
    return ears;
}

TEST(AnimalLiveFrames, EqualTheExactDrawingForEveryAnimalAndStyle)
{
    // At scale 1 and rest the images land on whole pixels; a layer cut short, a part left out
    // of its image or drawn out of order would show.
    df::kit::LayerCache::instance().clear();
    for (int style = 0; style < 3; ++style) {
        for (const auto &[id, s] : speciesTable()) {
            SCOPED_TRACE(id.toStdString() + " style " + std::to_string(style));
            const CharacterLook look(id, style);
            EXPECT_EQ(drawing::differingBesideHands(drawing::restFrame(look, false),
                                                    drawing::restFrame(look, true),
                                                    floppyEars(s)),
                      0);
        }
    }
    EXPECT_GT(df::kit::LayerCache::instance().size(), 26 * 3);
}

// The animal routine alone on a canvas, through `cache` when one is given.
QImage drawn(const Species &s, int style, df::kit::LayerCache *cache)
{
    return drawing::render([&](QPainter &canvas) {
        Painter p(canvas, style);
        p.setLayerCache(cache);
        CharacterRenderer::species(CharacterLook(u"fox"_s, style), p, drawing::restRig(), s, 0);
    });
}

TEST(AnimalLiveFrames, AnimalsDrawnOneAfterTheOtherKeepTheirOwnImages)
{
    // Rows alike in all but one value each get their own images: the second drawn after the
    // first, and the first again, each equal their exact drawing.
    const auto with = [](QStringView id, auto change) {
        Species s = animals::row(id);
        change(s);
        return s;
    };
    struct Pair
    {
        const char *name;
        Species first, second;
    };
    const Pair pairs[] = {
        { "pup, pug", animals::row(u"pup"), animals::row(u"pug") },
        { "raccoon, red panda", animals::row(u"raccoon"), animals::row(u"redpanda") },
        { "inner ear",
          animals::row(u"kitty"),
          with(u"kitty", [](Species &s) { s.innerEar = u"9CC9C1"_s; }) },
        { "feature",
          animals::row(u"lion"),
          with(u"lion", [](Species &s) { s.features = { u"horns"_s }; }) },
        { "hat", animals::row(u"frog"), with(u"frog", [](Species &s) { s.hat = u"beanie"_s; }) },
        { "limbs",
          animals::row(u"redpanda"),
          with(u"redpanda", [](Species &s) { s.limbColor.reset(); }) },
    };
    for (const Pair &pair : pairs) {
        for (int style = 0; style < 3; ++style) {
            SCOPED_TRACE(std::string(pair.name) + " style " + std::to_string(style));
            df::kit::LayerCache cache;
            for (const Species *s : { &pair.first, &pair.second, &pair.first }) {
                EXPECT_EQ(drawing::differingBesideHands(
                              drawn(*s, style, &cache), drawn(*s, style, nullptr), floppyEars(*s)),
                          0);
            }
            EXPECT_NE(drawn(pair.first, style, nullptr), drawn(pair.second, style, nullptr));
        }
    }
}

} // namespace

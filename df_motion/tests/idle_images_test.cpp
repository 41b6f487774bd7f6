// Still images of resting characters: one render per look, size, scale and eye state, kept in a
// cache of the 40 most recently used.
#include "drawing_support.h"

#include <df_motion/character/idle_images.h>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::IdleImages;

namespace {

const QSizeF kSize(120, 138);

TEST(IdleImages, EqualLooksShareOneImage)
{
    IdleImages images;
    const QImage a = images.of(CharacterLook(u"cat"_s, 1), kSize, false, false, 2);
    const QImage b = images.of(CharacterLook(u"cat"_s, 1), QSizeF(120.3, 137.8), false, false, 2);
    EXPECT_EQ(images.renders(), 1);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(images.key(CharacterLook(u"cat"_s, 1), kSize, false, false, 2).section(u'|', 3),
              u"120x138|2|false|false"_s);
}

TEST(IdleImages, EveryInputThatChangesThePictureHasItsOwnImage)
{
    IdleImages images;
    const CharacterLook fox(u"fox"_s);
    const QImage base = images.of(fox, kSize, false, false, 1);
    const QList<QImage> others = {
        images.of(fox.withTrait(u"mood"_s, u"sad"_s), kSize, false, false, 1),
        images.of(fox.withTrait(u"birthday"_s, u"yes"_s), kSize, false, false, 1),
        images.of(fox, kSize, true, false, 1),
        images.of(fox, kSize, false, true, 1),
        images.of(CharacterLook(u"fox"_s, 2), kSize, false, false, 1),
    };
    EXPECT_EQ(images.renders(), 6);
    for (const QImage &other : others)
        EXPECT_NE(other, base);
    // A trait the drawing ignores still keys its own entry: looks are told apart by all traits.
    images.of(fox.withTrait(u"hairColor"_s, u"Red"_s), kSize, false, false, 1);
    EXPECT_EQ(images.renders(), 7);
}

TEST(IdleImages, TheImageIsTheStillFrameAtTheScale)
{
    IdleImages images;
    const QImage image = images.of(CharacterLook(u"penguin"_s), kSize, true, false, 1.25);
    EXPECT_EQ(image.size(), QSize(150, 173));
    // The still frame with the eyes closed, drawn at 1.25 pixels per unit.
    df::motion::DrawOptions still;
    still.still = true;
    still.eyesClosed = true;
    const QImage expected = drawing::render(
        [&still](QPainter &canvas) {
            canvas.scale(1.25, 1.25);
            df::motion::CharacterRenderer::draw(canvas, kSize, CharacterLook(u"penguin"_s), still);
        },
        QSize(150, 173));
    EXPECT_EQ(drawing::differing(image, expected, image.rect()), 0);
}

TEST(IdleImages, KeepsTheFortyMostRecentlyUsed)
{
    IdleImages images;
    const CharacterLook look(u"bunny"_s);
    const auto ask
        = [&](int width) { return images.of(look, QSizeF(width, width), false, false, 1); };
    for (int w = 20; w < 60; ++w)
        ask(w);
    EXPECT_EQ(images.size(), 40);
    EXPECT_EQ(images.renders(), 40);
    ask(20); // the oldest becomes the most recent
    EXPECT_EQ(images.renders(), 40);
    ask(60); // the 41st: 21 leaves, not 20
    EXPECT_EQ(images.size(), 40);
    ask(20);
    EXPECT_EQ(images.renders(), 41);
    ask(21);
    EXPECT_EQ(images.renders(), 42);
}

} // namespace

// Which picture stands for a person without an uploaded one, and the small views that show
// drawn characters and presence.
#include "avatars/avatar_sources.h"
#include "widgets/presence_dot.h"
#include "widgets/still_character.h"

#include <QImage>
#include <df_api/relay_models.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using motion::CharacterLook;
using Kind = AvatarSource::Kind;

// A null `avatar` leaves the key out of the object altogether instead of storing a null, so the
// first case of the table below is a profile without any avatar entry.
api::Profile profileWith(const Json &avatar)
{
    Json object { { "id", "AB12" }, { "name", "Ada" } };
    if (!avatar.is_null())
        object["avatar"] = avatar;
    return api::Profile(std::make_shared<Json>(std::move(object)));
}

// What the widget paints on a transparent image of its size.
QImage rendered(QWidget &widget)
{
    // A new QImage holds uninitialised pixels, so it is filled before painting; otherwise the
    // alpha checks below would read leftovers.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing only DrawChildren drops DrawWindowBackground from the default flags. With it the
    // widget's background could fill the corners, which the presence dot test expects to be clear.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Counts pixels whose alpha is above 200 of 255, so faint, smoothed edges do not count as drawn.
// Each comparison adds 0 or 1.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 200;
    return count;
}

TEST(AvatarProviderTest, PicksAddressAssetOrDrawnCharacter)
{
    const struct
    {
        const char *name;
        Json avatar;
        Kind kind;
        QString detail; // the address, the asset or the drawn character's id
    } cases[] = {
        { "no avatar object", nullptr, Kind::asset, "assets/characters/fox.png" },
        { "an unknown id",
          { { "character", "gryphon" } },
          Kind::asset,
          "assets/characters/fox.png" },
        { "a built-in creature",
          { { "character", "cat" } },
          Kind::asset,
          "assets/characters/cat.png" },
        { "a human figure", { { "character", "human-2" } }, Kind::drawn, "human-2" },
        { "a table animal", { { "character", "otter" } }, Kind::drawn, "otter" },
        { "an https address",
          { { "character", "human-1" }, { "url", "https://p.example/a.png" } },
          Kind::address,
          "https://p.example/a.png" },
        { "an http address",
          { { "character", "cat" }, { "url", "http://p.example/a.png" } },
          Kind::asset,
          "assets/characters/cat.png" },
        { "a relative address",
          { { "character", "human-1" }, { "url", "/a.png" } },
          Kind::drawn,
          "human-1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AvatarSource source = avatarProvider(profileWith(c.avatar));
        EXPECT_EQ(source.kind, c.kind);
        // The expected kind picks the field to compare. A wrong kind is already reported above,
        // and the loop goes on to the next case.
        switch (c.kind) {
        case Kind::address:
            EXPECT_EQ(source.address, c.detail);
            break;
        case Kind::asset:
            EXPECT_EQ(source.asset, c.detail);
            break;
        case Kind::drawn:
            // Guards the dereferences below; a failure here ends the whole test, not just this
            // case.
            ASSERT_TRUE(source.drawn);
            EXPECT_EQ(source.drawn->look().character(), c.detail);
            EXPECT_EQ(source.drawn->look(), CharacterLook::fromAvatar(c.avatar));
            break;
        }
    }
}

TEST(DrawnCharacterImageTest, EqualLooksShareOnePictureAndAnyTraitChangeDrawsAnother)
{
    const CharacterLook look(QStringLiteral("human-2"), 1);
    const DrawnCharacterImage first(look);
    const DrawnCharacterImage again(CharacterLook(QStringLiteral("human-2"), 1));
    EXPECT_EQ(first, again);
    EXPECT_EQ(qHash(first), qHash(again));
    const QImage picture = first.image();
    EXPECT_EQ(picture.size(), QSize(512, 512));
    // Copies of a QImage that share their data have one cacheKey, so equal keys prove a shared
    // picture, where equal pixels could also come from drawing it twice.
    EXPECT_EQ(again.image().cacheKey(), picture.cacheKey());
    // At least a twentieth of the picture must be solid: 262144 / 20 gives 13107 pixels. This
    // catches a blank drawing.
    EXPECT_GT(opaquePixels(picture), 512 * 512 / 20);

    const struct
    {
        const char *name;
        CharacterLook look;
    } others[] = {
        { "another character", CharacterLook(QStringLiteral("panda"), 1) },
        { "another style", CharacterLook(QStringLiteral("human-2"), 2) },
        { "another trait", look.withTrait(QStringLiteral("mood"), QStringLiteral("sad")) },
    };
    for (const auto &other : others) {
        SCOPED_TRACE(other.name);
        const DrawnCharacterImage changed(other.look);
        EXPECT_NE(changed, first);
        EXPECT_NE(qHash(changed), qHash(first));
        EXPECT_NE(changed.image().cacheKey(), picture.cacheKey());
        // A second drawing of the same pixels would also have a new cacheKey, so the pixels are
        // compared too: the changed look has to be visible.
        EXPECT_NE(changed.image(), picture);
    }
}

TEST(StillCharacterTest, PaintsOncePerLook)
{
    StillCharacter still(CharacterLook(QStringLiteral("fox")), 64);
    EXPECT_EQ(still.size(), QSize(64, 64));
    const QImage first = rendered(still);
    // Painted again only for its effect on the counter, which must stay at 1.
    rendered(still);
    EXPECT_EQ(still.renders(), 1);
    EXPECT_GT(opaquePixels(first), 64 * 64 / 20);

    // A separate but equal look: the widget has to compare by value and keep what it has painted.
    still.setLook(CharacterLook(QStringLiteral("fox")));
    rendered(still);
    EXPECT_EQ(still.renders(), 1);

    still.setLook(CharacterLook(QStringLiteral("fox")).withTrait("mood", "sad"));
    const QImage sad = rendered(still);
    EXPECT_EQ(still.renders(), 2);
    EXPECT_NE(sad, first);
}

TEST(PresenceDotTest, FillsGreenOrLineGreyInsideAWhiteBorder)
{
    for (const bool online : { true, false }) {
        SCOPED_TRACE(online ? "online" : "offline");
        PresenceDot dot(online);
        EXPECT_EQ(dot.size(), QSize(9, 9));
        const QImage image = rendered(dot);
        // In a 9 by 9 image (4, 4) is the exact centre, far enough from the border to hold the
        // pure fill colour.
        EXPECT_EQ(image.pixelColor(4, 4), online ? QColor(0xFF59B37A) : QColor(0xFFE4DCE1));
        // The border ring, halfway along each side.
        for (const QPoint edge : { QPoint(4, 0), QPoint(0, 4), QPoint(8, 4), QPoint(4, 8) }) {
            const QColor seen = image.pixelColor(edge);
            // Smoothing can leave edge pixels partly covered, so lightness and alpha get lower
            // bounds instead of exact values.
            EXPECT_GT(seen.lightness(), 225) << edge.x() << "," << edge.y();
            EXPECT_GT(seen.alpha(), 150);
        }
        // Outside the circle, the corners stay clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

} // namespace
} // namespace df

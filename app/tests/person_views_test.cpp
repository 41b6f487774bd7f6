// The person views without an avatar store above them: the address picture, the shipped picture
// and the drawn character, and how each view changes in place.
#include "avatar_pictures.h"
#include "avatars/avatar_image.h"
#include "avatars/character_view.h"
#include "person_views_support.h"
#include "widgets/still_character.h"

#include <QHBoxLayout>
#include <df_motion/character/animated_avatar.h>
#include <df_motion/character/drawn_character.h>

namespace df {
namespace {

using testing::profileOf;
using testing::renderedView;
using Image = AvatarImage::Shows;
using View = CharacterView::Shows;

const QString kPicture = QStringLiteral("https://pics.example/ada.png");

// Each test gets a fresh fixture, and so fresh `addresses`. Within one test they are shared by all
// views, so what one view downloaded is settled for the next one.
class PersonViewTest : public ::testing::Test, public testing::PersonViews
{
protected:
    PersonViewTest()
    {
        served.insert(kPicture, testing::png(Qt::blue, 64));
        // Only the fox and the cat have shipped pictures here: the fox orange, the cat grey. A
        // probed pixel therefore tells which of the two was used, and blue means the address
        // picture.
        for (const char *id : { "fox", "cat" })
            assetFiles.insert(characterAsset(QString::fromLatin1(id)),
                              testing::png(QColor(id[0] == 'f' ? 0xE07020 : 0x808080), 64));
    }
};

// Pins the order of sources: a usable https address first, then the shipped picture for a creature
// or the drawing for a human. A null avatar and an unknown id both end at the fox.
TEST_F(PersonViewTest, AvatarImageChoosesItsSourceWithoutAStore)
{
    const struct
    {
        const char *name;
        Json avatar;
        Image shows;
        // Left invalid in the drawn rows, where it is not read.
        QColor middle; // the probe in the middle, when a picture shows
    } cases[] = {
        { "no avatar object", nullptr, Image::asset, QColor(0xE07020) },
        { "an unknown id", { { "character", "gryphon" } }, Image::asset, QColor(0xE07020) },
        { "a creature", { { "character", "cat" } }, Image::asset, QColor(0x808080) },
        { "a creature's address",
          { { "character", "cat" }, { "url", kPicture.toStdString() } },
          Image::address,
          QColor(Qt::blue) },
        { "an http address",
          { { "character", "cat" }, { "url", "http://pics.example/ada.png" } },
          Image::asset,
          QColor(0x808080) },
        { "a human", { { "character", "human-2" } }, Image::drawn, {} },
        { "a human's relative address",
          { { "character", "human-2" }, { "url", "/ada.png" } },
          Image::drawn,
          {} },
        { "a human's address",
          { { "character", "human-2" }, { "url", kPicture.toStdString() } },
          Image::address,
          QColor(Qt::blue) },
        { "a human's failing address",
          { { "character", "human-2" }, { "url", "https://pics.example/gone.png" } },
          Image::drawn,
          {} },
        { "an animal's address",
          { { "character", "otter" }, { "url", kPicture.toStdString() } },
          Image::address,
          QColor(Qt::blue) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AvatarImage view(profileOf("AB12", c.avatar), 48, nullptr, services());
        // The address picture comes over the fake network, so the view has its final source only
        // after this. "gone.png" is not in `served`, gets a 404 and falls back to the drawing.
        deliver();
        EXPECT_EQ(view.size(), QSize(48, 48));
        EXPECT_EQ(view.shows(), c.shows);
        if (c.shows == Image::drawn) {
            ASSERT_NE(view.stillCharacter(), nullptr);
            EXPECT_FALSE(view.stillCharacter()->isHidden());
            // The drawing must carry the id from the profile: any human would pass the checks
            // above.
            EXPECT_EQ(view.stillCharacter()->look().character(),
                      QString::fromStdString(c.avatar.value("character", "")));
        } else {
            EXPECT_EQ(renderedView(view).pixelColor(24, 24), c.middle);
        }
    }
}

TEST_F(PersonViewTest, AvatarImageSwitchesInPlaceWhenTheAddressPictureSettles)
{
    for (const bool loads : { true, false }) {
        SCOPED_TRACE(loads ? "loads" : "fails");
        // The query makes two different addresses, so the failing round cannot be answered by the
        // picture the first round loaded.
        const QString address = kPicture + (loads ? "?a" : "?b");
        // Must come before the view is made: a held address gets no answer, which keeps the
        // download pending until it is released by hand.
        held << address;
        AvatarImage view(
            profileOf("AB12", { { "character", "cat" }, { "url", address.toStdString() } }),
            48,
            nullptr,
            services());
        deliver();
        // While the download is pending the cat's shipped picture stands in.
        EXPECT_EQ(view.shows(), Image::asset);
        // The body is taken from `kPicture` because the address with the query has no entry of its
        // own in `served`.
        network.releaseOldest(loads ? testing::Answer { 200, served.value(kPicture) }
                                    : testing::Answer::drop());
        deliver();
        EXPECT_EQ(view.shows(), loads ? Image::address : Image::asset);
        // The pixel shows that the view repainted with the new source, or kept the grey cat after
        // the dropped answer; `shows()` alone would not prove what is painted.
        EXPECT_EQ(renderedView(view).pixelColor(24, 24),
                  loads ? QColor(Qt::blue) : QColor(0x808080));
    }
}

TEST_F(PersonViewTest, AvatarImageDrawsTheCharacterWhenNoPictureIsShipped)
{
    // Takes away the fox as well, which stands in for unknown ids, so there is no shipped picture
    // left to fall back on.
    assetFiles.clear();
    AvatarImage view(profileOf("AB12", { { "character", "panda" } }), 40, nullptr, services());
    // No delivery comes before this: without an address the choice is already made in the
    // constructor.
    EXPECT_EQ(view.shows(), Image::drawn);
    EXPECT_EQ(view.stillCharacter()->look().character(), QStringLiteral("panda"));
}

TEST_F(PersonViewTest, AWidePictureStandsOnTheBottomOfItsSquare)
{
    // A picture twice as wide as high, and its address.
    const QString wide = QStringLiteral("https://pics.example/wide.png");
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    served.insert(wide, testing::encoded(picture, "png"));
    const Json avatar { { "character", "human-2" }, { "url", wide.toStdString() } };

    // In a list's 48 square: 48 × 24, from 24 down to the bottom edge.
    AvatarImage image(profileOf("AB12", avatar), 48, nullptr, services());
    deliver();
    ASSERT_EQ(image.shows(), Image::address);
    const QImage list = renderedView(image);
    // The picture fills rows 24 to 47, so 46 and 26 lie just inside its two edges and 20 lies
    // above it. Centred in the square it would fill rows 12 to 35, and the first and last probes
    // would both fail.
    EXPECT_EQ(list.pixelColor(24, 46), QColor(Qt::blue));
    EXPECT_EQ(list.pixelColor(24, 26), QColor(Qt::blue));
    EXPECT_EQ(list.pixelColor(24, 20).alpha(), 0);

    // Acting at rest in a 112 × 120 box: the square of 80 stands on the box's bottom and the
    // picture, 80 × 40, on the square's.
    CharacterView::State state;
    state.size = 80;
    // Keeps the resting "float" motion from shifting the picture away from the probed rows.
    state.still = true;
    // Needs no delivery: the list view above has already settled this address in the shared
    // `addresses`.
    CharacterView view(profileOf("AB12", avatar), state, nullptr, services());
    ASSERT_EQ(view.shows(), View::address);
    // Cuts off the room around the box, so the probes below count from the box's own corner.
    const QImage acted = renderedView(view).copy(view.contentsRect());
    // The square covers rows 40 to 119 and the picture its lower half, 80 to 119: 118 and 82 are
    // inside, 76 is above. Column 56 is the middle of the 112.
    EXPECT_EQ(acted.pixelColor(56, 118), QColor(Qt::blue));
    EXPECT_EQ(acted.pixelColor(56, 82), QColor(Qt::blue));
    EXPECT_EQ(acted.pixelColor(56, 76).alpha(), 0);
}

// Runs `change` after setting the size, so a test can replace the 80 as well as add to it.
CharacterView::State stateWith(std::function<void(CharacterView::State &)> change)
{
    CharacterView::State state;
    state.size = 80;
    change(state);
    return state;
}

// The drawn character plays this as "wave", the address picture as the motion "hop"; both show the
// 👋 effect.
const Gesture kWave { "wave", "Wave", "Hi!", false, "hop", "👋" };

// Unlike the avatar image, this view draws a creature too: the cat without an address is drawn
// although its picture is shipped.
TEST_F(PersonViewTest, CharacterViewWithoutAStoreShowsTheAddressOrTheDrawnCharacter)
{
    const struct
    {
        const char *name;
        Json avatar;
        View shows;
    } cases[] = {
        { "an https address",
          { { "character", "human-1" }, { "url", kPicture.toStdString() } },
          View::address },
        { "an http address",
          { { "character", "human-1" }, { "url", "http://pics.example/ada.png" } },
          View::drawn },
        { "a relative address", { { "character", "human-1" }, { "url", "ada.png" } }, View::drawn },
        { "an address that fails",
          { { "character", "human-1" }, { "url", "https://pics.example/gone.png" } },
          View::drawn },
        { "no address", { { "character", "cat" } }, View::drawn },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first view starts the download; the one made after it settled shows its outcome.
        CharacterView(profileOf("AB12", c.avatar), stateWith([](auto &) {}), nullptr, services());
        // The temporary view is gone by now; the download belongs to `addresses` and settles
        // without it.
        deliver();
        CharacterView view(
            profileOf("AB12", c.avatar), stateWith([](auto &) {}), nullptr, services());
        EXPECT_EQ(view.shows(), c.shows);
        // The box is 1.4 × 1.5 times the size: 80 gives 112 × 120, whichever branch shows.
        EXPECT_EQ(view.contentsRect().size(), QSize(112, 120));
        if (c.shows == View::address) {
            ASSERT_NE(view.pictureView(), nullptr);
            EXPECT_EQ(view.pictureView()->state().imageScale, 1.0);
            EXPECT_EQ(view.pictureView()->state().motion, QStringLiteral("float"));
            EXPECT_EQ(view.pictureView()->state().image.pixelColor(32, 32), QColor(Qt::blue));
        } else {
            ASSERT_NE(view.drawnView(), nullptr);
            EXPECT_EQ(view.drawnView()->state().look, motion::CharacterLook::fromAvatar(c.avatar));
        }
    }
}

TEST_F(PersonViewTest, CharacterViewTurnsToThePictureInPlaceWhenItArrives)
{
    // Holds the answer back so that the view has to start out drawn.
    held << kPicture;
    const api::Profile ada
        = profileOf("AB12", { { "character", "human-1" }, { "url", kPicture.toStdString() } });
    CharacterView view(ada, stateWith([](auto &s) { s.gesture = kWave; }), nullptr, services());
    // In Qt a child created under a visible parent stays hidden until it is shown itself, so the
    // hidden checks below mean more with the view on screen.
    view.show();
    deliver();
    EXPECT_EQ(view.shows(), View::drawn);
    // Kept to prove below that the drawn child is hidden and reused, not replaced.
    motion::DrawnCharacter *drawn = view.drawnView();
    network.releaseOldest({ 200, served.value(kPicture) });
    deliver();
    ASSERT_EQ(view.shows(), View::address);
    EXPECT_EQ(view.drawnView(), drawn);
    EXPECT_TRUE(drawn->isHidden());
    EXPECT_FALSE(view.pictureView()->isHidden());
    // The gesture was set while the character was still drawn; the picture has to take it over on
    // arrival.
    EXPECT_EQ(view.pictureView()->state().motion, QStringLiteral("hop"));
    EXPECT_EQ(view.pictureView()->state().effect, QStringLiteral("👋"));
    // New states reach the same children.
    motion::AnimatedAvatar *picture = view.pictureView();
    // Each state is built afresh and so has no gesture, which is why the motion is back at "float"
    // below. The mirror flag flips every round, so each call brings a real change.
    for (int i = 0; i < 5; ++i)
        view.setState(stateWith([i](auto &s) { s.mirror = i % 2; }));
    EXPECT_EQ(view.pictureView(), picture);
    EXPECT_EQ(view.drawnView(), drawn);
    EXPECT_EQ(view.pictureView()->state().motion, QStringLiteral("float"));
}

TEST_F(PersonViewTest, CharacterViewPassesItsFieldsToEitherBranch)
{
    const Json picture { { "character", "human-1" }, { "url", kPicture.toStdString() } };
    const Json drawn { { "character", "human-1" } };
    // Starts the download so that, once delivered, every picture view in the loop opens on the
    // address at once.
    CharacterView(profileOf("AB12", picture), stateWith([](auto &) {}), nullptr, services());
    deliver();
    const Json birthday { { "birthdayToday", true } };
    const Json mood { { "mood", "sad" } };
    const struct
    {
        const char *name;
        Json extra;
        std::function<void(CharacterView::State &)> change;
        // The badge expected on the picture. Only one fits: a birthday wins over sleep, and a
        // gesture suppresses the sleep badge.
        QString badge;
        // What the drawn character is expected to do. It sleeps on a birthday too, since the
        // birthday goes into its look instead, but not during a gesture.
        bool sleeping;
    } cases[] = {
        { "nothing set", {}, [](auto &) {}, "", false },
        { "asleep", {}, [](auto &s) { s.asleep = true; }, "💤", true },
        { "asleep during a gesture",
          {},
          [](auto &s) {
              s.asleep = true;
              s.gesture = kWave;
          },
          "",
          false },
        { "birthday and asleep", birthday, [](auto &s) { s.asleep = true; }, "🥳", true },
        { "mirrored, still, peeking, sad",
          mood,
          [](auto &s) { s.mirror = s.still = s.peeking = true; },
          "",
          false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterView::State state = stateWith(c.change);
        CharacterView shown(profileOf("AB12", picture, c.extra), state, nullptr, services());
        ASSERT_EQ(shown.shows(), View::address);
        const motion::AnimatedAvatarState &p = shown.pictureView()->state();
        EXPECT_EQ(p.badge, c.badge);
        EXPECT_EQ(p.size, 80);
        EXPECT_EQ(p.still, state.still);
        EXPECT_EQ(p.mirror, state.mirror);
        EXPECT_EQ(p.motion, state.gesture ? QStringLiteral("hop") : QStringLiteral("float"));

        CharacterView view(profileOf("AB12", drawn, c.extra), state, nullptr, services());
        ASSERT_EQ(view.shows(), View::drawn);
        const motion::DrawnCharacterState &d = view.drawnView()->state();
        EXPECT_EQ(d.sleeping, c.sleeping);
        EXPECT_EQ(d.gesture, state.gesture ? QStringLiteral("wave") : QStringLiteral("idle"));
        EXPECT_EQ(d.effect, state.gesture ? QStringLiteral("👋") : QString());
        // The drawn character gets 1.3 times the view's size, 80 × 1.3 = 104, while the picture
        // above gets the plain 80.
        EXPECT_EQ(d.size, 104);
        EXPECT_EQ(d.reduced, state.still);
        EXPECT_EQ(d.flip, state.mirror);
        EXPECT_EQ(d.peeking, state.peeking);
        // A profile without a mood must give the same look as the mood "default".
        const QString mood = c.extra.contains("mood")
            ? QString::fromStdString(c.extra.at("mood").get<std::string>())
            : QStringLiteral("default");
        EXPECT_EQ(
            d.look,
            motion::CharacterLook::fromAvatar(drawn, mood, c.badge == QStringLiteral("🥳")));
        // At the bottom centre of the 1.4 × 1.5 box, with the view's room round it.
        const QRect box = view.contentsRect();
        EXPECT_EQ(box.size(), QSize(112, 120));
        // The drawn child carries the same room as the view, so it is taken off both before their
        // boxes are compared.
        const QRect at
            = view.drawnView()->geometry().marginsRemoved(view.drawnView()->contentsMargins());
        EXPECT_EQ(view.drawnView()->contentsMargins(), view.contentsMargins());
        EXPECT_EQ(at.bottom(), box.bottom());
        // Centres are whole pixels, hence the leeway of one.
        EXPECT_NEAR(at.center().x(), box.center().x(), 1);
        EXPECT_EQ(at.width(), 104);
    }
}

TEST_F(PersonViewTest, CharacterViewKeepsRoomForWhatReachesPastItsBox)
{
    const Json picture { { "character", "human-1" }, { "url", kPicture.toStdString() } };
    const Json drawn { { "character", "human-1" } };
    CharacterView(profileOf("AB12", picture), stateWith([](auto &) {}), nullptr, services());
    deliver();
    // 45 makes a fraction: 1.5 × 45 = 67.5, rounded to a height of 68. The other two give whole
    // pixels.
    for (const double size : { 45.0, 80.0, 120.0 }) {
        SCOPED_TRACE(size);
        const auto sized = [size](CharacterView::State &s) {
            s.size = size;
            s.gesture = kWave;
        };
        CharacterView shown(profileOf("AB12", picture), stateWith(sized), nullptr, services());
        CharacterView acted(profileOf("AB12", drawn), stateWith(sized), nullptr, services());
        for (CharacterView *view : { &shown, &acted }) {
            // The box where it was, and room round it for the largest picture's reach.
            const QRect box = view->contentsRect();
            EXPECT_EQ(box.size(), QSize(qRound(1.4 * size), qRound(1.5 * size)));
            const QMarginsF reach = motion::AnimatedAvatarPainter::reach(size, 1.5);
            const QMargins room = view->contentsMargins();
            // The reach is fractional and the margins are whole pixels, so the room may be larger
            // but never smaller; smaller would clip the picture at the widget's edge.
            EXPECT_GE(room.left(), reach.left());
            EXPECT_GE(room.top(), reach.top());
            EXPECT_GE(room.right(), reach.right());
            EXPECT_GE(room.bottom(), reach.bottom());
            // Without this, a reach of zero would let the checks above pass with no room at all.
            EXPECT_GT(room.left(), 0);
            EXPECT_EQ(view->size(), box.size().grownBy(room));
        }
        ASSERT_EQ(shown.shows(), View::address);
        // The child covers the view with its room, not just the box, so it can paint past the box
        // while its contents stay lined up with it.
        EXPECT_EQ(shown.pictureView()->geometry(), shown.rect());
        EXPECT_EQ(shown.pictureView()->contentsRect(), shown.contentsRect());
    }
    // A new size moves the room with it.
    CharacterView view(profileOf("AB12", picture), stateWith([](auto &) {}), nullptr, services());
    view.setState(stateWith([](auto &s) { s.size = 120; }));
    EXPECT_EQ(view.contentsMargins(), CharacterView::roomFor(120));
    EXPECT_EQ(view.contentsRect().size(), QSize(168, 180));
    EXPECT_EQ(view.pictureView()->contentsRect(), view.contentsRect());
}

TEST_F(PersonViewTest, ALayoutPlacesCharacterViewsByTheirBoxes)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(40);
    // Both views and the layout belong to `row`, which deletes them at the end of the test.
    auto *left = new CharacterView(
        profileOf("AB12", { { "character", "cat" } }), stateWith([](auto &) {}), &row, services());
    auto *right = new CharacterView(
        profileOf("CD34", { { "character", "fox" } }), stateWith([](auto &) {}), &row, services());
    layout->addStretch(1);
    // The box item makes the layout count the box alone. Added as a plain widget, the view would
    // bring its room along and widen the gaps.
    layout->addItem(left->boxItem(Qt::AlignBottom));
    layout->addItem(right->boxItem(Qt::AlignBottom));
    layout->addStretch(1);
    row.resize(400, 200);
    // The row is never shown, so the layout is made to place its items now.
    layout->activate();
    // Two boxes of 112 × 120 and the gap between them, centred and standing on the bottom.
    EXPECT_EQ(left->geometry().marginsRemoved(left->contentsMargins()), QRect(68, 80, 112, 120));
    // The boxes and gap take 112 + 40 + 112 = 264 of 400, leaving 68 on each side; the second
    // starts at 68 + 112 + 40 = 220. The top is 200 − 120 = 80.
    EXPECT_EQ(right->geometry().marginsRemoved(right->contentsMargins()), QRect(220, 80, 112, 120));
    EXPECT_EQ(layout->sizeHint().height(), 120);
    // A hidden view leaves no gap.
    right->hide();
    layout->activate();
    const QRect alone = left->geometry().marginsRemoved(left->contentsMargins());
    // Alone, the box starts at (400 − 112) / 2 = 144, and its whole-pixel centre is 199, within
    // the leeway of 200.
    EXPECT_NEAR(alone.center().x(), 200, 1);
    EXPECT_EQ(alone.size(), QSize(112, 120));
}

} // namespace
} // namespace df

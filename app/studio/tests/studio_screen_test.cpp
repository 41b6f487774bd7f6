// The Studio page signed in against a real stand-in: which mode shows, the avatar object it
// writes, the library card, and what happens when keeping the worn picture, removing it or
// writing the library fails (by the stand-in's faults and a library that cannot be written).

#include "avatars/avatar_image.h"
#include "frame/screen_stack.h"
#include "home/home_screen.h"
#include "home/sidebar.h"
#include "picture_fixtures.h"
#include "settings/tests/settings_world.h"
#include "studio/character_designer.h"
#include "studio/character_thumb.h"
#include "studio/studio_screen.h"
#include "widgets/settings_card.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <df_build/paths.h>
#include <df_picture/avatar_normalizer.h>

namespace df {
namespace {

using testing::await;
using testing::SettingsWorld;
using testing::StandinRequest;

using Mode = StudioScreen::Mode;

// A figure on white, tidied as the studio tidies it: a picture the relay takes.
QByteArray wearablePicture(QColor colour)
{
    // Runs a drawn test image, a coloured bar 100 by 360 on a white 600 by 600 square, through the
    // real normalizer with the real spec. Different colours give different pictures that tests can
    // tell apart by their bytes.
    QFile spec(paths::avatarSpecAsset());
    EXPECT_TRUE(spec.open(QIODevice::ReadOnly));
    const QByteArray figure = testing::encoded(
        testing::picture(QSize(600, 600), Qt::white, { { QRect(250, 120, 100, 360), colour } }),
        "png");
    const AvatarResult result
        = AvatarNormalizer(AvatarSpec::fromJson(spec.readAll())).normalize(figure);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't be used in a
    // function that returns one. If tidying fails, the test is marked failed and goes on with an
    // empty picture.
    EXPECT_TRUE(result.main);
    return result.main.value_or(QByteArray());
}

std::vector<std::string> keysOf(const Json &object)
{
    // Keys come in the object's own order, so comparing the result with a list checks the order as
    // well as which keys are there.
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

class StudioPage : public SettingsWorld
{
protected:
    void SetUp() override
    {
        // The base goes first: the screen world is built on its `state` and `clock`. The app data
        // folder and the spec must be in `parts` before open() hands them to the page.
        SettingsWorld::SetUp();
        world = std::make_unique<testing::ScreenWorld>(state, clock);
        world->parts.appData = appData.path();
        QFile spec(paths::avatarSpecAsset());
        ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
        world->parts.avatarSpec = QString::fromUtf8(spec.readAll());
        AvatarScope::provide(&window, &world->avatars);
        // Awaited so that the avatar index is loaded before a test wears a picture or opens the
        // page.
        await(world->avatars.refresh());
    }

    void TearDown() override
    {
        // The page refers to the world's avatars, device and frames, so it goes before the world
        // does, and the window lets go of the avatar store before that store is destroyed.
        // Deleting a null `page` is harmless, for a test that never calls open().
        delete page;
        AvatarScope::provide(&window, nullptr);
        world.reset();
        SettingsWorld::TearDown();
    }

    // Call it at most once in a test: `page` remembers a single screen for TearDown to delete. The
    // tests set the profile and the worn picture first, so that the page's first mode comes from
    // them.
    StudioScreen *open()
    {
        page = new StudioScreen({ .state = state,
                                  .avatars = world->avatars,
                                  .device = world->device,
                                  .frames = world->frames,
                                  .clock = clock,
                                  .avatarSpec = world->parts.avatarSpec,
                                  .appData = world->parts.appData,
                                  .fox = world->parts.fox });
        layout->addWidget(page);
        window.show();
        testing::settle();
        return page;
    }

    QString ownId() const { return stored().id(); }

    // Ana wears `picture` as her own.
    void wear(const QByteArray &picture)
    {
        // An ASSERT in a helper leaves the helper, not the test that called it, so after a failed
        // upload the test still runs on.
        ASSERT_TRUE(await(world->avatars.upload({ { QStringLiteral("main"), picture } })))
            << world->avatars.error().toStdString();
        ASSERT_TRUE(world->avatars.hasMain(ownId()));
    }

    QString mainHash() const
    {
        // The index is keyed by the id in upper case, while the relay path in failFetchingMain()
        // has it in lower case. A user or picture that isn't in the index gives an empty string.
        return world->avatars.index().value(ownId().toUpper()).value(QStringLiteral("main"));
    }

    // The avatar requests that change Ana's pictures, from request `from` on.
    int pictureChanges(size_t from)
    {
        // Counts PUT and DELETE and leaves reads out, because trying to keep the worn picture may
        // fetch it without changing anything. `from` is the number of requests seen earlier, which
        // is also the index of the next one.
        int changes = 0;
        const std::vector<StandinRequest> all = standin.requests();
        for (size_t i = from; i < all.size(); ++i)
            if ((all[i].method == "PUT" || all[i].method == "DELETE")
                && all[i].path.startsWith("/functions/v1/relay/v2/avatar/"))
                ++changes;
        return changes;
    }

    void failFetchingMain()
    {
        // The path with an id is the one a picture is fetched from; changes to one's own picture
        // go to `/avatar/main`. This fault therefore stops the worn picture from being read back
        // and leaves uploads and removals able to go through, so a missing change is the page's
        // own doing.
        standin.addFault({ { "path",
                             QStringLiteral("/functions/v1/relay/v2/avatar/%1/main")
                                 .arg(ownId().toLower())
                                 .toStdString() },
                           { "status", 500 },
                           { "times", -1 } });
    }

    void setStoredAvatar(const Json &avatar)
    {
        ASSERT_TRUE(await(state.saveProfile(Json { { "avatar", avatar } })))
            << state.error().toStdString();
    }

    // The library lives in `ai_library` under this folder, which is deleted with the fixture.
    // Declared before `world`, so it outlives it.
    QTemporaryDir appData;
    std::unique_ptr<testing::ScreenWorld> world;
    StudioScreen *page = nullptr;
};

TEST(StudioModes, ComeFromThePictureAndTheLook)
{
    const struct
    {
        bool picture;
        const char *character;
        Mode mode;
    } cases[] = {
        { false, "human-3", Mode::person }, { false, "otter", Mode::animal },
        { false, "fox", Mode::animal },     { true, "human-3", Mode::ai },
        { true, "otter", Mode::ai },
    };
    // A worn picture decides first: with one, both human-3 and otter give the AI mode. Without
    // one, a human id gives the person mode and fox or otter the animal mode.
    for (const auto &c : cases)
        EXPECT_EQ(
            StudioScreen::derivedMode(c.picture, CharacterLook(QString::fromLatin1(c.character))),
            c.mode)
            << c.character << " " << c.picture;
}

TEST(StudioAvatarObject, KeepsAWholeStyleAndWritesTraitsAsText)
{
    const Json traits = { { "hairStyle", "Afro" } };
    const struct
    {
        // From the current object only the style is carried over, and only if it is a whole number
        // that fits: 2 and 2.0 give 2, while 2.7 is not rounded and the text "2" is not read as a
        // number. 1e300 is whole but far beyond an int, so it falls back to 0 like a missing
        // style.
        Json current;
        int style;
    } styles[] = {
        { Json::parse(R"({"style": 2})"), 2 },
        { Json::parse(R"({"style": 2.0})"), 2 },
        { Json::parse(R"({"style": 2.7})"), 0 },
        { Json::parse(R"({"style": "2"})"), 0 },
        { Json::parse(R"({"character": "fox"})"), 0 },
        { Json::parse(R"({"style": 1e300})"), 0 },
        { Json::object(), 0 },
    };
    for (const auto &c : styles) {
        const Json avatar = StudioScreen::avatarOf(c.current, QStringLiteral("otter"), traits);
        EXPECT_EQ(keysOf(avatar), (std::vector<std::string> { "character", "style", "traits" }));
        // Needed beside the next check, because the JSON library treats 2 and 2.0 as equal; a
        // style written as 2.0 would pass the comparison alone.
        EXPECT_TRUE(avatar["style"].is_number_integer()) << c.current.dump();
        EXPECT_EQ(avatar["style"], c.style) << c.current.dump();
        EXPECT_EQ(avatar["character"], "otter");
        EXPECT_EQ(avatar["traits"], traits);
    }

    // Stored traits that aren't text are turned into text and not dropped: 3 becomes "3", 2.5
    // becomes "2.5" and true becomes "true".
    const Json kept = StudioScreen::keptTraits(
        Json::parse(R"({"traits": {"hairStyle": "Afro", "height": 3, "glow": 2.5, "on": true}})"));
    EXPECT_EQ(kept,
              Json::parse(R"({"hairStyle": "Afro", "height": "3", "glow": "2.5", "on": "true"})"));
    // Without stored traits, the full set of 19 choices of human-1 is used, even though the
    // character here is the fox.
    const Json fallback = StudioScreen::keptTraits(Json::parse(R"({"character": "fox"})"));
    ASSERT_EQ(fallback.size(), 19u);
    Json human1 = Json::object();
    for (const auto &[name, value] : CharacterLook(QStringLiteral("human-1")).choices())
        human1[name.toStdString()] = value.toStdString();
    EXPECT_EQ(fallback, human1);
}

TEST(StudioCharacters, NameAllThirtyEightIdsAndOfferThirtyTwoAnimals)
{
    const auto &all = StudioScreen::builtInCharacters();
    ASSERT_EQ(all.size(), 38u);
    QStringList ids;
    for (const auto &entry : all)
        ids << entry.first;
    // Compares order as well as content, so moving an entry in either list fails here. Six of the
    // 38 are people, which leaves the 32 animals checked below.
    EXPECT_EQ(ids, CharacterLook::characterIds());
    EXPECT_EQ(all[22], (std::pair<QString, QString>("otter", "Otter")));
    EXPECT_EQ(all[37], (std::pair<QString, QString>("hedgehog", "Hedgehog")));
    ASSERT_EQ(StudioScreen::animals().size(), 32);
    EXPECT_EQ(StudioScreen::animals().front(), "fox");
    EXPECT_EQ(StudioScreen::animals()[6], "kitty");
}

TEST_F(StudioPage, ALookSaveWritesTheThreeKeysAndKeepsTheStyle)
{
    // Traits start out empty, so whatever the saved profile holds later was written by the
    // designer's save.
    setStoredAvatar({ { "character", "human-2" }, { "style", 2 }, { "traits", Json::object() } });
    StudioScreen *studio = open();
    ASSERT_EQ(studio->mode(), Mode::person);
    ASSERT_TRUE(studio->designer());
    EXPECT_EQ(studio->designer()->look().style(), 2);

    CharacterDesigner *designer = studio->designer();
    designer->_choose("hairStyle", "Braids");
    await(designer->_save());
    ASSERT_FALSE(designer->error()) << designer->error()->toStdString();
    const Json avatar = stored().avatar();
    EXPECT_EQ(keysOf(avatar), (std::vector<std::string> { "character", "style", "traits" }));
    EXPECT_EQ(avatar["style"], 2);
    EXPECT_EQ(avatar["character"], "human-2");
    // One trait was chosen, yet the save writes them all, in the order of traitChoices(), and not
    // just the one that differs.
    std::vector<std::string> order;
    for (const auto &[name, values] : CharacterLook::traitChoices())
        order.push_back(name.toStdString());
    EXPECT_EQ(keysOf(avatar["traits"]), order);
    EXPECT_EQ(avatar["traits"]["hairStyle"], "Braids");
    EXPECT_EQ(designer->saveButton()->text(), "Saved ♡");

    // An animal keeps the style and the traits.
    await(studio->pickAnimal(QStringLiteral("otter")));
    EXPECT_EQ(stored().avatar()["character"], "otter");
    EXPECT_EQ(stored().avatar()["style"], 2);
    EXPECT_EQ(stored().avatar()["traits"]["hairStyle"], "Braids");
    EXPECT_EQ(studio->mode(), Mode::animal) << "the mode follows the profile until one is picked";
    ASSERT_EQ(studio->animalTiles().size(), 32u);
    for (const auto &[id, tile] : studio->animalTiles())
        EXPECT_EQ(tile->selected(), id == "otter") << id.toStdString();

    // The profile holds an otter, which the designer can't edit, so it starts from human-1 and
    // keeps the profile's style 2. This starting look is no edit, hence the save button that stays
    // off.
    studio->pickMode(Mode::person);
    ASSERT_TRUE(studio->designer());
    EXPECT_EQ(studio->designer()->look().character(), "human-1");
    EXPECT_EQ(studio->designer()->look().style(), 2);
    EXPECT_FALSE(studio->designer()->saveButton()->isEnabled());
    // The same call as with the otter, but now pickMode() has run, so the page no longer follows
    // the profile and stays on the person mode although a fox is stored.
    await(studio->pickAnimal(QStringLiteral("fox")));
    EXPECT_EQ(studio->mode(), Mode::person) << "a picked segment stays";
}

TEST_F(StudioPage, NoOwnProfileShowsNothing)
{
    // Signed out before the page opens, so it has to cope with no profile from its first moment.
    // Mode, designer and studio must all be empty, with no segment left to press.
    await(state.signOut());
    StudioScreen *studio = open();
    EXPECT_FALSE(studio->mode());
    EXPECT_FALSE(studio->designer());
    EXPECT_FALSE(studio->studio());
    for (QPushButton *segment : studio->segments())
        EXPECT_TRUE(segment->isHidden());
}

TEST_F(StudioPage, TheLibraryCardShowsWornSetsAndLocksWhileBusy)
{
    wear(wearablePicture(Qt::red));
    StudioScreen *studio = open();
    ASSERT_EQ(studio->mode(), Mode::ai);
    ASSERT_TRUE(studio->studio());
    EXPECT_FALSE(studio->ownCard()->isHidden());
    // The library loads for a user after the page is up. Waiting for its user id keeps the next
    // check from passing merely because nothing has been loaded yet.
    EXPECT_TRUE(testing::waitUntil([&] { return studio->library().userId() == ownId(); },
                                   testing::kPatienceMs));
    EXPECT_TRUE(studio->libraryCard()->isHidden()) << "an empty library shows no card";

    // Saving a new picture keeps the worn one first: two sets, newest first.
    const QByteArray blue = wearablePicture(Qt::blue);
    const std::optional<QString> failure
        = await(studio->saveStudio({ { QStringLiteral("main"), blue } }));
    ASSERT_FALSE(failure) << failure->toStdString();
    testing::settle();
    ASSERT_EQ(studio->library().avatars().size(), 2);
    EXPECT_FALSE(studio->libraryCard()->isHidden());
    EXPECT_EQ(studio->libraryTiles().size(), 2u);
    // The front entry must be the picture just saved, byte for byte; the red one kept before it is
    // the second.
    QFile newest(studio->library().avatars().front().files.value("main"));
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_EQ(newest.readAll(), blue);

    // The same set again adds nothing.
    await(studio->keepCurrent());
    EXPECT_EQ(studio->library().avatars().size(), 2);

    // While the store is busy the tiles cannot be tapped.
    standin.addFault({ { "path", "/functions/v1/relay/v2/avatar/main" }, { "delayMs", 1500 } });
    // Started and not awaited: the delayed answer holds the store busy long enough to look at the
    // tiles meanwhile. The assertion on busy() makes sure the disabled tiles are seen during that
    // time.
    auto removing = testing::start(world->avatars.removeMine());
    ASSERT_TRUE(world->avatars.busy());
    for (QWidget *tile : studio->libraryTiles())
        EXPECT_FALSE(tile->isEnabled());
    testing::finish(removing);
    testing::settle();
    for (QWidget *tile : studio->libraryTiles())
        EXPECT_TRUE(tile->isEnabled());
    EXPECT_EQ(studio->mode(), Mode::person) << "without a picture the page follows the look";
}

TEST_F(StudioPage, AWornSetThatCannotBeKeptIsNeitherRemovedNorReplaced)
{
    wear(wearablePicture(Qt::red));
    StudioScreen *studio = open();
    ASSERT_TRUE(testing::waitUntil([&] { return studio->library().userId() == ownId(); },
                                   testing::kPatienceMs));
    const QByteArray green = wearablePicture(Qt::green);
    // Puts a green set in the library so there is an entry to wear. The worn red set isn't in it,
    // so each action below has to keep red first, and a count that stays at 1 shows that it never
    // got in.
    await(studio->library().add(ownId(), { { QStringLiteral("main"), green } }));
    ASSERT_EQ(studio->library().avatars().size(), 1);
    const QString worn = mainHash();
    const size_t savesBefore = profileSaves().size();
    // Set after the page and its library are up, so the fault hits the attempts below and not the
    // opening.
    failFetchingMain();
    // Taken after wear(), whose upload would otherwise count as a change.
    const size_t from = standin.requests().size();
    const QString sentence = StudioScreen::keepFailedMessage();

    // Five ways to leave the worn picture, all of which must stop when it can't be fetched for the
    // library. saveLook() and saveStudio() hand the sentence back as their result; the other three
    // show it as a message, read with nextMessage().
    EXPECT_EQ(await(studio->saveLook(CharacterLook(QStringLiteral("human-2")))), sentence)
        << "a designed look";
    await(studio->pickAnimal(QStringLiteral("otter")));
    EXPECT_EQ(nextMessage(), sentence) << "an animal";
    // Green is in the library already, but that doesn't help: it is the worn red set that would be
    // lost.
    EXPECT_EQ(await(studio->saveStudio({ { QStringLiteral("main"), green } })), sentence)
        << "a new picture";
    await(studio->wearSaved(studio->library().avatars().front()));
    EXPECT_EQ(nextMessage(), sentence) << "a library entry";
    await(studio->leavePictureAndSay());
    EXPECT_EQ(nextMessage(), sentence) << "going back to a drawn character";

    EXPECT_EQ(pictureChanges(from), 0);
    // The profile isn't written either, so the keeping has to come before both the picture change
    // and the new look.
    EXPECT_EQ(profileSaves().size(), savesBefore);
    // Asks the relay again, so the hash compared is what it holds now and not what the store
    // remembered.
    await(world->avatars.refresh());
    EXPECT_EQ(mainHash(), worn);
    EXPECT_EQ(studio->library().avatars().size(), 1);
}

TEST_F(StudioPage, ALibraryThatCannotBeWrittenKeepsTheWornSetToo)
{
    wear(wearablePicture(Qt::red));
    // A file where the library's folder would be: nothing can be written under it.
    QFile blocker(appData.filePath(QStringLiteral("ai_library")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves the empty file on disk, and it has to stay there for the whole test. It is
    // put in place before the page opens.
    blocker.close();
    StudioScreen *studio = open();
    const QString worn = mainHash();
    const size_t from = standin.requests().size();
    const QString sentence = StudioScreen::keepFailedMessage();

    CharacterDesigner *designer = studio->designer();
    ASSERT_FALSE(designer) << "the page shows the studio while a picture is worn";
    // Picking the mode brings up the designer although a picture is worn. It has to be asked for
    // again afterwards, since the pointer taken above is null.
    studio->pickMode(Mode::person);
    studio->designer()->_choose("hairStyle", "Afro");
    // The page's failure travels back as the answer to the designer's save, so it turns up as the
    // designer's error and note, and the button still offers to save.
    await(studio->designer()->_save());
    EXPECT_EQ(studio->designer()->error(), sentence);
    EXPECT_EQ(studio->designer()->note()->text(), sentence);
    EXPECT_EQ(studio->designer()->saveButton()->text(), "Save my look");
    EXPECT_EQ(await(studio->saveStudio({ { QStringLiteral("main"), wearablePicture(Qt::blue) } })),
              sentence);
    EXPECT_EQ(pictureChanges(from), 0);
    await(world->avatars.refresh());
    EXPECT_EQ(mainHash(), worn);
}

TEST_F(StudioPage, ARefusedRemovalStillSavesTheAnimalAndSaysWhy)
{
    wear(wearablePicture(Qt::red));
    StudioScreen *studio = open();
    ASSERT_TRUE(testing::waitUntil([&] { return studio->library().userId() == ownId(); },
                                   testing::kPatienceMs));
    // The fault sits on the path for changing one's own picture, not on the path with an id that
    // it is fetched from, so the worn set can still be kept and just the removal is refused.
    standin.addFault({ { "path", "/functions/v1/relay/v2/avatar/main" },
                       { "status", 503 },
                       { "body", { { "error", "Pictures are resting" } } } });
    await(studio->pickAnimal(QStringLiteral("otter")));
    const QString said = nextMessage();
    // Accepts either the store's own error, as long as it isn't empty, or the page's general
    // sentence.
    EXPECT_TRUE((said == world->avatars.error() && !said.isEmpty())
                || said == "Could not switch away from your picture.")
        << said.toStdString();
    // The refused removal doesn't undo the choice: the otter is stored while the picture stays
    // worn, and the message is what tells the user that the two differ.
    EXPECT_EQ(stored().avatar()["character"], "otter");
    EXPECT_TRUE(world->avatars.hasMain(ownId())) << "friends still see the picture";
    EXPECT_EQ(studio->library().avatars().size(), 1) << "kept before the removal was tried";
}

TEST_F(StudioPage, TheAccountMenusBuiltInCharacterKeepsThePictureFirst)
{
    const QByteArray red = wearablePicture(Qt::red);
    wear(red);
    // This test opens the whole home screen and not open(), so `page` stays null. The local owner
    // destroys the screen at the end of the test body, before TearDown resets the world it was
    // made from.
    const std::unique_ptr<HomeScreen> owned = world->make<HomeScreen>(Phase::ready);
    HomeScreen *home = owned.get();
    layout->addWidget(home);
    window.show();
    testing::settle();
    QMenu *menu = home->sidebar()->openAccountMenu();
    QAction *builtIn = nullptr;
    for (QAction *entry : menu->actions())
        if (entry->text() == "Use a built-in character")
            builtIn = entry;
    ASSERT_TRUE(builtIn);
    // The trigger returns before the work is done. The section changes at once, but the removal
    // goes through the relay, so the picture's disappearance has to be waited for.
    builtIn->trigger();
    EXPECT_EQ(world->nav.section(), Section::studio);
    ASSERT_TRUE(
        testing::waitUntil([&] { return !world->avatars.hasMain(ownId()); }, testing::kPatienceMs));
    auto *studio = qobject_cast<StudioScreen *>(home->sections()->current());
    ASSERT_TRUE(studio);
    // The page's library is waited for as well. One entry with the exact bytes of the worn picture
    // shows that it was copied before it was removed, since afterwards it couldn't be fetched any
    // more.
    ASSERT_TRUE(testing::waitUntil([&] { return studio->library().avatars().size() == 1; },
                                   testing::kPatienceMs))
        << "the worn set is kept before it is removed";
    QFile kept(studio->library().avatars().front().files.value("main"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), red);
}

} // namespace
} // namespace df

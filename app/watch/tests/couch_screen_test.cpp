// The Vezor page over a centre with its rooms faked: choosing at most four friends, what the two
// buttons start or invite, the room card and "Back to it", the invitation rows, a room the user is
// still counted in, the buttons while busy or with no friends, and the extension card.

#include "centre_fixture.h"
#include "tests/themed.h"
#include "watch/couch_screen.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/tests/bridge_client.h"
#include "watch/tests/paint_log.h"
#include "watch/theatre_decor.h"
#include "widgets/theme_theatre.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <df_build/paths.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <gtest/gtest.h>

namespace df {
namespace {

using testing::Centre;
using testing::drain;
using testing::kMe;
using testing::kP1;
using testing::kP2;
using testing::partyJson;
using testing::runOn;
using namespace std::chrono_literals;

class CouchPage : public Centre
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    // Friends B3 onwards, after the fixture's B1 and B2.
    void addFriends(int count)
    {
        for (int i = 3; i < 3 + count; ++i)
            world["connections"].push_back(
                testing::person(QStringLiteral("B%1").arg(i), QStringLiteral("Friend %1").arg(i)));
    }

    void makePage()
    {
        page = std::make_unique<CouchScreen>(*centre, *state, frames);
        page->resize(900, 1400);
        page->show();
    }

    kit::FrameClock frames { clock };
    std::unique_ptr<CouchScreen> page;
};

TEST_F(CouchPage, AtMostFourFriendsAreChosenAndStartWatchingOpensARoomWithThem)
{
    addFriends(3); // B1 to B5
    ready();
    makePage();
    ASSERT_EQ(page->chips().size(), 5);
    EXPECT_FALSE(page->noFriendsLine()->isVisible());
    EXPECT_EQ(page->startButton()->text(), "🍿 Start watching");
    EXPECT_FALSE(page->startButton()->isEnabled());
    EXPECT_FALSE(page->roomCard());

    for (const char *id : { "B3", "B1", "B5", "B2", "B4" })
        page->chips()[QString::fromLatin1(id).mid(1).toInt() - 1]->click();
    EXPECT_EQ(page->chosen(), QStringList({ "B3", "B1", "B5", "B2" }));
    EXPECT_FALSE(page->chips()[3]->isChecked()) << "the fifth stays unselected";
    page->chips()[0]->click();
    EXPECT_EQ(page->chosen(), QStringList({ "B3", "B5", "B2" }));
    EXPECT_TRUE(page->startButton()->isEnabled());
    EXPECT_TRUE(page->cameraButton()->isEnabled());

    page->startButton()->click();
    pass(500ms);
    EXPECT_EQ(asked().first(), "relay start B2,B3,B5") << "in the friend list's order";
    ASSERT_TRUE(centre->room());
    EXPECT_TRUE(page->roomCard());
    EXPECT_FALSE(page->backButton()->isVisible());
    EXPECT_EQ(page->startButton()->text(), "🍿 Invite them");
    EXPECT_FALSE(page->cameraButton()->isEnabled());
    EXPECT_TRUE(page->chosen().isEmpty()) << "the choice is spent";

    // "Back to it" only while the call floats.
    runOn(clock, centre->setFloating(true));
    EXPECT_TRUE(page->backButton()->isVisible());
    page->backButton()->click();
    drain();
    EXPECT_FALSE(centre->floating());
    EXPECT_FALSE(page->backButton()->isVisible());
}

TEST_F(CouchPage, WithoutFriendsOrWhileBusyTheButtonsWait)
{
    world["connections"] = Json::array();
    ready();
    makePage();
    EXPECT_TRUE(page->noFriendsLine()->isVisible());
    EXPECT_TRUE(page->chips().isEmpty());
    EXPECT_FALSE(page->startButton()->isEnabled());
    EXPECT_FALSE(page->cameraButton()->isEnabled());

    // A friend and an invitation arrive; the centre turns busy while a start is held.
    world["connections"].push_back(testing::person(QStringLiteral("B1"), QStringLiteral("Bea")));
    world["watchParties"].push_back(partyJson(kP1, QStringLiteral("Z9"), "invited"));
    nextSnapshot();
    ASSERT_EQ(page->inviteRows().size(), 1);
    EXPECT_EQ(page->inviteRows()[0]->text(), "A friend invited you to the Vezor");
    page->toggle(QStringLiteral("B1"));
    holdNext(QStringLiteral("POST v2/watch"));
    page->startButton()->click();
    drain();
    ASSERT_TRUE(centre->busy());
    EXPECT_FALSE(page->startButton()->isEnabled());
    EXPECT_FALSE(page->cameraButton()->isEnabled());
    EXPECT_FALSE(page->inviteRows()[0]->joinButton()->isEnabled());
    EXPECT_TRUE(page->inviteRows()[0]->notNowButton()->isEnabled());
    page->inviteRows()[0]->notNowButton()->click();
    drain();
    EXPECT_TRUE(page->inviteRows().isEmpty());
}

TEST_F(CouchPage, AFriendWhoLeftStillCountsButOnlyFriendsStillThereAreStarted)
{
    ready();
    makePage();
    page->toggle(QStringLiteral("B1"));
    page->toggle(QStringLiteral("B2"));
    world["connections"] = Json::array({ testing::person(QStringLiteral("B2"), "Cal") });
    nextSnapshot();
    EXPECT_EQ(page->chips().size(), 1);
    EXPECT_EQ(page->chosen(), QStringList({ "B1", "B2" }));
    page->startButton()->click();
    pass(500ms);
    EXPECT_EQ(asked().first(), "relay start B2");

    runOn(clock, centre->leave());
    record->clear();
    page->toggle(QStringLiteral("B2"));
    world["connections"] = Json::array();
    nextSnapshot();
    EXPECT_TRUE(page->startButton()->isEnabled()) << "the chosen still count";
    page->startButton()->click();
    pass(200ms);
    EXPECT_TRUE(asked().isEmpty()) << "with none left nothing starts";
}

// The choice is spent once the room it asked for is open, or once they are invited into the open
// one: the next room asks along only whom the person chooses then. A room that opens without the
// camera asked for opens all the same. A start the relay refuses, or a room that fails to open,
// keeps it for another try.
TEST_F(CouchPage, TheChoiceIsSpentOnceTheyAreInTheRoom)
{
    const QString kRefused = QStringLiteral("You are hosting 8 watch parties already.");
    struct Case
    {
        const char *name;
        bool camera;
        bool roomOpen; // the chosen are invited into it
        bool refused;
        bool linkFails;
        bool noCamera = false; // the camera never opens
    };
    addFriends(1); // B3
    ready();
    makePage();
    for (const Case &c :
         { Case { "start watching", false, false, false, false },
           Case { "start with the camera", true, false, false, false },
           Case { "start with a camera that does not open", true, false, false, false, true },
           Case { "invite them", false, true, false, false },
           Case { "a start the relay refuses", false, false, true, false },
           Case { "a room that does not open", false, false, false, true } }) {
        SCOPED_TRACE(c.name);
        shapeRoom = [&c](WatchRoom::Parts &parts) {
            static_cast<testing::FakeCall &>(*parts.call).noCamera = c.noCamera;
        };
        world["watchParties"] = Json::array();
        nextSnapshot();
        if (c.roomOpen) {
            openRoom(); // with B1
            nextSnapshot();
        }
        startFailure.reset();
        if (c.refused)
            startFailure = testing::Answer::failure(409, kRefused);
        linkFailure.reset();
        if (c.linkFails)
            linkFailure = QStringLiteral("Could not open the Vezor.");
        page->toggle(QStringLiteral("B2"));
        page->toggle(QStringLiteral("B3"));
        (c.camera ? page->cameraButton() : page->startButton())->click();
        pass(500ms);
        const bool opened = !c.refused && !c.linkFails;
        ASSERT_EQ(bool(centre->room()), opened) << centre->error().value_or("").toStdString();
        if (!opened) {
            EXPECT_EQ(page->chosen(), QStringList({ "B2", "B3" })) << "kept for another try";
            page->toggle(QStringLiteral("B2"));
            page->toggle(QStringLiteral("B3"));
            continue;
        }
        EXPECT_FALSE(centre->error()) << centre->error().value_or("").toStdString();
        EXPECT_TRUE(page->chosen().isEmpty());
        for (CouchFriendChip *chip : page->chips())
            EXPECT_FALSE(chip->isChecked()) << chip->id().toStdString();
        EXPECT_FALSE(page->startButton()->isEnabled());

        // The next room, started with one friend, asks along only that one.
        runOn(clock, centre->leave());
        record->clear();
        page->toggle(QStringLiteral("B3"));
        page->startButton()->click();
        pass(500ms);
        ASSERT_FALSE(asked().isEmpty());
        EXPECT_EQ(asked().first(), "relay start B3");
        runOn(clock, centre->leave());
    }
}

// A room the person just ended, left or could not open is not offered back while the relay still
// lists them in it: no "still open" row comes and goes, and the chooser below stays where it is.
// A relay that keeps listing them in it after it took the leave shows the row again.
TEST_F(CouchPage, ARoomJustLeftIsNotOfferedBack)
{
    enum class Gone { ended, left, didNotOpen };
    struct Case
    {
        const char *name;
        Gone gone;
        bool relayForgets; // the relay's next snapshots list the party no more
    };
    ready();
    makePage();
    const auto chooserTop = [this] { return page->chips()[0]->mapTo(page.get(), QPoint()).y(); };
    for (const Case &c : { Case { "End it", Gone::ended, true },
                           Case { "Leave", Gone::left, true },
                           Case { "a room that does not open", Gone::didNotOpen, true },
                           Case { "a relay that still lists it", Gone::ended, false } }) {
        SCOPED_TRACE(c.name);
        world["watchParties"] = Json::array();
        nextSnapshot();
        linkFailure.reset();
        if (c.gone == Gone::didNotOpen) {
            linkFailure = QStringLiteral("Could not open the Vezor.");
            page->toggle(QStringLiteral("B1"));
            page->startButton()->click();
            pass(500ms);
            ASSERT_FALSE(centre->room());
            page->toggle(QStringLiteral("B1"));
        } else {
            openRoom();
            nextSnapshot(); // the relay lists the user in it
            ASSERT_TRUE(page->inviteRows().isEmpty());
            runOn(clock, centre->leave(c.gone == Gone::ended));
        }
        ASSERT_EQ(world["watchParties"].size(), 1u);
        testing::settle();
        EXPECT_TRUE(page->inviteRows().isEmpty());
        const int top = chooserTop();
        if (c.relayForgets)
            world["watchParties"] = Json::array();
        for (int snapshot = 1; snapshot <= 3; ++snapshot) {
            SCOPED_TRACE(snapshot);
            nextSnapshot();
            testing::settle();
            if (!c.relayForgets && snapshot >= 2)
                break;
            EXPECT_TRUE(page->inviteRows().isEmpty());
            EXPECT_EQ(chooserTop(), top);
        }
        if (!c.relayForgets) {
            ASSERT_EQ(page->inviteRows().size(), 1);
            EXPECT_EQ(page->inviteRows()[0]->text(), "Your Vezor room is still open");
        }
        centre->clearError();
    }
}

TEST_F(CouchPage, InvitationsAndARoomStillJoinedAreListedWithJoin)
{
    world["watchParties"] = Json::array({ partyJson(kP2, QStringLiteral("B1"), "joined"),
                                          partyJson(kP1, QStringLiteral("Z9"), "invited") });
    ready();
    makePage();
    const QList<CouchInviteRow *> rows = page->inviteRows();
    ASSERT_EQ(rows.size(), 2);
    QStringList texts;
    for (CouchInviteRow *row : rows)
        texts << row->text();
    EXPECT_EQ(
        texts,
        QStringList({ "A friend invited you to the Vezor", "Bea’s Vezor room is still open" }));

    // The room the program left behind: Join enters it as an invitation's Join does.
    rows[1]->joinButton()->click();
    pass(500ms);
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(centre->room()->party().id, kP2);
    EXPECT_TRUE(asked().contains("relay respond " + kP2 + " \"join\""));
    EXPECT_TRUE(page->roomCard());
}

TEST_F(CouchPage, InviteThemWaitsWhileTheChosenOutnumberTheFreeSeats)
{
    addFriends(3);
    ready();
    makePage();
    openRoom(); // with B1
    const QString party = centre->room()->party().id;
    Json members = partyJson(party, kMe, "joined");
    for (const char *id : { "ME", "B1", "B2" })
        members["members"].push_back({ { "id", id } });
    world["watchParties"] = Json::array({ members });
    nextSnapshot();
    for (const char *id : { "B3", "B4", "B5" })
        page->toggle(QString::fromLatin1(id));
    EXPECT_FALSE(page->startButton()->isEnabled()) << "three for two seats";
    page->toggle(QStringLiteral("B5"));
    ASSERT_TRUE(page->startButton()->isEnabled());
    page->startButton()->click();
    pass(300ms);
    EXPECT_EQ(asked(),
              QStringList({ "relay invite " + party + " [\"B3\"]",
                            "relay invite " + party + " [\"B4\"]" }));
    EXPECT_FALSE(centre->error());
}

TEST_F(CouchPage, TheExtensionCardNeedsABridgeAndADesktop)
{
    ready();
    makePage();
    EXPECT_FALSE(page->extensionCard()) << "no bridge";

    BrowserBridge bridge(clock, {});
    centre.reset();
    centre = std::make_unique<WatchCenter>(
        &bridge,
        nullptr,
        [](auto &&...) { return std::unique_ptr<WatchRoom>(); },
        nullptr,
        *state,
        clock);
    makePage();
    ASSERT_TRUE(page->extensionCard());
    EXPECT_EQ(page->pill()->text(), "Not added yet");

    state->setTablet(true);
    makePage();
    EXPECT_FALSE(page->extensionCard()) << "never on a tablet";
}

// An extension from a folder saved before the key came: the page's guide asks to save it again.
TEST_F(CouchPage, TheGuideAsksToSaveTheExtensionAgainWhenAnOldOneCame)
{
    ready();
    BrowserBridge bridge(clock, testing::freePorts(1));
    ASSERT_TRUE(testing::await(bridge.start()));
    centre.reset();
    centre = std::make_unique<WatchCenter>(
        &bridge,
        nullptr,
        [](auto &&...) { return std::unique_ptr<WatchRoom>(); },
        nullptr,
        *state,
        clock);
    makePage();
    page->resize(900, 1900);
    testing::FakeExtension old;
    ASSERT_TRUE(old.open(bridge.port().value_or(0)));
    old.say({ { "t", "tab" } });
    ASSERT_TRUE(testing::waitUntil([&] { return bridge.extension() == ExtensionState::unproved; },
                                   testing::kPatienceMs));
    testing::settle();
    QStringList texts;
    for (const QLabel *label : page->extensionCard()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("The extension in your browser is out of date"))
        << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Waiting for your browser…"));
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(
        page->grab().save(paths::screenshots() + QStringLiteral("/vezor-page-old-extension.png")));
    page.reset();
    centre.reset();
}

// A button that waits looks like it: while a room is open "Start with my camera on" is disabled
// and must not look like the enabled button, nor may "Start watching" while nobody is chosen.
TEST_F(CouchPage, ADisabledButtonLooksDisabled)
{
    testing::Themed themed;
    ready();
    makePage();
    // A button as it shows on the page.
    auto shotOf = [this](QPushButton *button) {
        return page->grab(QRect(button->mapTo(page.get(), QPoint(0, 0)), button->size())).toImage();
    };
    // The darkest grey of a button's right half: its text (the emoji stands at the left).
    auto ink = [&shotOf](QPushButton *button) {
        const QImage shot = shotOf(button);
        int darkest = 255;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x)
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        return darkest;
    };
    struct Case
    {
        const char *name;
        QPushButton *button;
    };
    const Case cases[] = { { "Start watching", page->startButton() },
                           { "Start with my camera on", page->cameraButton() } };
    std::map<std::string, QImage> disabled;
    for (const Case &c : cases) {
        ASSERT_FALSE(c.button->isEnabled()) << c.name;
        disabled[c.name] = shotOf(c.button);
    }
    page->toggle(QStringLiteral("B1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.button->isEnabled());
        const QImage enabled = shotOf(c.button);
        const QImage waiting = disabled[c.name];
        ASSERT_EQ(enabled.size(), waiting.size());
        int differ = 0;
        for (int y = 0; y < enabled.height(); ++y)
            for (int x = 0; x < enabled.width(); ++x)
                differ += std::abs(qGray(enabled.pixel(x, y)) - qGray(waiting.pixel(x, y))) > 24;
        EXPECT_GT(differ, enabled.width() * enabled.height() / 50) << "looks the same disabled";
    }
    // With a room open the camera button waits again, its text paler than when it was enabled.
    const int enabledInk = ink(page->cameraButton());
    openRoom();
    drain();
    ASSERT_FALSE(page->cameraButton()->isEnabled());
    EXPECT_GT(ink(page->cameraButton()), enabledInk + 40);
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(page->grab(QRect(0, 0, 900, 560))
                    .save(paths::screenshots() + QStringLiteral("/vezor-buttons-in-a-room.png")));
}

// The banner's curtains are the page's small ones, at both ends: under each hem's curve the
// banner's night shows, and no tie-back hangs on them.
TEST_F(CouchPage, TheBannerHangsSmallCurtainsWithCurvedHems)
{
    ready();
    makePage();
    auto *lights = page->findChild<FairyLights *>();
    ASSERT_TRUE(lights);
    QWidget *banner = lights->parentWidget();
    const QImage shot = banner->grab().toImage();
    ASSERT_EQ(shot.height(), 150);
    const int w = shot.width();
    const TheatreColors &c = theatreColors();
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
            + std::abs(a.blue() - b.blue())
            < 30;
    };
    // The middle fold's hem rises 8 + 4 sin 1 at its control point, half of it on the curve.
    for (const int x : { 23, w - 23 }) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(shot.pixelColor(x, 147), c.bannerBottom))
            << shot.pixelColor(x, 147).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(x, 75), c.velvetHighlight))
            << shot.pixelColor(x, 75).name().toStdString();
    }
    // Where the big curtain's tie-back would be, the third fold's velvet.
    for (const QPoint spot : { QPoint(42, 93), QPoint(w - 42, 93) })
        EXPECT_GT(shot.pixelColor(spot).red(), 2 * shot.pixelColor(spot).green())
            << shot.pixelColor(spot).name().toStdString();
}

// Left alone, the page's one moving thing is its banner's garland, and the program wakes for it:
// it twinkles, six steps a second, and nothing else on the page repaints meanwhile.
TEST_F(CouchPage, LeftAloneOnlyTheLightsRepaintSixTimesASecond)
{
    const bool wasPaused = motion::MotionBudget::instance().paused();
    motion::MotionBudget::instance().setPaused(
        true); // the chips' characters run on the system clock
    addFriends(1);
    ready();
    makePage();
    auto *lights = page->findChild<FairyLights *>();
    ASSERT_TRUE(lights);
    const auto paintNow = [] {
        drain();
        QApplication::processEvents();
        drain();
    };
    paintNow();
    testing::PaintLog log(*page);
    for (Millis at { 0 }; at < 10s; at += 4ms) {
        paintNow();
        clock.advance(4ms);
    }
    paintNow();
    motion::MotionBudget::instance().setPaused(wasPaused);

    const int twinkles = log.count(lights);
    EXPECT_GT(twinkles, 30) << "the lights twinkle";
    EXPECT_LE(twinkles, 10 * 6 + 1);
    const QRegion garland(QRect(lights->mapTo(page.get(), QPoint(0, 0)), lights->size()));
    EXPECT_TRUE((log.everywhere() - garland).isEmpty());
}

TEST_F(CouchPage, LooksLikeThePage)
{
    testing::Themed themed;
    addFriends(1);
    world["watchParties"] = Json::array({ partyJson(kP1, QStringLiteral("B1"), "invited") });
    ready();
    makePage();
    page->toggle(QStringLiteral("B2"));
    page->resize(900, 1150);
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(page->grab().save(paths::screenshots() + QStringLiteral("/vezor-page.png")));
}

} // namespace
} // namespace df

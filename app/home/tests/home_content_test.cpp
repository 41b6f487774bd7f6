// What the chats section shows without a conversation: the first steps with pasting a friend's
// link, and the hint to pick a friend; and the screenshots of the home screen.
#include "frame/screen_stack.h"
#include "home/chats_view.h"
#include "home/friend_row.h"
#include "home/getting_started.h"
#include "home/sidebar.h"
#include "home_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <df_build/paths.h>

using namespace std::chrono_literals;

namespace {

using df::Json;
using df::testing::Answer;
using df::testing::FakeRequest;
using df::testing::person;

// Reads the content through the section stack on each call instead of keeping pointers, because
// the view can be replaced while a test runs.
class Content : public df::testing::HomeFixture
{
protected:
    df::ChatsView *chats() const
    {
        return qobject_cast<df::ChatsView *>(home->sections()->current());
    }
    // Null when the chats section shows something else, such as the hint or a conversation.
    // chats() itself must not be null here, so the chats section has to be open.
    df::GettingStarted *start() const
    {
        return qobject_cast<df::GettingStarted *>(chats()->current());
    }
    // The message showing now, which then goes.
    QString takeMessage()
    {
        // Read before the clock moves, since advancing by the full duration ends the message. That
        // way the next call cannot see the same one again.
        const QString shown = messages->current();
        clock.advance(df::MessageArea::kDuration);
        return shown;
    }
};

// Follows the three flags as the fake server's world changes: a chosen character sets the first,
// an outgoing request the second. Turning that request into an incoming one clears the second
// again, so the flags follow the current state and do not stay set.
TEST_F(Content, TheFirstStepsShowDoneAsTheCharacterAndAFirstRequestArrive)
{
    // With no friends the chats section shows the first steps; with friends it would show the hint
    // instead and start() would be null.
    world["connections"] = Json::array();
    makeHome();
    ASSERT_TRUE(start());
    EXPECT_EQ(start()->stepsDone(), (std::vector<bool> { false, false, false }))
        << "the fox is the character of someone who chose none";

    world["profile"]["avatar"] = { { "character", "bunny" } };
    // The world is only the server's side. The app learns of the change with the next sync, so
    // each edit is followed by a tick before the check.
    tick();
    EXPECT_EQ(start()->stepsDone(), (std::vector<bool> { true, false, false }));
    world["requests"] = { { { "id", "R1" },
                            { "direction", "outgoing" },
                            { "sender", person(QStringLiteral("E5"), QStringLiteral("Eve")) } } };
    tick();
    EXPECT_EQ(start()->stepsDone(), (std::vector<bool> { true, true, false }));
    world["requests"][0]["direction"] = "incoming";
    tick();
    EXPECT_EQ(start()->stepsDone(), (std::vector<bool> { true, false, false }))
        << "only a request the user sent counts";

    for (QPushButton *b : start()->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Open Studio"))
            b->click();
    EXPECT_EQ(nav.section(), df::Section::studio);
}

TEST_F(Content, PastingAFriendsLinkSendsTheRequestAndSaysHowItWent)
{
    world["connections"] = Json::array();
    // Answers by handle: "nobody" fails with the text that the message should repeat, while other
    // handles succeed and return the world.
    handlers[QStringLiteral("POST v2/friends")] = [this](const FakeRequest &request) {
        if (request.body->value("handle", std::string()) == "nobody")
            return Answer::failure(404, QStringLiteral("Nobody has that Dovel ID."));
        return Answer::json(world);
    };
    makeHome();
    ASSERT_TRUE(start());

    struct Case
    {
        const char *clipboard;
        // When set, exactly one request with this handle must go out; when empty, none may.
        std::optional<const char *> handle; // none: nothing sent
        QString says;
    };
    // The first three hold no usable link: plain text, nothing, and a link to another host. The
    // fourth finds the link inside a sentence and without a scheme, and turns "@Mia.Rose" into
    // "mia.rose". The fifth has spaces around the link and tests the server's refusal.
    const Case cases[] = {
        { "no link in here", std::nullopt, df::GettingStarted::kNoLink },
        { "", std::nullopt, df::GettingStarted::kNoLink },
        { "https://other.example/?add=mia", std::nullopt, df::GettingStarted::kNoLink },
        { "Add me! dovel.example/invite?add=@Mia.Rose see you",
          "mia.rose",
          df::GettingStarted::kSent },
        { "  https://dovel.example/?add=nobody  ",
          "nobody",
          QStringLiteral("Nobody has that Dovel ID.") },
    };
    for (const Case &c : cases) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        // The network's record grows over the cases, so each one compares with the count just
        // before its own paste.
        const size_t before = network.to(QStringLiteral("v2/friends")).size();
        df::testing::run(start()->pasteLink());
        const auto sent = network.to(QStringLiteral("v2/friends"));
        if (c.handle) {
            ASSERT_EQ(sent.size(), before + 1) << c.clipboard;
            EXPECT_EQ(sent.back().body->value("handle", std::string()), *c.handle);
        } else {
            EXPECT_EQ(sent.size(), before) << c.clipboard;
        }
        // Also clears the message, so the next case reads its own result and not this one.
        EXPECT_EQ(takeMessage(), c.says) << c.clipboard;
    }
}

// Deletes the screen while its request is still under way. The paste must run to its end without
// touching the deleted view and without leaving a message shown or queued.
TEST_F(Content, APasteResultAfterTheScreenWentShowsNothing)
{
    world["connections"] = Json::array();
    handlers[QStringLiteral("POST v2/friends")]
        = [this](const FakeRequest &) { return Answer::json(world); };
    makeHome();
    QGuiApplication::clipboard()->setText(QStringLiteral("dovel.example/?add=mia"));
    // Keeps the answer back so that the paste is suspended at a known point; the held count below
    // confirms it got that far.
    holdNext(QStringLiteral("POST v2/friends"));
    auto pasting = df::testing::start(start()->pasteLink());
    df::testing::drain();
    ASSERT_EQ(network.heldCount(), 1);
    delete home;
    // The fixture's destructor deletes home too, so the pointer has to be cleared to avoid a
    // second delete.
    home = nullptr;
    network.releaseOldest(Answer::json(world));
    df::testing::drain();
    EXPECT_TRUE(pasting->done);
    EXPECT_EQ(messages->current(), QString());
    EXPECT_EQ(messages->waiting(), 0);
}

// Leaves the world's default friends in place and selects none, which is what brings up the hint
// in place of the first steps.
TEST_F(Content, WithFriendsAndNoneOpenTheCatAsksToPickOne)
{
    makeHome();
    auto *hint = qobject_cast<df::EmptyHint *>(chats()->current());
    ASSERT_TRUE(hint);
    ASSERT_FALSE(hint->picture().isNull()) << "assets/characters/cat.png is in the bundle";
    EXPECT_EQ(hint->picture().height(), df::EmptyHint::kPictureHeight);
}

// Writes pictures for a person to look at and compares nothing. The steps share one window and
// state, so their order decides what each picture shows.
TEST_F(Content, Screenshots)
{
    df::testing::Themed themed;
    world["connections"] = Json::array();
    // The drawer layout depends on being a tablet as well as on the width, so this has to hold for
    // the 600 pixel pictures.
    state->setTablet(true);
    makeHome();
    shoot(QStringLiteral("home-getting-started"));
    window.resize(600, 800);
    shoot(QStringLiteral("home-getting-started-narrow"));

    Json bea = person(QStringLiteral("B1"), QStringLiteral("Bea"));
    bea["mood"] = "happy";
    bea["online"] = true;
    bea["birthdayToday"] = true;
    bea["avatar"] = { { "character", "bunny" } };
    // A name too long for the row, so the picture shows how it is shortened.
    Json cy = person(QStringLiteral("C2"), QStringLiteral("Cy with a long name that will not fit"));
    cy["mood"] = "plans";
    cy["avatar"] = { { "character", "panda" } };
    Json dee = person(QStringLiteral("D3"), QStringLiteral("Dee"));
    dee["mood"] = "sad";
    world["connections"] = { bea, cy, dee };
    world["chatPreferences"]
        = { { { "kind", "friend" }, { "target", "B1" }, { "partner", true } } };
    world["requests"] = { { { "id", "R1" },
                            { "direction", "incoming" },
                            { "sender", person(QStringLiteral("E5"), QStringLiteral("Eve")) } } };
    tick();
    const df::DeviceSettings settings = device.settings();
    // Switches Cy off, so the pictures show both positions of the always-on switch.
    device.update(settings.copyWith(
        { .visibility = settings.visibility().withAlwaysOn(QStringLiteral("C2"), false) }));
    window.resize(1280, 720);
    shoot(QStringLiteral("home-empty"));
    state->select(QStringLiteral("B1"));
    shoot(QStringLiteral("home-friends"));
    window.resize(600, 800);
    // The drawer belongs to the narrow layout, so the window is resized first and the drawer
    // closed before going wide again.
    home->openDrawer();
    shoot(QStringLiteral("home-drawer-narrow"));
    home->closeDrawer();
    window.resize(1280, 720);
    df::FriendRow *first = home->sidebar()->rows().front();
    QMenu *menu = first->openMenu(first->mapToGlobal(QPoint(40, 30)));
    // Lets the menu be laid out and painted before it is saved.
    QCoreApplication::processEvents();
    df::testing::saveShot(*menu, QStringLiteral("home-friend-menu"));
    menu->close();
}

} // namespace

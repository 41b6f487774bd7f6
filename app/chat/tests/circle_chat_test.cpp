// A circle's chat over a central state on the fake network: the header with who is in it and the
// owner's menu, the messages with who sent them, sending a gesture with words or without, the
// error and notice lines, and leaving only after a yes.
#include "chat/chat_widgets.h"
#include "chat/circle_chat.h"
#include "chat/conversation_view.h"
#include "chat/tile_grid.h"
#include "friends/circle_editor.h"
#include "friends/tests/friends_fixture.h"
#include "settings/tests/view_probes.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using df::Json;
using df::testing::Answer;
using df::testing::circleJson;
using df::testing::circleMoment;
using df::testing::FakeRequest;
using df::testing::person;

// Drives a circle's chat through its widgets and checks both what it shows and what it sends to
// the fake network. The fixture puts one circle and a mixed list of messages into the world. Each
// test then signs in, selects the circle and opens the chat on it. From there a test changes the
// world and runs a sync, or clicks and lets the pending work finish, before it looks at the
// labels, bubbles, strips and recorded requests. The world has to be set before the sync that is
// meant to bring it.
class CircleChatTest : public df::testing::FriendsFixture
{
protected:
    CircleChatTest()
    {
        // Zed (Z9) is in the circle but known to nobody here.
        world["circles"] = { circleJson("K1", "Tea", { "ME", "B1", "Z9" }, true) };
        // The list is out of order and mixed on purpose. "k1" and "me" test that letter case is
        // ignored, M4 and M3 share the date 300, M4 has no text, and X1 belongs to another circle
        // and must not show.
        world["groupMoments"] = { circleMoment("M2", "k1", "B1", 200, "Hi all"),
                                  circleMoment("M1", "K1", "me", 100, "Morning"),
                                  circleMoment("M4", "K1", "Z9", 300, nullptr),
                                  circleMoment("M3", "K1", "Z9", 300, "Same time"),
                                  circleMoment("X1", "K2", "B1", 50, "Elsewhere") };
        handlers[QStringLiteral("POST v2/circle-moments")]
            = [](const FakeRequest &) { return Answer::json(Json::object()); };
    }

    // The circle must be selected after signing in and before the chat is built, because the chat
    // is constructed from the selected circle.
    df::CircleChat *makeChat(QSize size = { 720, 640 })
    {
        startReady();
        state->selectCircle(QStringLiteral("K1"));
        auto *chat = new df::CircleChat(*state, *state->selectedCircle());
        showAlone(chat, size);
        return chat;
    }

    // Turns each bubble into one line, such as "→ You: Morning": the arrow points right for the
    // user's own. In a circle the line above the text holds the sender's name, so sparkLine is
    // read for it here.
    static QStringList bubbles(df::CircleChat *chat)
    {
        QStringList shown;
        for (df::Bubble *bubble : chat->conversation()->bubbles()) {
            const df::BubbleContent &c = bubble->content();
            shown << (c.own ? QStringLiteral("→ ") : QStringLiteral("← ")) + c.sparkLine
                    + QStringLiteral(": ") + c.text;
        }
        return shown;
    }

    std::vector<FakeRequest> sends() const
    {
        return network.to(QStringLiteral("v2/circle-moments"), "POST");
    }

    // Finds a chip by its visible title, or gives null when there is none.
    df::Tile *chip(df::CircleChat *chat, const char *title)
    {
        for (df::Tile *tile : chat->chips()->tiles())
            if (tile->spec().label == QString::fromUtf8(title))
                return tile;
        return nullptr;
    }
};

TEST_F(CircleChatTest, TheHeaderNamesTheOtherMembersAndOnlyTheOwnerMayEdit)
{
    struct Case
    {
        const char *what;
        Json circle;
        const char *members;
        bool editable;
    };
    // The user is left out of the names even when the circle spells the id "me". A member nobody
    // here knows, Z9, is called "someone", and a circle with no one else gets its own sentence.
    const Case cases[] = {
        { "owner", circleJson("K1", "Tea", { "ME", "B1", "Z9" }, true), "With Bea, someone", true },
        { "member", circleJson("K1", "Tea", { "B1", "me", "C2" }, false), "With Bea, Cy", false },
        { "alone", circleJson("K1", "Tea", { "ME" }, true), "Just you so far", true },
    };
    df::CircleChat *chat = makeChat();
    for (const Case &c : cases) {
        world["circles"] = { c.circle };
        tick();
        // The sync renews the circle in the state, and the test then hands it to the chat itself.
        // Every case keeps the id K1, so the selection still finds a circle.
        chat->setCircle(*state->selectedCircle());
        EXPECT_EQ(chat->nameLabel()->text(), QStringLiteral("Tea")) << c.what;
        EXPECT_EQ(chat->membersLabel()->text(), QString::fromUtf8(c.members)) << c.what;
        EXPECT_EQ(chat->editAction()->isVisible(), c.editable) << c.what;
        EXPECT_TRUE(chat->exitAction()->isVisible()) << c.what;
    }
}

TEST_F(CircleChatTest, MessagesShowInDateOrderWithWhoSentThemOwnOnTheRight)
{
    df::CircleChat *chat = makeChat();
    // Dates 100, 200, 300, 300 set the order. M3 comes before M4 by id although the world lists M4
    // first, and the message without text still gets a bubble.
    EXPECT_EQ(bubbles(chat),
              (QStringList { "→ You: Morning",
                             "← Bea: Hi all",
                             "← Someone: Same time", // equal dates: by id
                             "← Someone: " }));
    const QList<df::Bubble *> shown = chat->conversation()->bubbles();
    // The user's own bubble sits at the right edge, the others at the left.
    const int rightOfOwn = shown[0]->mapTo(chat, QPoint(shown[0]->width(), 0)).x();
    const int leftOfBea = shown[1]->mapTo(chat, QPoint()).x();
    EXPECT_GT(rightOfOwn, chat->width() / 2);
    EXPECT_LT(leftOfBea, chat->width() / 2);

    // An empty list must take away the bubbles already shown and bring up the greeting in their
    // place.
    world["groupMoments"] = Json::array();
    tick();
    EXPECT_TRUE(chat->conversation()->bubbles().isEmpty());
    const auto *empty = chat->conversation()->findChild<QLabel *>();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing here yet. Say hello to everyone."));
}

TEST_F(CircleChatTest, AChipSendsTheWordsOrElseTheGesturesMessageAndClearsTheField)
{
    df::CircleChat *chat = makeChat();
    QStringList titles;
    for (df::Tile *tile : chat->chips()->tiles())
        titles << tile->spec().label;
    EXPECT_EQ(titles, (QStringList { "Wave", "Hug", "Cookie" })) << "no partner-only gesture";

    struct Case
    {
        const char *chip;
        QString words;
        const char *text;
    };
    // Words are trimmed before sending, so "  Tea at five?  " goes out as "Tea at five?". An empty
    // field and one with only spaces both count as no words, and then the gesture's own message is
    // sent.
    const Case cases[] = {
        { "Hug", QStringLiteral("  Tea at five?  "), "Tea at five?" },
        { "Wave", QString(), "Hello there!" },
        { "Cookie", QStringLiteral("   "), "A cookie for you" },
    };
    for (const Case &c : cases) {
        chat->wordsField()->setText(c.words);
        ASSERT_TRUE(chip(chat, c.chip));
        QTest::mouseClick(chip(chat, c.chip), Qt::LeftButton);
        df::testing::drain();
        // This must hold before the next line, as back() on an empty list is undefined.
        ASSERT_FALSE(sends().empty()) << c.chip;
        const Json body = *sends().back().body;
        EXPECT_EQ(body["circle"], "K1");
        // In the test catalogue a gesture's id is its title in lower case, so "Hug" must arrive as
        // "hug".
        EXPECT_EQ(body["gesture"], QString::fromUtf8(c.chip).toLower().toStdString());
        EXPECT_EQ(body["text"], c.text);
        EXPECT_TRUE(chat->wordsField()->text().isEmpty()) << c.chip;
        EXPECT_EQ(chat->noticeStrip()->text(), QStringLiteral("Sent to Tea."));
        EXPECT_TRUE(chat->noticeStrip()->isVisibleTo(chat));
    }
    // One click makes one request: three cases, three sends.
    EXPECT_EQ(sends().size(), 3u);

    // The next sync brings the message back; its bubble shows the gesture's message.
    world["groupMoments"] = {
        circleMoment("M9", "K1", "ME", 400, "Hello there!"),
    };
    tick();
    EXPECT_EQ(bubbles(chat), (QStringList { "→ You: Hello there!" }));
}

TEST_F(CircleChatTest, WhileASendIsUnderWayTheChipsWaitAndAFailureKeepsTheWords)
{
    df::CircleChat *chat = makeChat();
    chat->wordsField()->setText(QStringLiteral("See you"));
    // The answer is held back, so the send stays under way while the chips are looked at. The
    // request itself is recorded at once, which is why the count below is already 1.
    holdNext(QStringLiteral("POST v2/circle-moments"));
    QTest::mouseClick(chip(chat, "Wave"), Qt::LeftButton);
    df::testing::drain();
    for (df::Tile *tile : chat->chips()->tiles())
        EXPECT_FALSE(tile->isEnabled()) << tile->spec().label.toStdString();
    QTest::mouseClick(chip(chat, "Hug"), Qt::LeftButton);
    df::testing::drain();
    EXPECT_EQ(sends().size(), 1u) << "a disabled chip sends nothing";

    // The refusal ends the send. The chips must come back, the server's own message goes to the
    // error strip, and the words stay in the field for another try.
    network.releaseOldest(Answer::failure(403, QStringLiteral("You are not in this circle.")));
    df::testing::drain();
    for (df::Tile *tile : chat->chips()->tiles())
        EXPECT_TRUE(tile->isEnabled()) << tile->spec().label.toStdString();
    EXPECT_EQ(chat->wordsField()->text(), QStringLiteral("See you"));
    EXPECT_EQ(chat->errorStrip()->text(), QStringLiteral("You are not in this circle."));
    EXPECT_TRUE(chat->errorStrip()->isVisibleTo(chat));
    EXPECT_FALSE(chat->noticeStrip()->isVisibleTo(chat));
}

TEST_F(CircleChatTest, TheWordsFieldHoldsAHundredAndTwentyCharacters)
{
    df::CircleChat *chat = makeChat();
    EXPECT_EQ(chat->wordsField()->placeholderText(),
              QStringLiteral("Add your own words (optional)"));
    chat->wordsField()->setFocus();
    QTest::keyClicks(chat->wordsField(), QString(118, u'a'));
    chat->wordsField()->insert(QStringLiteral("🙂🙂🙂🙂")); // pasted
    // The limit counts whole characters, not UTF-16 units. 118 letters and two emoji make 120
    // characters but 122 units, so a limit of 120 units would have kept only one emoji. The other
    // two pasted ones are cut off.
    EXPECT_EQ(chat->wordsField()->text(), QString(118, u'a') + QStringLiteral("🙂🙂"));
}

TEST_F(CircleChatTest, ExitAsksFirstAndOnlyTheExitButtonLeaves)
{
    // The server's answer to leaving is the world without the circle, which is how the state
    // learns that it is gone.
    handlers[QStringLiteral("DELETE v2/circles/K1")] = [this](const FakeRequest &) {
        world["circles"] = Json::array();
        return Answer::json(world);
    };
    df::CircleChat *chat = makeChat();
    // The number of deletes is the total so far, not the number for this case alone.
    struct Case
    {
        const char *what;
        std::function<void(df::AlertDialog *)> answer;
        size_t deletes;
    };
    const auto press = [](const char *label) {
        return [label](df::AlertDialog *dialog) {
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == QString::fromUtf8(label))
                    button->click();
        };
    };
    // The case that leaves has to come last: it removes the circle the others need, and it raises
    // the total from 0 to 1.
    const Case cases[] = {
        { "stay", press("Stay"), 0 },
        { "closed", [](df::AlertDialog *dialog) { dialog->close(); }, 0 },
        { "escape", [](df::AlertDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, 0 },
        { "exit", press("Exit circle"), 1 },
    };
    for (const Case &c : cases) {
        // The call is started but cannot finish until the dialog is answered. Events are processed
        // so that the dialog is there to be found.
        auto asked = df::testing::start(chat->exitCircle());
        QCoreApplication::processEvents();
        auto *dialog = chat->findChild<df::AlertDialog *>();
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Exit this circle?"));
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Your friends can keep chatting. If you created "
                                                  "it, another member becomes the owner.")));
        QStringList buttons;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            buttons << button->text();
        EXPECT_EQ(buttons, (QStringList { "Stay", "Exit circle" }));
        c.answer(dialog);
        df::testing::drain();
        EXPECT_TRUE(asked->done) << c.what;
        // The answered dialog must be gone before the next round, or findChild could return the
        // old one.
        deleteLeftovers();
        EXPECT_EQ(network.to(QStringLiteral("v2/circles/K1"), "DELETE").size(), c.deletes)
            << c.what;
    }
    EXPECT_FALSE(state->selectedCircle()) << "gone, and no longer selected";
}

TEST_F(CircleChatTest, EditCircleOpensTheEditorOnThisCircle)
{
    df::CircleChat *chat = makeChat();
    chat->editAction()->trigger();
    QCoreApplication::processEvents();
    auto *editor = chat->findChild<df::CircleEditor *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit circle"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Tea"));
    // The editor starts from the circle's full member list, including the user and the unknown Z9,
    // so neither is lost by opening it.
    EXPECT_EQ(editor->chosen(), (QStringList { "ME", "B1", "Z9" }));
    editor->cancelButton()->click();
    df::testing::drain();
    // Cancelling must send no change to the server.
    EXPECT_TRUE(network.to(QStringLiteral("v2/circles"), "PUT").empty());
}

TEST_F(CircleChatTest, Screenshots)
{
    df::testing::Themed themed;
    // Added before the chat opens, so the first sync already brings this long message, which shows
    // how a bubble wraps at both widths.
    world["groupMoments"].push_back(circleMoment(
        "M5",
        "K1",
        "B1",
        500,
        "Shall we meet at the café by the river on Saturday? I will bring the biscuits."));
    df::CircleChat *chat = makeChat({ 900, 640 });
    chat->wordsField()->setText(QStringLiteral("See you there"));
    df::testing::shoot(window, QStringLiteral("circles-chat-wide"), { 900, 640 });
    df::testing::shoot(window, QStringLiteral("circles-chat-narrow"), { 420, 640 });
}

} // namespace

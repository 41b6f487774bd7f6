// The mini chat beside a friend on the desktop, over a central state on the fake network: which
// moments it shows and where, what Enter and the chips send, reminder commands, the error line,
// the chips while a send runs, and outside text shown as it is.

#include "companion/mini_chat.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "state/tests/fake_state.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <df_core/text.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::run;

// open() looks this id up in the state and dereferences the result, so a test that replaces the
// world's connections has to keep a person with this id.
const QString kFriend = QStringLiteral("B1");

// Tests fill `world` first and then call open(), which signs in and builds the chat on what it
// finds. A later change to `world` reaches the chat only through another answer, such as the next
// sync or the reply to a send.
class MiniChatTest : public testing::FakeState
{
protected:
    MiniChatTest() { answerWithWorld(QStringLiteral("POST v2/moments")); }

    // Signed in, and the chat with Bea open in a window.
    MiniChat &open()
    {
        // Has to come first: the reminder center and the chat both take the state by reference,
        // and the friend can be looked up only once the world is loaded.
        startReady();
        reminders = std::make_unique<ReminderCenter>(prefs, *state);
        reminders->start();
        // The chat gets the window as its parent and is not deleted here. `window` is declared
        // after `reminders`, so it is destroyed before them, and the chat never outlives the
        // reminder center it points to.
        chat = new MiniChat(
            *state,
            *state->personById(kFriend),
            reminders.get(),
            [this] { ++closed; },
            [this] { ++opened; },
            &window);
        window.resize(400, 480);
        // isVisible() is true only when the ancestors are shown too, so checks on the empty line
        // and the error line depend on this. The events processed next let layout, scrolling and
        // focus settle.
        window.show();
        QCoreApplication::processEvents();
        return *chat;
    }

    // setText() replaces whatever stood in the input, so type(QString()) clears it.
    void type(const QString &text) { chat->input()->setText(text); }

    // Returned by value: a caller that needs a body after the statement has to copy it, not keep a
    // reference into the temporary.
    std::vector<testing::FakeRequest> sends() const
    {
        return network.to(QStringLiteral("v2/moments"), "POST");
    }

    // Declared before `prefs`, whose file lies in this folder, so the folder is removed after the
    // preferences are gone.
    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    std::unique_ptr<ReminderCenter> reminders;
    QWidget window;
    MiniChat *chat = nullptr;
    // Counted, not flagged, so that a callback run twice for one click would show.
    int closed = 0;
    int opened = 0;
};

TEST_F(MiniChatTest, ShowsTheNewestFortyOfALongTalkNewestAtTheBottom)
{
    for (int i = 0; i < 55; ++i) {
        // Even numbers are the user's own, so the last moment, 54, is the user's and 53 is the
        // friend's.
        const bool mine = i % 2 == 0;
        world["moments"].push_back(testing::moment(QStringLiteral("M%1").arg(i),
                                                   mine ? testing::kMe : kFriend,
                                                   mine ? kFriend : testing::kMe,
                                                   1000 + i,
                                                   QString(),
                                                   QStringLiteral("line %1").arg(i)));
    }
    open();
    const auto shown = chat->shownMoments();
    ASSERT_EQ(shown.size(), 40);
    EXPECT_EQ(shown.front().first, QStringLiteral("line 15"));
    EXPECT_EQ(shown.back().first, QStringLiteral("line 54"));
    EXPECT_TRUE(shown.back().second) << "an even moment is the user's own";
    EXPECT_FALSE(shown[shown.size() - 2].second);
    EXPECT_FALSE(chat->emptyLine()->isVisible());
    const QScrollBar *bar = chat->messages()->verticalScrollBar();
    // Makes the next check mean something: were everything to fit, value and maximum would both be
    // 0 and equal without any scrolling.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest moment is in view";
}

TEST_F(MiniChatTest, AnEmptyTalkInvitesAGreetingAndTheInputHasTheFocus)
{
    open();
    EXPECT_TRUE(chat->shownMoments().isEmpty());
    EXPECT_TRUE(chat->emptyLine()->isVisible());
    EXPECT_EQ(chat->emptyLine()->text(), QStringLiteral("Say hello with a greeting below."));
    EXPECT_EQ(chat->input()->placeholderText(),
              QStringLiteral("Your words, or /reminder in 10 min …"));
    // focusWidget() is null while no window of the app is active, so this also needs the window
    // shown in open().
    EXPECT_EQ(QApplication::focusWidget(), chat->input());
}

TEST_F(MiniChatTest, EnterSendsTheWordsWithAWaveAndClearsTheInput)
{
    open();
    // Two spaces before and one after: the body must hold the words without them.
    type(QStringLiteral("  hello from the edge "));
    run(chat->submit());
    ASSERT_EQ(sends().size(), 1u);
    const Json body = *sends().back().body;
    EXPECT_EQ(body["gesture"], "wave");
    EXPECT_EQ(body["text"], "hello from the edge");
    EXPECT_TRUE(chat->input()->text().isEmpty());
}

TEST_F(MiniChatTest, EnterOnAReminderCommandSetsItAndSendsNothing)
{
    open();
    type(QStringLiteral("/reminder in 10 min stretch"));
    run(chat->submit());
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(chat->input()->text().isEmpty());
    ASSERT_EQ(reminders->mine().size(), 1);
    // The words after the time become the reminder's text, with the first letter raised: "stretch"
    // is kept as "Stretch".
    EXPECT_EQ(reminders->mine().front().text, QStringLiteral("Stretch"));
    EXPECT_TRUE(reminders->notice().has_value());
}

TEST_F(MiniChatTest, EnterWithOnlySpacesSendsNothingButAChipSendsItsOwnMessage)
{
    open();
    type(QStringLiteral("    "));
    run(chat->submit());
    EXPECT_TRUE(sends().empty());
    // Nothing was sent, so the input is left exactly as typed, spaces included.
    EXPECT_EQ(chat->input()->text(), QStringLiteral("    "));

    // The input is emptied so that the chip falls back to its gesture's own message; in the next
    // test a chip is clicked with words standing in the input.
    type(QString());
    ASSERT_FALSE(chat->chips().isEmpty());
    chat->chips()[1]->click(); // "Hug"
    drain();
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(sends().back().body->at("gesture"), "hug");
    EXPECT_EQ(sends().back().body->at("text"), "Sending you a hug");
}

TEST_F(MiniChatTest, EveryChipWaitsWhileASendRuns)
{
    open();
    // Held before the click, so the answer cannot arrive until releaseOldest() and the state in
    // between can be checked.
    holdNext(QStringLiteral("POST v2/moments"));
    type(QStringLiteral("cookie time"));
    chat->chips()[2]->click();
    drain();
    ASSERT_EQ(network.heldCount(), 1);
    for (QPushButton *chip : chat->chips())
        EXPECT_FALSE(chip->isEnabled()) << chip->text().toStdString();
    // The words stay until the answer is in; clearing them at the click would lose them if the
    // send failed.
    EXPECT_EQ(chat->input()->text(), QStringLiteral("cookie time"));

    network.releaseOldest(testing::Answer::json(world));
    drain();
    for (QPushButton *chip : chat->chips())
        EXPECT_TRUE(chip->isEnabled());
    EXPECT_TRUE(chat->input()->text().isEmpty());
}

TEST_F(MiniChatTest, AFailedSendKeepsTheWordsAndShowsWhy)
{
    open();
    // Replaces the answer set in the fixture's constructor, for this test alone, as each test gets
    // a fixture of its own.
    handlers[QStringLiteral("POST v2/moments")] = [](const testing::FakeRequest &) {
        return testing::Answer::failure(503, QStringLiteral("The relay is resting."));
    };
    type(QStringLiteral("still here"));
    run(chat->submit());
    EXPECT_EQ(chat->input()->text(), QStringLiteral("still here"));
    EXPECT_TRUE(chat->errorLine()->isVisible());
    EXPECT_EQ(chat->errorLine()->text(), state->error());
    // Without this, an empty line and an empty error would also count as equal.
    EXPECT_FALSE(state->error().isEmpty());
}

TEST_F(MiniChatTest, APartnerSeesTheirOwnGesturesFirstAmongEightChips)
{
    // Set before open(), since the chips are expected in this order as soon as the chat stands.
    // "B1" has to match kFriend.
    world["chatPreferences"]
        = { { { "kind", "friend" }, { "target", "B1" }, { "partner", true } } };
    open();
    QStringList chips;
    for (QPushButton *chip : chat->chips())
        chips << chip->text();
    // The whole list is compared, so both order and number count: Kiss leads and the three others
    // follow. Tests that pick a chip by index rely on the order without a partner, where Hug is at
    // 1.
    EXPECT_EQ(chips,
              QStringList({ QStringLiteral("Kiss"),
                            QStringLiteral("Wave"),
                            QStringLiteral("Hug"),
                            QStringLiteral("Cookie") }));
}

TEST_F(MiniChatTest, OutsideTextShowsAsItIs)
{
    world["connections"] = { testing::person(kFriend, QStringLiteral("Tom & Jerry")) };
    world["moments"].push_back(testing::moment(
        QStringLiteral("M1"), kFriend, testing::kMe, 1000, QString(), QStringLiteral("<b>x</b>")));
    open();
    EXPECT_EQ(chat->title()->text(), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(chat->title()->textFormat(), Qt::PlainText);
    const auto labels = chat->messages()->widget()->findChildren<QLabel *>();
    // The bubble must be the only label in the message area; a second one, say for a name or a
    // time, would break the count here and in the bubble test below.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
}

// Each moment's bubble is laid out when it first shows and kept while the moment stays: a new
// moment adds its own bubble, and the friend's emoji in the others are not laid out again.
TEST_F(MiniChatTest, KeepsTheBubblesOfMomentsThatStay)
{
    QString flags;
    for (int i = 0; i < 120; ++i)
        flags += QString::fromUtf8(i % 2 ? "🇫🇷" : "👍🏽");
    for (int i = 0; i < 3; ++i)
        world["moments"].push_back(testing::moment(
            QStringLiteral("M%1").arg(i), kFriend, testing::kMe, 1000 + i, QString(), flags));
    open();
    // A QPointer turns null when its label is deleted, which a plain pointer could not tell.
    const auto bubbles = [this] {
        QList<QPointer<QLabel>> shown;
        for (QLabel *label : chat->messages()->widget()->findChildren<QLabel *>())
            shown << label;
        return shown;
    };
    const QList<QPointer<QLabel>> before = bubbles();
    ASSERT_EQ(before.size(), 3);

    world["moments"].push_back(testing::moment(
        QStringLiteral("M3"), kFriend, testing::kMe, 1003, QString(), QStringLiteral("and you?")));
    // Makes the next sync due, which fetches the world with the added moment.
    clock.advance(AppState::kSyncPause);
    drain();
    // Labels given to deleteLater() live until this event is delivered, and draining need not
    // deliver it. Sent by hand, it makes a rebuilt bubble show up as a null pointer below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(chat->shownMoments().size(), 4);
    for (const QPointer<QLabel> &bubble : before)
        EXPECT_FALSE(bubble.isNull()) << "a kept moment keeps its bubble";
    const QList<QPointer<QLabel>> after = bubbles();
    ASSERT_EQ(after.size(), 4);
    // findChildren() follows the order of the children, so the new bubble has to be added after
    // the kept ones.
    EXPECT_EQ(after.back()->text(), QStringLiteral("and you?"));
}

TEST_F(MiniChatTest, AGestureTitleWithAnAmpersandKeepsIt)
{
    // Replaced before open(), because the chat keeps a reference to the state it is built on. Two
    // gestures in the catalogue give two chips.
    state = makeState(Catalogue::fromJson(R"({"gestures": [
        {"id": "wave", "title": "Wave", "message": "Hi"},
        {"id": "tea", "title": "Tea & cake", "message": "A break?"}], "sparks": []})"));
    open();
    ASSERT_EQ(chat->chips().size(), 2);
    // A button reads one "&" as a shortcut mark; doubled, it shows one.
    EXPECT_EQ(chat->chips()[1]->text(), QStringLiteral("Tea && cake"));
}

TEST_F(MiniChatTest, TheInputHoldsAHundredAndTwentyCharactersAsPeopleCountThem)
{
    open();
    QString thumbs;
    // One thumb is two code points and four UTF-16 units. A plain QLineEdit length limit of 120
    // counts units and would keep 30 thumbs; counted as graphemes, 120 of the 130 stay, which is
    // 480 units.
    for (int i = 0; i < 130; ++i)
        thumbs += QStringLiteral("👍🏽");
    chat->input()->insert(thumbs);
    EXPECT_EQ(graphemeCount(chat->input()->text()), 120);
}

TEST_F(MiniChatTest, TheHeaderButtonsCloseOrOpenTheApp)
{
    open();
    EXPECT_EQ(chat->openButton()->toolTip(), QStringLiteral("Open in the app"));
    EXPECT_EQ(chat->closeButton()->toolTip(), QStringLiteral("Close"));
    chat->openButton()->click();
    chat->closeButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace df

// The add-friend panel against a real df-standin, judged by the stand-in's request log: what a
// search, an add and a change of the Dovel ID send, and the relay's answers the panel shows.
#include "friends/add_friend.h"
#include "friends/tests/friends_standin.h"
#include "widgets/confirm_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <df_motion/kit/frame_clock.h>

using namespace std::chrono_literals;

namespace {

using df::AddFriendPanel;
using df::Json;
using df::testing::StandinUser;

class AddOnStandin : public df::testing::FriendsOnStandin
{
protected:
    // The base set-up goes first because the panel is built on its state. The final wait makes
    // sure the own handle has arrived, and its ASSERT keeps a test body from running without it.
    void SetUp() override
    {
        FriendsOnStandin::SetUp();
        window.resize(440, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new AddFriendPanel(state, clock, frames, &window);
        layout->addWidget(panel);
        ASSERT_TRUE(waitFor([this] { return state.handle().has_value(); }));
        EXPECT_EQ(*state.handle(), QStringLiteral("ann"));
    }

    // Replaces the whole text at once, steps the clock by `thenWait`, then lets the traffic
    // settle. A wait shorter than kSearchPause leaves the search pending, so a second call can
    // overtake it.
    void type(const QString &text, std::chrono::milliseconds thenWait)
    {
        panel->searchField()->setText(text);
        clock.advance(thenWait);
        idle();
    }

    // Reads the handles from the rows' subtitles, "@" included and in the order shown, so
    // comparisons also check the order.
    QStringList handlesShown() const
    {
        QStringList handles;
        for (const auto &row : panel->shownResults())
            handles << row.subtitle;
        return handles;
    }

    // The shown label that says `text`; null when none does.
    QLabel *labelSaying(const QWidget *in, const QString &text) const
    {
        // isVisibleTo() asks whether the label would show once its window does, so this also works
        // in tests that never show the window.
        for (QLabel *label : in->findChildren<QLabel *>())
            if (label->text() == text && label->isVisibleTo(in->window()))
                return label;
        return nullptr;
    }

    static QColor textColour(QLabel *label)
    {
        // The palette may not have taken on the label's style until it is polished, and these
        // labels may never have been shown.
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    }

    // Declared before the window so that it is destroyed after it: the panel is a child of the
    // window and was given this clock.
    df::kit::FrameClock frames { clock };
    QWidget window;
    AddFriendPanel *panel = nullptr;
};

TEST_F(AddOnStandin, FastTypingSearchesOnceForWhatTheFieldHoldsAndALateAnswerIsDropped)
{
    // Both handles match "abc" but only Abby's matches "abcd", so a row for Abe gives away an
    // answer to the wrong search.
    someone(QStringLiteral("abcde@example.com"), QStringLiteral("Abby"));
    someone(QStringLiteral("abcxy@example.com"), QStringLiteral("Abe"));
    standin.clearRequests();

    // "abc", then "abcd" within the pause: one search, for "abcd".
    type(QStringLiteral("abc"), 100ms);
    // The pause counts from the last change. The 100 ms spent on "abc" do not bring the search
    // forward, and "abc" itself is never sent.
    type(QStringLiteral("abcd"), AddFriendPanel::kSearchPause);
    EXPECT_EQ(relayCalls(), QStringList({ "GET v2/people?q=abcd" }));
    EXPECT_EQ(handlesShown(), QStringList({ "@abcde" }));

    // "abc" searched, and answered late, after "abcd" was searched and answered.
    standin.addFault({ { "path", "/functions/v1/relay/v2/people?q=abc" }, { "delayMs", 1500 } });
    // The fault names the query as well as the path, so only the search for "abc" is held back
    // 1500 ms and the one for "abcd" can overtake it.
    standin.clearRequests();
    // Done without type() because isSearching() has to be read while the answer is still out,
    // before idle() is called.
    panel->searchField()->setText(QStringLiteral("abc"));
    clock.advance(AddFriendPanel::kSearchPause);
    EXPECT_TRUE(panel->isSearching());
    type(QStringLiteral("abcd"), AddFriendPanel::kSearchPause);
    // The second search does not wait for the first. Both are in the log, so the rows checked next
    // show that the older answer was dropped, not that it was never asked for.
    EXPECT_EQ(relayCalls(), QStringList({ "GET v2/people?q=abc", "GET v2/people?q=abcd" }));
    EXPECT_EQ(handlesShown(), QStringList({ "@abcde" })) << "not Abe of the answer for \"abc\"";
    EXPECT_FALSE(panel->isSearching());
}

TEST_F(AddOnStandin, TwoLettersAfterAnAtSendNothing)
{
    someone(QStringLiteral("abcde@example.com"), QStringLiteral("Abby"));
    standin.clearRequests();
    // The text is three characters long, but the "@" does not count towards the three letters a
    // search needs.
    type(QStringLiteral("@ab"), AddFriendPanel::kSearchPause);
    EXPECT_EQ(relayCalls(), QStringList());
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("Type at least 3 letters of their ID.")));
}

TEST_F(AddOnStandin, AnAllDigitIdIsAskedAsAnIdAndEnterWhileBusySendsNothing)
{
    const StandinUser cal = someone(QStringLiteral("cal@example.com"), QStringLiteral("Cal"));
    // Cal gives himself an ID of digits only, straight at the relay, because the one he registered
    // with comes from his e-mail address.
    const auto [status, body]
        = standin.relay("PUT", QStringLiteral("v2/handle"), cal, { { "handle", "2024" } });
    ASSERT_EQ(status, 200) << body.toStdString();
    type(QStringLiteral("202"), AddFriendPanel::kSearchPause);
    ASSERT_EQ(handlesShown(), QStringList({ "@2024" }));
    standin.clearRequests();

    // The add is held at the relay for a while: the state is busy meanwhile.
    standin.addFault({ { "path", "/functions/v1/relay/v2/friends" }, { "delayMs", 1500 } });
    // The click makes the state busy before it returns, so no waiting is needed before the next
    // check.
    panel->shownResults().front().add->click();
    ASSERT_TRUE(state.busy());
    panel->otherField()->setText(QStringLiteral("abcde@example.com"));
    QTest::keyClick(panel->otherField(), Qt::Key_Return);
    idle();
    EXPECT_EQ(relayCalls(), QStringList({ "POST v2/friends" }));
    // The handle must travel as the string "2024". Json tells it apart from the number 2024, so a
    // conversion on the way would fail here.
    EXPECT_EQ(lastBody(QStringLiteral("v2/friends")),
              Json({ { "handle", "2024" }, { "partner", false } }));
    // The refused Enter leaves the text to be sent later and puts up no message, while the add
    // that was already running still ends as "Sent ✓".
    EXPECT_EQ(panel->otherField()->text(), QStringLiteral("abcde@example.com"));
    EXPECT_EQ(panel->message(), std::nullopt);
    ASSERT_EQ(panel->shownResults().size(), 1);
    EXPECT_EQ(panel->shownResults().front().end, QStringLiteral("Sent ✓"));

    // Asks as Cal, so the request is confirmed from the receiver's side and not only by what the
    // panel shows.
    const auto [calStatus, calWorld] = standin.relay("GET", QStringLiteral("v2/sync"), cal);
    ASSERT_EQ(calStatus, 200);
    const Json requests = Json::parse(calWorld.toStdString()).at("requests");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().at("direction"), "incoming");
}

TEST_F(AddOnStandin, TheSecondFieldShowsTheRelaysAnswerInRedAndKeepsTheText)
{
    someone(QStringLiteral("bob@example.com"), QStringLiteral("Bob"), true);
    resync();
    struct Case
    {
        const char *typed;
        const char *shown;
    };
    // The cases run through the forms the field takes: e-mail address, invite code, "@" handle and
    // link. "Ann" in the link is still the user's own "ann", so case does not matter.
    const Case cases[] = {
        { "nobody@example.com", "No one with that e-mail address uses Dovel Fennet yet." },
        { "ZZ99-ZZ99", "No one has that invite code." },
        { "@ann", "That is you. Add a friend instead." },
        { "https://dovel.example/?add=Ann", "That is you. Add a friend instead." },
        { "@bob", "You are already friends." },
    };
    const QColor red = df::ThemeColors {}.rose;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        panel->otherField()->setText(QString::fromUtf8(c.typed));
        panel->otherAdd()->click();
        idle();
        EXPECT_EQ(panel->message(), QString::fromUtf8(c.shown));
        QLabel *line = labelSaying(panel, QString::fromUtf8(c.shown));
        // labelSaying() gives null when the message is not on show, and textColour() would
        // dereference it.
        ASSERT_TRUE(line);
        EXPECT_EQ(textColour(line), red);
        EXPECT_EQ(panel->otherField()->text(), QString::fromUtf8(c.typed));
    }
}

TEST_F(AddOnStandin, TheHandleDialogShowsTheRelaysAnswerAndSavesTheIdAsTheRelayKeepsIt)
{
    df::testing::Themed themed;
    someone(QStringLiteral("bob@example.com"), QStringLiteral("Bob"));
    window.show();
    df::testing::buttonNamed(panel, QStringLiteral("Change"))->click();
    auto *dialog = df::testing::shownDialog<df::AlertDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Your Dovel ID"));
    auto *field = dialog->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("ann"));
    QAbstractButton *save = df::testing::buttonNamed(dialog, QStringLiteral("Save"));
    ASSERT_TRUE(save);

    const QString rules
        = QStringLiteral("A Dovel ID has 3 to 20 letters, numbers, dots or underscores.");
    struct Case
    {
        QString typed;
        QString shown;
    };
    // The repeated "a" is 21 long, one over the limit of 20. "@Bob" is refused as taken although
    // the ID in use is "bob", so neither the "@" nor the capital makes it a different one.
    const Case refused[] = {
        { QStringLiteral("ab"), rules },
        { QStringLiteral("anna lee"), rules },
        { QStringLiteral("anna!"), rules },
        { QStringLiteral("a").repeated(21), rules },
        { QStringLiteral("@Bob"), QStringLiteral("That Dovel ID is taken. Try another one.") },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.typed.toStdString());
        field->setText(c.typed);
        save->click();
        idle();
        EXPECT_TRUE(dialog->isVisible()) << "stays open";
        EXPECT_TRUE(df::testing::shows(dialog, c.shown));
        EXPECT_EQ(state.handle(), QStringLiteral("ann"));
        // The button has to come back after a refusal, since the next case clicks it in the same
        // dialog.
        EXPECT_TRUE(save->isEnabled());
    }
    df::testing::shoot(*dialog, QStringLiteral("add-friend-handle-error"), { 420, 240 });

    // Turns null when the dialog is deleted, so the wait below can watch for that without touching
    // a dangling pointer.
    QPointer<df::AlertDialog> open(dialog);
    field->setText(QStringLiteral("@Anna.B"));
    QTest::keyClick(field, Qt::Key_Return);
    idle();
    EXPECT_TRUE(waitFor([&] { return !open; })) << "closes once saved";
    EXPECT_EQ(state.handle(), QStringLiteral("anna.b"));
    // The "@" is taken off before sending but the capitals are kept. The state ends up with
    // "anna.b", so it holds the ID as the relay keeps it and not as it was typed.
    EXPECT_EQ(lastBody(QStringLiteral("v2/handle")), Json({ { "handle", "Anna.B" } }));
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("@anna.b")));
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("https://dovel.example/?add=anna.b")));
}

} // namespace

// The add-friend panel over a central state on the fake network and the fake clock: the cards
// and what they copy, the search while typing, the rows by status, and the adds.
#include "friends/add_friend.h"
#include "settings/tests/view_probes.h"
#include "state/tests/fake_state.h"
#include "widgets/message_area.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_motion/kit/frame_clock.h>

using namespace std::chrono_literals;

namespace {

using df::AddFriendPanel;
using df::Json;
using df::testing::Answer;
using df::testing::drain;
using df::testing::FakeRequest;

// Builds one person as the people search answers it. With a null `name` the key is left out
// altogether, which is how a person without a name is tested.
Json found(const char *id, const char *name, const char *handle, const char *status)
{
    Json person = { { "id", id }, { "handle", handle }, { "status", status } };
    if (name)
        person["name"] = name;
    return person;
}

// Puts the panel on a fake network whose answers come from `handle` and `people`. Tests change
// those two members to change what the relay says, and call drain() to let pending answers
// through.
class Panel : public df::testing::FakeState
{
protected:
    void SetUp() override
    {
        // The handler reads `handle` when a request arrives, not when it is registered, so a test
        // can let the first load fail and a later one succeed.
        handlers[QStringLiteral("GET v2/handle")] = [this](const FakeRequest &) {
            return handle ? Answer::json({ { "handle", handle->toStdString() } })
                          : Answer::failure(500, QStringLiteral("Down for a moment."));
        };
        handlers[QStringLiteral("GET v2/people")] = [this](const FakeRequest &) {
            return Answer::json({ { "people", people } });
        };
        // The handlers have to be in place by now, because starting the state already asks for the
        // handle.
        startReady();
        window.resize(440, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new AddFriendPanel(*state, clock, frames, &window);
        layout->addWidget(panel);
        // Receives the short messages the cards send when something is copied. Like the panel it
        // is a child of the window and goes with it.
        area = new df::MessageArea(&window, clock);
        drain();
    }

    // Types `text` and lets the pause run out and the search answer.
    void search(const QString &text)
    {
        // Here the whole text is set in one step, so one call leads to one search at most. When
        // the next answer is held, this returns with the search still open.
        panel->searchField()->setText(text);
        clock.advance(AddFriendPanel::kSearchPause);
        drain();
    }

    // Gathers what stands at the end of each row, either a status or the label of its button, so a
    // test can compare all rows at once.
    QStringList ends() const
    {
        QStringList seen;
        for (const AddFriendPanel::ShownResult &row : panel->shownResults())
            seen << row.end;
        return seen;
    }

    // Compares the whole accessible name, so "Copy" does not find "Copy link". Gives null when
    // there is no such button, which callers have to check before using it.
    QAbstractButton *cardButton(const QString &name) const
    {
        for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    }

    // While empty, GET v2/handle answers with a 500. It has to be emptied before SetUp() to affect
    // the load at the start.
    std::optional<QString> handle = QStringLiteral("ann");
    Json people = Json::array();
    // Outlives the window and the panel in it, since members are destroyed in reverse order.
    df::kit::FrameClock frames { clock };
    QWidget window;
    AddFriendPanel *panel = nullptr;
    df::MessageArea *area = nullptr;
};

TEST_F(Panel, CardsShowTheIdAndLinkAndCopyTheirTexts)
{
    window.show();
    // Exactly one request: building the panel does not ask for the handle a second time.
    EXPECT_EQ(network.to(QStringLiteral("v2/handle"), "GET").size(), 1u) << "loaded at the start";
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("@ann")));
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("https://dovel.example/?add=ann")));

    struct Case
    {
        const char *button;
        const char *clipboard;
        QString said;
    };
    const Case cases[] = {
        { "Copy link",
          "Be my Dovel Fennet friend 💌 https://dovel.example/?add=ann",
          AddFriendPanel::kLinkCopied },
        { "Copy",
          "Add me on Dovel Fennet: @ann  https://dovel.example",
          AddFriendPanel::kIdCopied },
    };
    for (const Case &c : cases) {
        // Emptied for each case so that text copied by the case before cannot pass for this one's.
        QGuiApplication::clipboard()->clear();
        QAbstractButton *button = cardButton(QString::fromUtf8(c.button));
        ASSERT_TRUE(button) << c.button;
        ASSERT_TRUE(button->isEnabled()) << c.button;
        button->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.clipboard));
        EXPECT_EQ(area->current(), c.said);
        // Lets the message run out, so the next case does not find this one still on show.
        clock.advance(df::MessageArea::kDuration);
    }
}

// A screen reader names every button of the panel, the search field's icon among them.
TEST_F(Panel, EveryButtonHasANameToBeRead)
{
    window.show();
    search(QStringLiteral("ben"));
    QStringList names;
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
        // Buttons that would stay hidden in the shown window are passed over, because nobody could
        // reach them.
        if (!button->isVisibleTo(&window))
            continue;
        // Asks through the accessibility interface, as a screen reader does. That also covers
        // names Qt derives by itself, for example from a button's text.
        QAccessibleInterface *said = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(said);
        const QString name = said->text(QAccessible::Name).trimmed();
        EXPECT_FALSE(name.isEmpty()) << button->metaObject()->className();
        // A line edit's icons are tool buttons inside it. They are gathered apart, and the list
        // must hold exactly one name, so a second visible button in the field would fail the test
        // too.
        if (button->parentWidget() == panel->searchField())
            names << name;
    }
    EXPECT_EQ(names, QStringList { QStringLiteral("Search") }) << "the search field's icon";
}

TEST(FriendLink, HttpsButHttpForASiteOnThisMachine)
{
    // A port or the brackets of an IPv6 address must not hide that a host is local, and the whole
    // 127.x.x.x range counts, not just 127.0.0.1. The port and the brackets stay in the link.
    const std::pair<const char *, const char *> cases[] = {
        { "dovel.example", "https://dovel.example/?add=a.b_9" },
        { "127.0.0.1:54321", "http://127.0.0.1:54321/?add=a.b_9" },
        { "127.8.9.10:8080", "http://127.8.9.10:8080/?add=a.b_9" },
        { "localhost:54321", "http://localhost:54321/?add=a.b_9" },
        { "[::1]:54321", "http://[::1]:54321/?add=a.b_9" },
        // Names that only look local are somebody's site.
        { "localhost.dovel.example", "https://localhost.dovel.example/?add=a.b_9" },
        { "127.0.0.1.dovel.example", "https://127.0.0.1.dovel.example/?add=a.b_9" },
    };
    for (const auto &[host, link] : cases) {
        EXPECT_EQ(df::friendLink(QString::fromUtf8(host), QStringLiteral("a.b_9")),
                  QString::fromUtf8(link));
    }
}

class PanelWithoutHandle : public Panel
{
protected:
    // The fixture is constructed before SetUp() runs, so the very first load of the handle already
    // fails.
    PanelWithoutHandle() { handle.reset(); }
};

TEST_F(PanelWithoutHandle, TheCardsWaitAndTheirButtonsStayOffUntilTheHandleComes)
{
    EXPECT_FALSE(state->handle());
    int dots = 0;
    // Each comparison adds 1 when it holds. Only labels that say "…" and nothing else count, which
    // should be one for the ID and one for the link.
    for (QLabel *label : panel->findChildren<QLabel *>())
        dots += label->text() == QStringLiteral("…");
    EXPECT_EQ(dots, 2) << "both cards";
    for (const char *name : { "Copy link", "Copy", "Change" }) {
        ASSERT_TRUE(cardButton(QString::fromUtf8(name))) << name;
        EXPECT_FALSE(cardButton(QString::fromUtf8(name))->isEnabled()) << name;
    }

    // Once the state has it, the same cards fill in.
    handle = QStringLiteral("ann");
    // The handler now finds a value and answers with it. The panel is not rebuilt, so the labels
    // and buttons must follow the state by themselves.
    df::testing::run(state->loadHandle());
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("@ann")));
    for (const char *name : { "Copy link", "Copy", "Change" })
        EXPECT_TRUE(cardButton(QString::fromUtf8(name))->isEnabled()) << name;
}

// For "abc" then "abcd", 200 ms pass in the loop without a request. The full pause after it sends
// one query, "q=abcd", and "abc" is never asked for.
TEST_F(Panel, TypingSearchesOnceItPausesAndOnlyForThreeLettersOrMore)
{
    people = { found("P1", "Abby", "abcd", "none") };
    struct Case
    {
        QStringList typed; // 100 ms apart
        const char *searched; // the one query sent, or none
        QString line;
    };
    // In " @abc " the blanks and the "@" are dropped, which leaves three letters to search for. In
    // the last case the short "ab" calls off the search that "abcd" had started to wait for.
    const Case cases[] = {
        { { "abc", "abcd" }, "abcd", QString() },
        { { "@ab" }, nullptr, AddFriendPanel::kTooShort },
        { { "ab" }, nullptr, AddFriendPanel::kTooShort },
        { { " @abc " }, "abc", QString() },
        { { "abcd", "ab" }, nullptr, AddFriendPanel::kTooShort },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.join(QLatin1Char(',')).toStdString());
        // Lets the emptied field settle first, so neither a pending search nor the requests of the
        // case before leak into this one.
        panel->searchField()->clear();
        clock.advance(AddFriendPanel::kSearchPause);
        drain();
        network.requests.clear();
        for (const QString &text : c.typed) {
            panel->searchField()->setText(text);
            clock.advance(100ms);
            drain();
        }
        EXPECT_TRUE(network.to(QStringLiteral("v2/people")).empty()) << "not before the pause";
        clock.advance(AddFriendPanel::kSearchPause);
        drain();
        const auto sent = network.to(QStringLiteral("v2/people"), "GET");
        if (c.searched) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent.front().query, QStringLiteral("q=") + QString::fromUtf8(c.searched));
            // The fake gives the same person for any query, so this shows that the answer was
            // taken in; the check above it shows what was asked.
            EXPECT_EQ(panel->results().size(), 1);
        } else {
            EXPECT_TRUE(sent.empty());
            // Text too short to search for must leave no rows behind.
            EXPECT_TRUE(panel->results().isEmpty());
        }
        EXPECT_EQ(panel->emptyLine(), c.line);
    }

    // Nobody found: the line says so once the answer is in.
    people = Json::array();
    // The handler reads `people` at the time of the request, so this search finds nobody.
    search(QStringLiteral("zzz"));
    EXPECT_EQ(panel->emptyLine(), AddFriendPanel::kNoOne);
}

TEST_F(Panel, AnAnswerForTextNoLongerInTheFieldIsDropped)
{
    // Only the next search is held. The one for "abcd" after it is answered as usual and overtakes
    // it.
    holdNext(QStringLiteral("GET v2/people"));
    search(QStringLiteral("abc"));
    EXPECT_TRUE(panel->isSearching());
    EXPECT_EQ(panel->emptyLine(), QString()) << "nothing while searching";
    ASSERT_EQ(network.heldCount(), 1);

    people = { found("P1", "Abby", "abcd", "none") };
    search(QStringLiteral("abcd"));
    ASSERT_EQ(panel->results().size(), 1);
    EXPECT_FALSE(panel->isSearching());

    // The late answer for "abc" would have brought two people.
    network.releaseOldest(Answer::json(
        { { "people",
            { found("P1", "Abby", "abcd", "none"), found("P2", "Abe", "abcx", "none") } } }));
    drain();
    // Two rows here would mean that the old answer had replaced the newer one. The list has to
    // stay as the search for "abcd" left it.
    ASSERT_EQ(panel->results().size(), 1);
    EXPECT_EQ(panel->results().front().handle(), QStringLiteral("abcd"));
}

TEST_F(Panel, RowsShowEachStatusAndAnAddBecomesSent)
{
    df::testing::Themed themed;
    // One person for each kind of row: a friend, one already asked, one without a name and one
    // with a status the panel does not know.
    people = { found("P1", "Abby", "abby", "friend"),
               found("P2", "Abe", "abe.l", "requested"),
               found("P3", nullptr, "ab_c", "none"),
               found("P4", "Abner", "abner", "somethingnew") };
    people[2]["avatar"] = { { "character", 7 } }; // unreadable: the default character stands in
    handlers[QStringLiteral("POST v2/friends")]
        = [this](const FakeRequest &) { return Answer::json(world); };
    window.show();
    search(QStringLiteral("ab_"));
    const QList<AddFriendPanel::ShownResult> rows = panel->shownResults();
    ASSERT_EQ(rows.size(), 4);
    QStringList titles, subtitles;
    for (const auto &row : rows) {
        titles << row.title;
        subtitles << row.subtitle;
    }
    // Without a name the handle moves up into the title, so the third row says "@ab_c" twice.
    EXPECT_EQ(titles, QStringList({ "Abby", "Abe", "@ab_c", "Abner" }));
    EXPECT_EQ(subtitles, QStringList({ "@abby", "@abe.l", "@ab_c", "@abner" }));
    // An unknown status is treated like "none" and offers "Add", so a new status from the relay
    // does not leave a row without an action.
    EXPECT_EQ(ends(), QStringList({ "Friends", "Requested", "Add", "Add" }));
    df::testing::shoot(window, QStringLiteral("add-friend-results"), { 440, 600 });

    // Row 2 is the person without a name. The request carries the bare handle, although both lines
    // of the row show it with an "@".
    panel->shownResults().at(2).add->click();
    drain();
    const auto sent = network.to(QStringLiteral("v2/friends"), "POST");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*sent.front().body, Json({ { "handle", "ab_c" }, { "partner", false } }));
    EXPECT_EQ(ends(), QStringList({ "Friends", "Requested", "Sent ✓", "Add" }));
    EXPECT_EQ(panel->message(), std::nullopt);
    df::testing::shoot(window, QStringLiteral("add-friend-sent"), { 440, 600 });

    // A failed add keeps the button and tells why.
    handlers[QStringLiteral("POST v2/friends")] = [](const FakeRequest &) {
        return Answer::failure(404, QStringLiteral("No one has that Dovel ID."));
    };
    // Row 3 fails while row 2 has already been sent. Its "Sent ✓" has to survive the failure of
    // another row.
    panel->shownResults().at(3).add->click();
    drain();
    EXPECT_EQ(ends(), QStringList({ "Friends", "Requested", "Sent ✓", "Add" }));
    EXPECT_EQ(panel->message(), QStringLiteral("No one has that Dovel ID."));
    EXPECT_TRUE(df::testing::shows(panel, QStringLiteral("No one has that Dovel ID.")));
}

TEST_F(Panel, AddButtonsRestWhileTheStateIsBusyAndEnterThenKeepsTheText)
{
    people = { found("P3", "Cal", "2024", "none") };
    handlers[QStringLiteral("POST v2/friends")]
        = [this](const FakeRequest &) { return Answer::json(world); };
    search(QStringLiteral("202"));
    ASSERT_EQ(panel->shownResults().size(), 1);

    // An earlier add's message, then an add that holds busy.
    panel->otherField()->setText(QStringLiteral("nobody@example.com"));
    // The first add has to fail so that a message is on show. Later checks compare against it to
    // see that a refused Enter does not change it.
    handlers[QStringLiteral("POST v2/friends")] = [](const FakeRequest &) {
        return Answer::failure(404,
                               QStringLiteral("No one with that e-mail address uses Dovel Fennet "
                                              "yet."));
    };
    QTest::keyClick(panel->otherField(), Qt::Key_Return);
    drain();
    const std::optional<QString> before = panel->message();
    ASSERT_TRUE(before);
    // The held request never reaches the handler above. It stays open, and the state busy, until
    // the test releases it.
    holdNext(QStringLiteral("POST v2/friends"));
    panel->shownResults().front().add->click();
    drain();
    ASSERT_TRUE(state->busy());
    EXPECT_FALSE(panel->otherAdd()->isEnabled());
    EXPECT_FALSE(panel->shownResults().front().add->isEnabled());

    panel->otherField()->setText(QStringLiteral("mia@example.com"));
    QTest::keyClick(panel->otherField(), Qt::Key_Return);
    drain();
    const auto posts = network.to(QStringLiteral("v2/friends"), "POST");
    // The two are the failed add and the held one. The log is not cleared in between, so a third
    // entry would be the address typed while busy.
    ASSERT_EQ(posts.size(), 2u) << "nothing sent";
    EXPECT_EQ(*posts.back().body, Json({ { "handle", "2024" }, { "partner", false } }));
    EXPECT_EQ(panel->otherField()->text(), QStringLiteral("mia@example.com"));
    EXPECT_EQ(panel->message(), before);

    network.releaseOldest(Answer::json(world));
    drain();
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(panel->otherAdd()->isEnabled());
    EXPECT_EQ(ends(), QStringList({ "Sent ✓" }));
    // The add that has just ended came from a row, so its success must not clear what waits in the
    // second field.
    EXPECT_EQ(panel->otherField()->text(), QStringLiteral("mia@example.com"));
}

TEST_F(Panel, TheSecondFieldAddsWhatIsTypedAndClearsOnlyOnSuccess)
{
    handlers[QStringLiteral("POST v2/friends")]
        = [this](const FakeRequest &) { return Answer::json(world); };
    handlers[QStringLiteral("POST v2/connect")] = [](const FakeRequest &) {
        return Answer::failure(404, QStringLiteral("No one has that invite code."));
    };
    struct Case
    {
        const char *typed;
        const char *operation; // none: nothing sent
        Json body;
        std::optional<QString> message;
        const char *left;
    };
    // The blank text runs first, while there is no message yet. "@Mia.B" in the link goes out as
    // "mia.b", and text in the form of an invite code goes to v2/connect instead of v2/friends.
    const Case cases[] = {
        { "   ", nullptr, nullptr, std::nullopt, "   " },
        { "https://dovel.example/?add=@Mia.B",
          "v2/friends",
          { { "handle", "mia.b" }, { "partner", false } },
          QStringLiteral("Friend request sent."),
          "" },
        { "K7Q2-9ZX4",
          "v2/connect",
          { { "code", "K7Q2-9ZX4" }, { "partner", false } },
          QStringLiteral("No one has that invite code."),
          "K7Q2-9ZX4" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        network.requests.clear();
        panel->otherField()->setText(QString::fromUtf8(c.typed));
        panel->otherAdd()->click();
        drain();
        std::vector<FakeRequest> posts;
        // Collects the POSTs to every operation, so one sent to the wrong place, or a second one,
        // fails the count below.
        for (const FakeRequest &r : network.requests)
            if (r.method == "POST")
                posts.push_back(r);
        if (c.operation) {
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(posts.front().operation, QString::fromUtf8(c.operation));
            EXPECT_EQ(*posts.front().body, c.body);
        } else {
            EXPECT_TRUE(posts.empty());
        }
        EXPECT_EQ(panel->message(), c.message);
        // The field is emptied after the request that succeeded. The refused code stays, so the
        // user can correct it.
        EXPECT_EQ(panel->otherField()->text(), QString::fromUtf8(c.left));
    }
}

} // namespace

// The home screen over a central state on the fake network: the sidebar's friends and requests,
// the content of the chats section, the drawer of narrow tablets, and views that stay the same
// widgets while the state changes under them.
#include "avatars/avatar_store.h"
#include "chat/chat_pane.h"
#include "frame/screen_stack.h"
#include "friends/add_friend.h"
#include "friends/friend_views.h"
#include "home/chats_view.h"
#include "home/friend_row.h"
#include "home/getting_started.h"
#include "home/nav_button.h"
#include "home/sidebar.h"
#include "home_fixture.h"
#include "widgets/elided_label.h"
#include "widgets/switch_button.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace std::chrono_literals;
using df::Section;

namespace {

using df::Json;
using df::testing::person;

// Three friends that differ in mood, presence and birthday, one of them the partner, and a circle
// of two. Tests that need other data change the world before makeHome(), or afterwards with a
// tick.
class Home : public df::testing::HomeFixture
{
protected:
    Home()
    {
        Json bea = person(QStringLiteral("B1"), QStringLiteral("Bea"));
        bea["mood"] = "happy";
        bea["online"] = true;
        bea["birthdayToday"] = true;
        Json cy = person(QStringLiteral("C2"), QStringLiteral("Cy"));
        cy["mood"] = "default";
        Json dee = person(QStringLiteral("D3"), QStringLiteral("Dee"));
        dee["mood"] = "sad";
        // Dee comes first here, yet the rows are expected as Bea, Cy, Dee, so the order check
        // cannot pass by simply repeating the server's order. Tests that index into this array
        // must use this order: 0 is Dee, 1 is Bea, 2 is Cy.
        world["connections"] = { dee, bea, cy };
        world["chatPreferences"]
            = { { { "kind", "friend" }, { "target", "B1" }, { "partner", true } } };
        world["circles"]
            = { { { "id", "K1" }, { "name", "Book club" }, { "members", { "B1", "C2" } } } };
    }

    df::Sidebar *sidebar() const { return home->sidebar(); }
    df::ChatsView *chats() const
    {
        return qobject_cast<df::ChatsView *>(home->sections()->current());
    }
    // Finds a row by the name it shows, as last set by the sidebar's refresh. Null when no row has
    // that name.
    df::FriendRow *row(const char *name) const
    {
        for (df::FriendRow *r : sidebar()->rows())
            if (r->facts().name == QString::fromUtf8(name))
                return r;
        return nullptr;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (df::FriendRow *r : sidebar()->rows())
            names << r->facts().name;
        return names;
    }
    // Collects the texts a user could read in the view. Visibility is judged relative to the view,
    // so labels hidden inside it are left out even though they still exist.
    static QStringList labelsOf(QWidget *view)
    {
        QStringList texts;
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->isVisibleTo(view) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    // Objects given to deleteLater() live until their deferred event is delivered. This delivers
    // those events at once, so that a QPointer turns null and child searches no longer find old
    // widgets.
    void deleteLeftovers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The tooltip as Qt shows it: a tip that looks like markup is read as markup.
    static QString shownTip(const QWidget *widget)
    {
        // Chooses between markup and plain text with Qt's own test, so the result is what the
        // reader sees: an escaped name comes back as typed, while a raw one would lose its tags.
        const QString tip = widget->toolTip();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        return shown.toPlainText();
    }
};

// Checks the facts handed to the rows as well as the labels they show, then follows the always-on
// switch in both directions: from a click to the device settings, and from the settings back to
// the row.
TEST_F(Home, FriendRowsShowNameSignsPresenceAndTheAlwaysOnSwitch)
{
    makeHome();
    ASSERT_EQ(rowNames(), (QStringList { "Bea", "Cy", "Dee" })) << "the state's order";
    // The order is part of the check: mood first, then birthday, then partner.
    EXPECT_EQ(row("Bea")->facts().signs,
              (QStringList { QStringLiteral("😊"), QStringLiteral("🎂"), QStringLiteral("♥") }));
    EXPECT_TRUE(row("Cy")->facts().signs.isEmpty()) << "the default mood has no sign";
    EXPECT_EQ(row("Dee")->facts().signs, QStringList { QStringLiteral("🥺") });
    EXPECT_TRUE(labelsOf(row("Bea")).contains(QStringLiteral("Online")));
    EXPECT_TRUE(labelsOf(row("Cy")).contains(QStringLiteral("Resting")));
    EXPECT_TRUE(labelsOf(row("Bea")).contains(QStringLiteral("♥")));
    EXPECT_FALSE(labelsOf(row("Dee")).contains(QStringLiteral("♥")));
    EXPECT_EQ(row("Bea")->accessibleName(), QStringLiteral("Bea"));
    EXPECT_FALSE(sidebar()->noFriends()->isVisibleTo(sidebar()));

    // The switch writes the device settings, and the row follows them.
    df::SwitchButton *toggle = row("Cy")->alwaysOnSwitch();
    // Nothing set this beforehand, so a friend counts as always on until switched off.
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(device.settings().visibility().isAlwaysOn(QStringLiteral("C2")));
    EXPECT_TRUE(device.settings().visibility().isAlwaysOn(QStringLiteral("B1")));
    // No tick is needed between the click and this check: the settings change alone brings the row
    // up to date.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(shownTip(toggle),
              QStringLiteral("Cy pops up for 30 seconds when they send something. Turn on to "
                             "keep them on your screen."));
    // 90 seconds reads as "1 minute", so the remainder is dropped from the text. The header's tip
    // has to follow the same setting as the tips of the rows.
    device.update(device.settings().copyWith({ .popUpSeconds = 90 }));
    EXPECT_TRUE(shownTip(toggle).contains(QStringLiteral("pops up for 1 minute when")));
    EXPECT_TRUE(sidebar()->alwaysOnHeader()->toolTip().contains(QStringLiteral("for 1 minute")));
    EXPECT_EQ(shownTip(row("Bea")->alwaysOnSwitch()),
              QStringLiteral("Bea is always on your screen. Turn off to see them only when they "
                             "send something."));
    // Clicks the same switch widget again, which also shows that its row survived the refreshes in
    // between.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(device.settings().visibility().isAlwaysOn(QStringLiteral("C2")));
}

// The name contains tags, and the tooltip has to show them as text. The accessible description has
// no markup reading, so it must equal the plain sentence exactly.
TEST_F(Home, TheAlwaysOnTipShowsAMarkupNameAsTyped)
{
    const QString name = QStringLiteral("<img src=\"x\"><b>Eve</b>");
    Json eve = person(QStringLiteral("E4"), name);
    world["connections"].push_back(eve);
    makeHome();
    df::FriendRow *eveRow = nullptr;
    for (df::FriendRow *r : sidebar()->rows())
        if (r->facts().name == name)
            eveRow = r;
    ASSERT_TRUE(eveRow);
    const QWidget *toggle = eveRow->alwaysOnSwitch();
    // The tip must be recognised as markup whatever the name is. If it were plain text, a name
    // with tags could tip Qt's test the other way and change how the whole sentence is read.
    EXPECT_TRUE(Qt::mightBeRichText(toggle->toolTip())) << "Qt must not guess";
    const QString sentence = eveRow->facts().switchTip;
    EXPECT_TRUE(sentence.startsWith(name + QLatin1Char(' '))) << sentence.toStdString();
    EXPECT_EQ(shownTip(toggle), sentence);
    EXPECT_EQ(toggle->accessibleDescription(), sentence);
}

// Covers the whole path of a tap, from the row through the state and the navigation to the
// highlight, and then changes the selection directly through the state.
TEST_F(Home, ATapSelectsTheFriendAndOpensTheChatsAndOnlyTheirRowIsHighlighted)
{
    makeHome();
    // Starts in another section, so that arriving at the chats proves the tap switched there.
    nav.go(Section::studio);
    // Aims near the row's corner, because the default would be its centre.
    QTest::mouseClick(row("Dee"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(state->selectedId(), std::optional(QStringLiteral("D3")));
    EXPECT_EQ(nav.section(), Section::chats);
    const auto highlighted = [&] {
        QStringList names;
        for (df::FriendRow *r : sidebar()->rows())
            if (r->facts().selected)
                names << r->facts().name;
        return names;
    };
    EXPECT_EQ(highlighted(), QStringList { "Dee" });

    struct Case
    {
        const char *what;
        std::function<void()> select;
        QStringList highlighted;
    };
    // The cases run one after another on the same state. Ids are compared exactly, so "b1" does
    // not match Bea's "B1" and no row is highlighted. An open circle removes the highlight
    // whatever friend was selected.
    const Case cases[] = {
        { "the same id", [&] { state->select(QStringLiteral("B1")); }, { "Bea" } },
        { "the id in other letter case", [&] { state->select(QStringLiteral("b1")); }, {} },
        { "a circle", [&] { state->selectCircle(QStringLiteral("K1")); }, {} },
    };
    for (const Case &c : cases) {
        c.select();
        EXPECT_EQ(highlighted(), c.highlighted) << c.what;
    }
}

// Compares widget pointers before and after many syncs, since rebuilding would close open menus
// and lose what the views hold. It then checks which changes may end a view: a circle replaces the
// chat pane, and a departed friend loses their row.
TEST_F(Home, ViewsStayTheSameWidgetsThroughSyncTicksAndAFriendSwitch)
{
    makeHome();
    const std::vector<df::FriendRow *> rows = sidebar()->rows();
    state->select(QStringLiteral("B1"));
    // A QPointer turns null when its object is deleted, so the later checks can tell a kept pane
    // from a deleted one without touching freed memory.
    QPointer<df::ChatPane> pane = chats()->chatPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(chats()->current(), pane.data());
    QPointer<QMenu> menu = row("Cy")->openMenu(row("Cy")->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(menu && menu->isVisible());

    int notified = 0;
    QObject::connect(state.get(), &df::AppState::changed, &listener, [&] { ++notified; });
    for (int cycle = 0; cycle < 30; ++cycle) {
        // Flips Bea's presence from cycle to cycle. In cycle 0 she is already online, but there
        // Cy's mood changes from "default" to "plans", so each of the 30 ticks brings a
        // difference. The check below asks for 20 notifications, which leaves some slack.
        world["connections"][1]["online"] = cycle % 2 == 0;
        world["connections"][2]["mood"] = cycle % 3 == 0 ? "plans" : "default";
        tick();
    }
    EXPECT_GE(notified, 20) << "the ticks brought real changes";
    // Equal vectors mean the same pointers in the same order, not merely rows with equal content.
    EXPECT_EQ(sidebar()->rows(), rows) << "the same rows, updated in place";
    EXPECT_EQ(chats()->chatPane(), pane.data());
    EXPECT_TRUE(menu && menu->isVisible()) << "an open menu survives the notifications";
    menu->close();

    state->select(QStringLiteral("C2"));
    EXPECT_EQ(chats()->chatPane(), pane.data()) << "another friend, the same pane";
    EXPECT_EQ(pane->person().id(), QStringLiteral("C2"));

    state->selectCircle(QStringLiteral("K1"));
    ASSERT_TRUE(chats()->circleChat());
    EXPECT_EQ(chats()->current(), chats()->circleChat());
    // The old pane is released by deferred deletion, so it has to be flushed before checking that
    // it is gone.
    deleteLeftovers();
    EXPECT_FALSE(pane) << "a circle ends the pane";
    state->select(QStringLiteral("B1"));
    ASSERT_TRUE(chats()->chatPane()) << "a later friend gets a fresh pane";
    // The pane is compared by its person and not by address, as a new object may reuse the memory
    // of the old one.
    EXPECT_EQ(chats()->chatPane()->person().id(), QStringLiteral("B1"));
    deleteLeftovers();
    EXPECT_FALSE(chats()->circleChat());

    // A friend who goes takes only their own row.
    world["connections"].erase(0); // Dee
    tick();
    deleteLeftovers();
    EXPECT_EQ(rowNames(), (QStringList { "Bea", "Cy" }));
    // Dee was the last of the three rows, so the first two saved pointers, Bea and Cy, must be the
    // ones that remain.
    EXPECT_EQ(sidebar()->rows(), (std::vector<df::FriendRow *> { rows[0], rows[1] }));
}

// Goes through each decision from arrival to answer. The section appears with the request, offers
// the buttons that fit its direction, sends the decision and hides again when the server's reply
// has no requests.
TEST_F(Home, RequestsShowWithOnlyIncomingOrOnlyOutgoingAndAnswerThroughTheState)
{
    handlers[QStringLiteral("POST v2/requests")]
        = [this](const df::testing::FakeRequest &) { return df::testing::Answer::json(world); };
    makeHome();
    EXPECT_FALSE(sidebar()->requests()->isVisibleTo(sidebar())) << "no requests";

    struct Case
    {
        const char *direction;
        const char *button;
        const char *decision;
    };
    // The incoming request appears twice because it has two possible answers. The same id returns
    // in each case, so a request has to show again after an earlier one with that id was answered.
    const Case cases[] = {
        { "incoming", "Accept", "accept" },
        { "incoming", "Decline", "decline" },
        { "outgoing", "Cancel", "cancel" },
    };
    for (const Case &c : cases) {
        world["requests"]
            = { { { "id", "R1" },
                  { "direction", c.direction },
                  { "sender", person(QStringLiteral("E5"), QStringLiteral("Eve")) } } };
        tick();
        EXPECT_TRUE(sidebar()->requests()->isVisibleTo(sidebar())) << c.direction;
        QStringList buttons;
        QAbstractButton *press = nullptr;
        for (QAbstractButton *b : sidebar()->requests()->findChildren<QAbstractButton *>()) {
            buttons << b->accessibleName();
            if (b->accessibleName() == QString::fromUtf8(c.button))
                press = b;
        }
        // Wrapped in std::string to compare the characters; two const char pointers would compare
        // addresses.
        const QStringList offered = c.direction == std::string("incoming")
            ? QStringList { "Decline", "Accept" }
            : QStringList { "Cancel" };
        EXPECT_EQ(buttons, offered);
        ASSERT_TRUE(press) << c.button;
        // Emptied before the click, because the handler returns the world as it is when the
        // request arrives. That reply is what tells the app that nothing is open any more.
        world["requests"] = Json::array();
        QTest::mouseClick(press, Qt::LeftButton);
        df::testing::drain();
        const auto sent = network.to(QStringLiteral("v2/requests"), "POST");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(*sent.back().body, (Json { { "id", "R1" }, { "decision", c.decision } }));
        // Clears out buttons waiting for deferred deletion, so that the next case's search of the
        // section's children finds its own buttons only.
        deleteLeftovers();
        EXPECT_FALSE(sidebar()->requests()->isVisibleTo(sidebar())) << "answered: none open";
    }
}

// Keeps apart the section asked for and the one shown. With the assistant off, asking for Fennet
// is remembered in the navigation while the chats stay on screen, and the buttons mark the chats.
TEST_F(Home, WithTheAssistantOffItsSectionShowsTheChatsAndOnlyChatsIsSelected)
{
    world["connections"] = Json::array();
    makeHome();
    fennet.setEnabled(false);
    nav.go(Section::fennet);
    EXPECT_EQ(home->effectiveSection(), Section::chats);
    EXPECT_EQ(home->sections()->currentPlace(), df::Place(Section::chats));
    EXPECT_TRUE(sidebar()->navButton(Section::fennet)->isHidden());
    // Fennet is left out of the list because its button is hidden, as checked above.
    for (Section s : { Section::chats, Section::watch, Section::studio, Section::settings })
        EXPECT_EQ(sidebar()->navButton(s)->selected(), s == Section::chats) << int(s);
    EXPECT_TRUE(sidebar()->navButton(Section::watch)->isHidden()) << "no watch centre, no Vezor";

    // "Open Fennet" changes nothing that shows.
    nav.go(Section::chats);
    QWidget *before = chats()->current();
    for (QPushButton *b : chats()->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Open Fennet"))
            QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(nav.section(), Section::fennet);
    EXPECT_EQ(home->sections()->currentPlace(), df::Place(Section::chats));
    EXPECT_EQ(chats()->current(), before);

    // No navigation happens here: the request remembered from the click takes effect as soon as
    // the assistant is on.
    fennet.setEnabled(true);
    EXPECT_EQ(home->sections()->currentPlace(), df::Place(Section::fennet));
    EXPECT_FALSE(sidebar()->navButton(Section::fennet)->isHidden());
    EXPECT_TRUE(sidebar()->navButton(Section::fennet)->selected());
    QTest::mouseClick(sidebar()->navButton(Section::settings), Qt::LeftButton);
    EXPECT_EQ(nav.section(), Section::settings);
}

// Changes the width and the tablet flag on a living screen, so the sidebar has to move between the
// drawer and the screen as the same widget.
TEST_F(Home, ANarrowTabletPutsTheSidebarInADrawerUnder760Pixels)
{
    struct Case
    {
        bool tablet;
        int width;
        bool drawer;
    };
    // 759 and 760 sit on either side of the limit. The 500 pixel case is below it without being a
    // tablet and must keep the sidebar in place, so width alone does not decide.
    const Case cases[] = { { true, 759, true },
                           { true, 760, false },
                           { false, 500, false },
                           { true, 400, true },
                           { true, 1280, false } };
    state->setTablet(true);
    makeHome();
    for (const Case &c : cases) {
        state->setTablet(c.tablet);
        home->resize(c.width, 720);
        EXPECT_EQ(home->narrow(), c.drawer) << c.width;
        EXPECT_EQ(sidebar()->parentWidget() == home->drawer(), c.drawer) << c.width;
        // In the drawer layout the content starts at the left edge. Otherwise it starts one pixel
        // beyond the sidebar's width.
        EXPECT_EQ(home->sections()->geometry().left(),
                  c.drawer ? 0 : df::HomeScreen::kSidebarWidth + 1)
            << c.width;
    }
    EXPECT_EQ(home->appBarTitle(), QStringLiteral("Dovel Fennet"));
    state->select(QStringLiteral("B1"));
    EXPECT_EQ(home->appBarTitle(), QStringLiteral("Bea"));
    state->selectCircle(QStringLiteral("K1"));
    // Selecting a circle takes the title back from "Bea" to the general one, so it must not keep
    // the last friend's name.
    EXPECT_EQ(home->appBarTitle(), QStringLiteral("Dovel Fennet")) << "no friend selected";
}

// Uses the fake clock to pin down the delay exactly, and the distance between press and release to
// tell a tap from a drag.
TEST_F(Home, ATapInTheDrawerClosesItAfter180MsAndADragDoesNot)
{
    state->setTablet(true);
    makeHome({ 600, 800 });
    ASSERT_TRUE(home->narrow());
    // The name label has no action of its own, so the drawer closing here is due to the tap alone
    // and not to a button's click.
    QWidget *spot = sidebar()->ownName();
    const QPoint down(4, 4);

    struct Case
    {
        int moved;
        bool closes;
    };
    // 12 pixels already count as a drag and 11 still as a tap. The drag comes first and must leave
    // the drawer open.
    for (const Case c : { Case { 12, false }, Case { 11, true }, Case { 0, true } }) {
        home->openDrawer();
        ASSERT_TRUE(home->drawerOpen());
        ASSERT_TRUE(home->drawer()->isVisible());
        QTest::mousePress(spot, Qt::LeftButton, {}, down);
        QTest::mouseRelease(spot, Qt::LeftButton, {}, down + QPoint(0, c.moved));
        clock.advance(179ms);
        EXPECT_TRUE(home->drawerOpen()) << c.moved << " px: not before 180 ms";
        // Completes the 180 milliseconds: 179 have passed with the drawer still open, and this
        // last one closes it after a tap.
        clock.advance(1ms);
        EXPECT_EQ(home->drawerOpen(), !c.closes) << c.moved << " px";
        // A full second more, so that a drag which merely closed the drawer late would be noticed.
        clock.advance(1s);
        EXPECT_EQ(home->drawerOpen(), !c.closes) << c.moved << " px";
        // Starts each case from a closed drawer, also after the drag that left it open.
        home->closeDrawer();
    }

    // A section button closes it at once.
    home->openDrawer();
    // No clock step follows, so the drawer has to be closed by the time the click returns, without
    // the tap's delay.
    QTest::mouseClick(sidebar()->navButton(Section::studio), Qt::LeftButton);
    EXPECT_FALSE(home->drawerOpen());
    EXPECT_EQ(nav.section(), Section::studio);
}

// Adds the conditions one at a time: first no store, then a store without a picture, then one that
// holds it. The extra entry may appear only at the last stage.
TEST_F(Home, TheAccountMenuOffersTheBuiltInCharacterOnlyWithAStoreHoldingTheOwnPicture)
{
    handlers[QStringLiteral("GET v2/avatars")] = [](const df::testing::FakeRequest &) {
        return df::testing::Answer::json(Json { { "ME", { { "main", "h1" } } } });
    };
    makeHome();
    // Opens a new menu on each call, because the entries are chosen at opening time. The texts are
    // copied out before closing, since a closed menu deletes itself.
    const auto entries = [&] {
        QMenu *menu = sidebar()->openAccountMenu();
        QStringList texts;
        for (QAction *entry : menu->actions())
            texts << entry->text();
        menu->close();
        return texts;
    };
    const QStringList plain { "Change my avatar", "Sign out" };
    EXPECT_EQ(entries(), plain) << "no store above the sidebar";
    // Placed on the window, above the sidebar, where the sidebar's lookup finds it. The store has
    // loaded nothing yet, so the entries must stay the same.
    df::AvatarScope::provide(&window, &avatars);
    EXPECT_EQ(entries(), plain) << "no picture of the user's own yet";
    // Fetches the answer prepared above, which lists a main picture for "ME", the id of the
    // signed-in user.
    df::testing::run(avatars.refresh());
    ASSERT_TRUE(avatars.hasMain(df::testing::kMe));
    EXPECT_EQ(entries(),
              (QStringList { "Change my avatar", "Use a built-in character", "Sign out" }));

    QMenu *menu = sidebar()->openAccountMenu();
    // The first entry is the avatar change; triggering it runs the same handler as a click in the
    // menu.
    menu->actions().front()->trigger();
    EXPECT_EQ(nav.section(), Section::studio) << "changing the avatar opens the studio";
    // Takes the store off the window again, so the window does not refer to it while the fixture
    // is torn down.
    df::AvatarScope::provide(&window, nullptr);
}

// Drives the real dialog with typed text, and checks both the body that reaches the network and
// the line shown to the user. The dialog must stay open after a success as well as after an error.
TEST_F(Home, AddingAFriendGoesThroughTheStateAndTheDialogShowsItsNoticeOrError)
{
    handlers[QStringLiteral("POST v2/friends")] = [this](const df::testing::FakeRequest &request) {
        if (request.body->value("handle", std::string()) == "nobody")
            return df::testing::Answer::failure(404, QStringLiteral("Nobody has that Dovel ID."));
        return df::testing::Answer::json(world);
    };
    makeHome();
    // Started without waiting, because the task finishes only when the dialog closes; waiting here
    // would block the test.
    auto shown = df::testing::start(df::showAddFriend(home, *state, frames));
    auto *dialog = home->findChild<QDialog *>();
    ASSERT_TRUE(dialog && dialog->isVisible());
    QLineEdit *field = nullptr;
    // The field and the button are found by their visible texts, so a change of wording needs a
    // change here too.
    for (QLineEdit *f : dialog->findChildren<QLineEdit *>())
        if (f->placeholderText() == QStringLiteral("Or their email, invite code or friend link"))
            field = f;
    QPushButton *add = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Add"))
            add = b;
    ASSERT_TRUE(field && add);

    struct Case
    {
        const char *typed;
        Json sent;
        const char *shows;
    };
    const Case cases[] = {
        { "mia@example.com",
          { { "email", "mia@example.com" }, { "partner", false } },
          "Friend request sent." },
        { "@nobody",
          { { "handle", "nobody" }, { "partner", false } },
          "Nobody has that Dovel ID." },
    };
    for (const Case &c : cases) {
        field->setText(QString::fromUtf8(c.typed));
        add->click();
        // Lets the request and its answer finish before the network's record and the dialog's
        // labels are read.
        df::testing::drain();
        const auto sent = network.to(QStringLiteral("v2/friends"), "POST");
        ASSERT_FALSE(sent.empty());
        // Compares the whole body, so an additional or missing field fails the case too.
        EXPECT_EQ(*sent.back().body, c.sent) << c.typed;
        EXPECT_TRUE(labelsOf(dialog).contains(QString::fromUtf8(c.shows))) << c.typed;
    }
    EXPECT_FALSE(shown->done) << "open until closed";
    // Closing the dialog is what lets the waiting task end, and the drain gives it the chance to
    // do so.
    dialog->reject();
    df::testing::drain();
    EXPECT_TRUE(shown->done);
}

} // namespace

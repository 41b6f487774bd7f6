// The friend menu, and each action run against a real df-standin: what its dialog asks, and what
// reaches the relay for each way the dialog ends.
#include "friends/friend_actions.h"
#include "friends/tests/friends_standin.h"
#include "widgets/character_limit.h"
#include "widgets/confirm_dialog.h"
#include "widgets/theme_colors.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <QWidgetAction>

namespace {

using df::FriendAction;
using df::Json;
using df::testing::StandinUser;

TEST(FriendActions, MenuListsTheActionsInOrderWithADividerAfterTheFirst)
{
    QWidget parent;
    QMenu *menu = df::friendActionMenu(&parent);
    QStringList seen;
    // The divider has no action, so its place holds an empty optional and the two lists still line
    // up.
    std::vector<std::optional<df::FriendAction>> actions;
    for (QAction *entry : menu->actions()) {
        seen << (entry->isSeparator() ? QStringLiteral("—") : entry->text());
        actions.push_back(df::friendActionOf(entry));
    }
    EXPECT_EQ(seen,
              QStringList({ QStringLiteral("Nickname…"),
                            QStringLiteral("—"),
                            QStringLiteral("Unfriend…"),
                            QStringLiteral("Block…"),
                            QStringLiteral("Report and block…") }));
    using A = df::FriendAction;
    const std::vector<std::optional<A>> expected {
        A::nickname, std::nullopt, A::unfriend, A::block, A::reportAndBlock
    };
    EXPECT_EQ(actions, expected);
}

TEST(FriendActions, MenuEntriesAreRoomy)
{
    df::testing::Themed themed;
    QWidget parent;
    QMenu *menu = df::friendActionMenu(&parent);
    // Gives the menu its size before the entries' rectangles are read, since it is never shown
    // here.
    menu->adjustSize();
    for (QAction *entry : menu->actions()) {
        if (!entry->isSeparator()) {
            EXPECT_GE(menu->actionGeometry(entry).height(), 48) << entry->text().toStdString();
        }
    }
}

// "Report and block…" is drawn in rose, and reached and chosen with the keyboard alone, or by a
// screen reader that hears it as a menu item.
TEST(FriendActions, ReportAndBlockIsARoseEntryTheKeyboardAndScreenReadersReach)
{
    df::testing::Themed themed;
    QWidget parent;
    parent.show();
    QMenu *menu = df::friendActionMenu(&parent);
    QAction *report = menu->actions().last();
    ASSERT_EQ(df::friendActionOf(report), FriendAction::reportAndBlock);
    // A plain menu entry has no widget of its own. This one is a QWidgetAction, so the keyboard
    // focus, drawing and accessibility checks go to its default widget.
    auto *custom = qobject_cast<QWidgetAction *>(report);
    ASSERT_TRUE(custom);
    QWidget *entry = custom->defaultWidget();
    ASSERT_TRUE(entry);

    std::vector<std::optional<FriendAction>> chosen;
    QObject::connect(menu, &QMenu::triggered, &parent, [&chosen](QAction *action) {
        chosen.push_back(df::friendActionOf(action));
    });
    // Both ways use the same menu, one after the other, so the second round also shows that the
    // entry still works after it was chosen once.
    for (const char *how : { "keyboard", "screen reader" }) {
        SCOPED_TRACE(how);
        menu->popup(QPoint(40, 40));
        // Key presses and focus depend on the popup really being on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        if (QString::fromLatin1(how) == QStringLiteral("keyboard")) {
            // Down from the first entry, past the divider, to the last one.
            for (int i = 0; i < 4 && QApplication::focusWidget() != entry; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : menu,
                                Qt::Key_Down);
            // Four presses at most, one for each entry that can be chosen. If the divider took a
            // stop of its own, the last entry would not be reached.
            ASSERT_EQ(QApplication::focusWidget(), entry);

            const QImage drawn = entry->grab().toImage();
            const QColor rose = df::ThemeColors().rose;
            int rosePixels = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    rosePixels += drawn.pixelColor(x, y) == rose;
            EXPECT_GT(rosePixels, 10) << "the label is drawn in rose";
            QTest::keyClick(entry, Qt::Key_Return);
        } else {
            QAccessibleInterface *said = QAccessible::queryAccessibleInterface(entry);
            ASSERT_TRUE(said);
            EXPECT_EQ(said->role(), QAccessible::MenuItem);
            EXPECT_EQ(said->text(QAccessible::Name), QStringLiteral("Report and block…"));
            ASSERT_TRUE(said->actionInterface());
            // Presses the entry through its accessibility interface, with no mouse or key event
            // involved.
            said->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // The choice closes the menu; both may take a turn of the event loop.
        const size_t expected = QString::fromLatin1(how) == QStringLiteral("keyboard") ? 1u : 2u;
        EXPECT_TRUE(
            df::testing::waitUntil([&] { return !menu->isVisible() && chosen.size() >= expected; },
                                   df::testing::kPatienceMs));
        EXPECT_FALSE(menu->isVisible());
        ASSERT_EQ(chosen.size(), expected);
        EXPECT_EQ(chosen.back(), FriendAction::reportAndBlock);
    }
}

TEST(CharacterLimit, CutsWhatWasJustTypedAndKeepsWhatStoodAfterTheCursor)
{
    struct Case
    {
        const char *name;
        QString text;
        int cursor;
        QString kept;
        int keptCursor;
    };
    // One visible character made of two code points, a hand and a skin tone, which take four
    // UTF-16 units. Cursor positions count units, so four of them end at 16.
    const QString thumbs = QStringLiteral("👍🏽");
    // The limit is 4. In "abXYcd" with the cursor at 4, "cd" after it is kept, which leaves room
    // for two before it: "XY" goes and the cursor moves back to 2. Only when the text after the
    // cursor is too long by itself is its end cut, as with "abcdef" at 0.
    const Case cases[] = {
        { "fits", QStringLiteral("abc"), 3, QStringLiteral("abc"), 3 },
        { "typed at the end", QStringLiteral("abcde"), 5, QStringLiteral("abcd"), 4 },
        { "typed in the middle", QStringLiteral("abXYcd"), 4, QStringLiteral("abcd"), 2 },
        { "emoji count once", thumbs.repeated(4), 16, thumbs.repeated(4), 16 },
        { "emoji cut whole", thumbs.repeated(5), 20, thumbs.repeated(4), 16 },
        { "emoji typed in the middle",
          thumbs + QStringLiteral("xy") + thumbs.repeated(2),
          6,
          thumbs + QStringLiteral("x") + thumbs.repeated(2),
          5 },
        { "after the cursor alone is too long",
          QStringLiteral("abcdef"),
          0,
          QStringLiteral("abcd"),
          0 },
    };
    for (const Case &c : cases) {
        const df::LimitedText limited = df::keptWithin(c.text, c.cursor, 4);
        EXPECT_EQ(limited.text, c.kept) << c.name;
        EXPECT_EQ(limited.cursor, c.keptCursor) << c.name;
    }
}

class Actions : public df::testing::FriendsOnStandin
{
protected:
    void SetUp() override
    {
        FriendsOnStandin::SetUp();
        bob = someone(QStringLiteral("bob@example.com"), QStringLiteral("Bob"), true);
        cy = someone(QStringLiteral("cy@example.com"), QStringLiteral("Cy"), true);
        resync();
        window.resize(800, 600);
        window.show();
        // Forgets the traffic of the set-up, so the tests see only what their action sent.
        standin.clearRequests();
    }

    // Looks by the friend's own name and returns a copy, which stays usable after the person has
    // left the friend list. A missing friend throws, which googletest reports as a failure of the
    // test.
    df::api::Profile friendNamed(const QString &name) const
    {
        for (const df::api::Profile &person : state.friends())
            if (person.name() == name)
                return person;
        throw std::runtime_error("no such friend");
    }

    // Starts the action and gives its dialog.
    df::AlertDialog *open(const df::api::Profile &person, FriendAction action)
    {
        // Kept in a member because the action goes on after this returns: it is waiting for the
        // dialog. Callers check the dialog for null.
        running = df::testing::start(df::runFriendAction(&window, state, person, action));
        return df::testing::shownDialog<df::AlertDialog>();
    }

    // Ends the dialog as the case says and waits for the action to finish.
    void end(df::AlertDialog *dialog, const QString &how)
    {
        // "closed" stands for closing the window without choosing a button. Other words are taken
        // as the label of the button to click.
        if (how == QLatin1String("closed"))
            dialog->close();
        else
            df::testing::buttonNamed(dialog, how)->click();
        EXPECT_TRUE(waitFor([this] { return running->done; }));
        idle();
    }

    QWidget window;
    StandinUser bob;
    StandinUser cy;
    std::shared_ptr<df::testing::Started<void>> running;
};

TEST_F(Actions, TheNicknameFormHoldsThirtyTwoCharactersAndSavesOrRemovesIt)
{
    df::testing::Themed themed;
    const df::api::Profile bobSeen = friendNamed(QStringLiteral("Bob"));
    df::AlertDialog *dialog = open(bobSeen, FriendAction::nickname);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(running->done) << "waits for the dialog without a loop of its own";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Nickname for Bob"));
    auto *field = dialog->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(
        df::testing::shows(dialog, QStringLiteral("Only you see it. Leave empty to remove it.")));
    const QString forty = QStringLiteral("Bobby-the-Builder-of-Great-Tall-Towers!!");
    ASSERT_EQ(forty.size(), 40);
    QTest::keyClicks(field, forty);
    // Typing goes on past the limit and the surplus is dropped. What stays is
    // "Bobby-the-Builder-of-Great-Tall-", exactly 32 characters, without "Towers!!".
    EXPECT_EQ(field->text(), forty.left(32));
    df::testing::shoot(*dialog, QStringLiteral("add-friend-nickname"), { 420, 220 });
    end(dialog, QStringLiteral("Save"));
    EXPECT_EQ(relayCalls(), QStringList({ "PUT v2/nicknames" }));
    EXPECT_EQ(
        lastBody(QStringLiteral("v2/nicknames")),
        Json({ { "id", bob.id.toStdString() }, { "nickname", forty.left(32).toStdString() } }));
    EXPECT_EQ(state.displayName(bobSeen), forty.left(32));

    // The title keeps the friend's own name; the form starts from the nickname.
    struct Case
    {
        const char *how;
        const char *typed; // none: left as it is
        QStringList sent;
        QString nameAfter;
    };
    // The order matters: the first two must leave the nickname in place, because each case expects
    // the form to start from it. Saving the empty field removes it and so comes last.
    const Case cases[] = {
        { "Cancel", "", {}, forty.left(32) },
        { "closed", "", {}, forty.left(32) },
        { "Save", "", { "PUT v2/nicknames" }, QStringLiteral("Bob") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        standin.clearRequests();
        const QString before = state.displayName(bobSeen);
        dialog = open(bobSeen, FriendAction::nickname);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Nickname for Bob"));
        field = dialog->findChild<QLineEdit *>();
        // The display name is the nickname at this point, so the form starts from it while the
        // title still says Bob.
        EXPECT_EQ(field->text(), before);
        field->setText(QString::fromUtf8(c.typed));
        end(dialog, QString::fromUtf8(c.how));
        EXPECT_EQ(relayCalls(), c.sent);
        EXPECT_EQ(state.displayName(bobSeen), c.nameAfter);
    }
}

TEST_F(Actions, UnfriendAndBlockRunOnlyWhenConfirmed)
{
    const df::api::Profile bobSeen = friendNamed(QStringLiteral("Bob"));
    const df::api::Profile cySeen = friendNamed(QStringLiteral("Cy"));
    struct Case
    {
        const char *name;
        df::api::Profile person;
        FriendAction action;
        QString title;
        QString message;
        const char *how;
        QStringList sent; // syncs included
        QString notice;
    };
    const QString unfriendMessage = QStringLiteral(
        "You will stop seeing each other and your chat will close. You can add each other again "
        "later.");
    const QString blockMessage = QStringLiteral("You stop being friends and they cannot send you a "
                                                "friend request again. They are not told.");
    // The cancelled cases run first, while both are still friends and no notice has been set.
    // Unfriending sends a single DELETE and no sync, whereas blocking is followed by a sync.
    const Case cases[] = {
        { "unfriend cancelled",
          bobSeen,
          FriendAction::unfriend,
          "Unfriend Bob?",
          unfriendMessage,
          "Cancel",
          {},
          QString() },
        { "unfriend closed",
          bobSeen,
          FriendAction::unfriend,
          "Unfriend Bob?",
          unfriendMessage,
          "closed",
          {},
          QString() },
        { "block cancelled",
          cySeen,
          FriendAction::block,
          "Block Cy?",
          blockMessage,
          "Cancel",
          {},
          QString() },
        { "block closed",
          cySeen,
          FriendAction::block,
          "Block Cy?",
          blockMessage,
          "closed",
          {},
          QString() },
        { "unfriend",
          bobSeen,
          FriendAction::unfriend,
          "Unfriend Bob?",
          unfriendMessage,
          "Unfriend",
          { QStringLiteral("DELETE v2/connections/") + bob.id },
          QStringLiteral("You are no longer friends with Bob.") },
        { "block",
          cySeen,
          FriendAction::block,
          "Block Cy?",
          blockMessage,
          "Block",
          { "POST v2/block", "GET v2/sync" },
          QStringLiteral("Cy is blocked.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearRequests();
        // The profiles were copied before the loop, so each case has its person whatever has
        // happened to the friend list.
        df::AlertDialog *dialog = open(c.person, c.action);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_TRUE(df::testing::shows(dialog, c.message));
        end(dialog, QString::fromUtf8(c.how));
        EXPECT_EQ(relayCalls(true), c.sent);
        EXPECT_EQ(state.notice(), c.notice);
    }
    EXPECT_EQ(lastBody(QStringLiteral("v2/block")), Json({ { "id", cy.id.toStdString() } }));
    // Bob was unfriended and Cy blocked, so blocking must end the friendship as well.
    EXPECT_TRUE(state.friends().isEmpty());
}

TEST_F(Actions, AReportNeedsAReasonAndBlocksWithIt)
{
    df::testing::Themed themed;
    const df::api::Profile bobSeen = friendNamed(QStringLiteral("Bob"));
    // With a nickname set, the title shows which name is used: the report says "Bobby", unlike the
    // nickname form, which keeps to the friend's own name.
    ASSERT_TRUE(df::testing::await(state.setNickname(bobSeen, QStringLiteral("Bobby"))));
    idle();
    standin.clearRequests();
    struct Case
    {
        const char *typed;
        const char *how;
        QStringList sent;
    };
    // Pressing the button with a blank reason must finish the action and send nothing, just like
    // cancelling. Only the last case gets through, so Bob is still a friend for each dialog before
    // it.
    const Case cases[] = {
        { "", "Report and block", {} },
        { "  \n\t ", "Report and block", {} },
        { "They keep sending me spam.", "Cancel", {} },
        { "They keep sending me spam.", "closed", {} },
        { "  They keep sending me spam.\n",
          "Report and block",
          { "POST v2/block", "GET v2/sync" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        df::AlertDialog *dialog = open(bobSeen, FriendAction::reportAndBlock);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Report Bobby")) << "the display name";
        auto *field = dialog->findChild<QPlainTextEdit *>();
        ASSERT_TRUE(field);
        auto *counter = dialog->findChild<QLabel *>(QStringLiteral("counter"));
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->text(), QStringLiteral("0/500"));
        field->setPlainText(QString::fromUtf8(c.typed));
        // The counter takes the text as typed, blanks included: "  \n\t " gives "5/500", and the
        // last reason gives "29/500" although only 26 characters of it are sent. size() counts
        // UTF-16 units, which equal characters for these plain texts.
        EXPECT_EQ(counter->text(), QStringLiteral("%1/500").arg(QString::fromUtf8(c.typed).size()));
        if (c.sent.size())
            df::testing::shoot(*dialog, QStringLiteral("add-friend-report"), { 420, 300 });
        end(dialog, QString::fromUtf8(c.how));
        EXPECT_EQ(relayCalls(true), c.sent);
    }
    // The blanks and the line break around the reason are gone from what is sent.
    EXPECT_EQ(lastBody(QStringLiteral("v2/block")),
              Json({ { "id", bob.id.toStdString() }, { "reason", "They keep sending me spam." } }));
    // Only the end of the notice is compared, so the name it starts with is left open here.
    EXPECT_TRUE(state.notice().endsWith(
        QStringLiteral(" is blocked and reported. Thank you for telling us.")))
        << state.notice().toStdString();
}

TEST_F(Actions, TheReasonHoldsFiveHundredCharacters)
{
    const df::api::Profile bobSeen = friendNamed(QStringLiteral("Bob"));
    df::AlertDialog *dialog = open(bobSeen, FriendAction::reportAndBlock);
    ASSERT_TRUE(dialog);
    auto *field = dialog->findChild<QPlainTextEdit *>();
    // A flag is two code points and four UTF-16 units but one visible character. The 500 that are
    // kept are 2000 units long, so a limit that counted units or code points would cut far
    // earlier.
    const QString flag = QStringLiteral("🇳🇴");
    field->setPlainText(flag.repeated(520));
    EXPECT_EQ(field->toPlainText(), flag.repeated(500));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("counter"))->text(),
              QStringLiteral("500/500"));
    // Ends the action that is still waiting for its dialog, and shows that a full reason is not
    // sent when the user cancels.
    end(dialog, QStringLiteral("Cancel"));
    EXPECT_EQ(relayCalls(true), QStringList());
}

} // namespace

// The tray's menu and clicks against a tray that records what it was given: which entries show
// for which state, the menu rebuilt only when what it lists changed, and each key's action.

#include "companion/system_tray.h"

#include <df_testkit/await_task.h>

namespace df {
namespace {

// These tests drive the tray logic without a desktop: RecordingTray stands in for the platform's
// icon, keeps each menu it is given and lets a test fire clicks through the handler it received.
// trayMenu is checked directly, with menus flattened to text by linesOf. For SystemTray, TrayWorld
// supplies actions that read its fields and note each call in done. A test calls start() first,
// then changes a field and calls refresh(), or clicks a key, and compares the recorded menus or
// actions.
class RecordingTray final : public TrayIcon
{
public:
    bool show(const QString &iconFile, const QString &tooltip, QString *whyNot) override
    {
        shownIcon = iconFile;
        shownTip = tooltip;
        // The caller may pass null for whyNot when it does not want the reason.
        if (!available && whyNot)
            *whyNot = QStringLiteral("no tray here");
        return available;
    }
    void setMenu(const QList<TrayMenuEntry> &menu) override { menus << menu; }
    void setEventHandler(std::function<void(const TrayEvent &)> handler) override
    {
        this->handler = std::move(handler);
    }
    void remove() override { ++removed; }

    // Needs a handler, so a test clicks only after a successful start; calling an empty
    // std::function throws.
    void click(const QString &key) { handler({ TrayEvent::Kind::itemClicked, key }); }

    bool available = true;
    QString shownIcon;
    QString shownTip;
    // The whole history is kept, so its size tells how often the menu was built.
    QList<QList<TrayMenuEntry>> menus;
    std::function<void(const TrayEvent &)> handler;
    int removed = 0;
};

// The menu as lines: "-" a separator, "> label: a, b" a submenu, else "key label".
QStringList linesOf(const QList<TrayMenuEntry> &menu)
{
    QStringList lines;
    for (const TrayMenuEntry &entry : menu) {
        switch (entry.kind) {
        case TrayMenuEntry::Kind::separator:
            lines << QStringLiteral("-");
            break;
        case TrayMenuEntry::Kind::item:
            lines << entry.key + QLatin1Char(' ') + entry.label;
            break;
        case TrayMenuEntry::Kind::submenu: {
            QStringList items;
            // Each item becomes key=label, for example "wave:ABC=Mia".
            for (const TrayMenuEntry &item : entry.entries)
                items << item.key + QLatin1Char('=') + item.label;
            lines << QStringLiteral("> ") + entry.label + QStringLiteral(": ")
                    + items.join(QStringLiteral(", "));
            break;
        }
        }
    }
    return lines;
}

// Counts from 1, so "P12" is the twelfth friend and the cut after twelve can be read from the
// keys.
TrayPeople peopleCounted(int count)
{
    TrayPeople people;
    for (int i = 1; i <= count; ++i)
        people.append({ QStringLiteral("P%1").arg(i), QStringLiteral("Friend %1").arg(i) });
    return people;
}

TEST(TrayMenu, EntriesFollowTheStateAndTheFirstTwelveFriends)
{
    // The ampersand has to reach the label unchanged; some menu toolkits would take it for a
    // shortcut mark.
    const TrayPeople two = { { QStringLiteral("ABC"), QStringLiteral("Mia") },
                             { QStringLiteral("D1"), QStringLiteral("Tom & Jerry") } };
    // After the friends the flags are: assistant on, work mode on, a way to send, a toggle
    // available. Here work mode is off, so its entry offers to turn it on.
    EXPECT_EQ(
        linesOf(trayMenu(two, true, false, true, true)),
        (QStringList { QStringLiteral("open Open Dovel Fennet"),
                       QStringLiteral("fennet Chat with Fennet"),
                       QStringLiteral("fennet-toggle Turn Fennet off"),
                       QStringLiteral("-"),
                       QStringLiteral("> Wave hello to\u2026: wave:ABC=Mia, wave:D1=Tom & Jerry"),
                       QStringLiteral("> Send a hug to\u2026: hug:ABC=Mia, hug:D1=Tom & Jerry"),
                       QStringLiteral("-"),
                       QStringLiteral("work Work mode (hide avatars and sounds)"),
                       QStringLiteral("-"),
                       QStringLiteral("quit Quit Dovel Fennet") }));

    // No friends, the assistant off, work mode on, no toggle: nothing before the work entry.
    EXPECT_EQ(linesOf(trayMenu({}, false, true, true, false)),
              (QStringList { QStringLiteral("open Open Dovel Fennet"),
                             QStringLiteral("-"),
                             QStringLiteral("work Turn off Work mode"),
                             QStringLiteral("-"),
                             QStringLiteral("quit Quit Dovel Fennet") }));
    // Only the first three entries are compared. The assistant is off, so the chat entry is gone
    // and the toggle reads "on".
    EXPECT_EQ(linesOf(trayMenu(two, false, false, false, true)).mid(0, 3),
              (QStringList { QStringLiteral("open Open Dovel Fennet"),
                             QStringLiteral("fennet-toggle Turn Fennet on"),
                             QStringLiteral("-") }))
        << "without a way to send there are no friend submenus";

    // With the assistant off and no toggle the order is open, separator, wave, hug, which puts the
    // hug submenu at index 3. Of thirteen friends it lists P1 to P12.
    const QList<TrayMenuEntry> thirteen = trayMenu(peopleCounted(13), false, false, true, false);
    const TrayMenuEntry &hugs = thirteen.at(3);
    ASSERT_EQ(hugs.kind, TrayMenuEntry::Kind::submenu);
    ASSERT_EQ(hugs.entries.size(), 12);
    EXPECT_EQ(hugs.entries.first().key, QStringLiteral("hug:P1"));
    EXPECT_EQ(hugs.entries.last().key, QStringLiteral("hug:P12"));

    // The signature is the two flags in the order given, then the friends as key=name; refresh can
    // compare such a text instead of whole menus.
    EXPECT_EQ(traySignature(false, true, two.mid(0, 1)), QStringLiteral("false|true|ABC=Mia"));
}

// The state behind the actions and a record of what they did. The lambdas capture this, so a
// TrayWorld has to stay where it was built and not be copied or moved.
struct TrayWorld
{
    TrayWorld()
    {
        actions.people = [this] { return people; };
        actions.open = [this] { done << QStringLiteral("open"); };
        actions.fennet = [this] { done << QStringLiteral("fennet"); };
        actions.quit = [this] { done << QStringLiteral("quit"); };
        actions.send = [this](const QString &person, const QString &gesture) {
            done << gesture + QStringLiteral(" to ") + person;
        };
        actions.toggleFennet = [this] { done << QStringLiteral("toggle"); };
        // Flips the flag itself, so the next menu built from it shows the other wording.
        actions.toggleWorkMode = [this] {
            workMode = !workMode;
            done << QStringLiteral("work");
        };
        actions.fennetEnabled = [this] { return fennetOn; };
        actions.workMode = [this] { return workMode; };
    }

    // True only if the task finished at once and answered true; the value is not read while the
    // task is unfinished.
    bool start()
    {
        const auto started = testing::start(tray.start(actions));
        return started->done && *started->value;
    }

    // Shared with the tray, and declared before it because members are initialised in that order
    // and the tray's initialiser uses it.
    std::shared_ptr<RecordingTray> icon = std::make_shared<RecordingTray>();
    QStringList logged;
    SystemTray tray { icon,
                      QStringLiteral("/bundle/data/assets/tray.ico"),
                      [this](const QString &line) { logged << line; } };
    TrayActions actions;
    TrayPeople people = { { QStringLiteral("ABC"), QStringLiteral("Mia") } };
    bool fennetOn = true;
    bool workMode = false;
    QStringList done;
};

TEST(SystemTray, ShowsTheIconAndRebuildsTheMenuOnlyWhenItsContentChanges)
{
    TrayWorld w;
    ASSERT_TRUE(w.start());
    EXPECT_EQ(w.icon->shownIcon, QStringLiteral("/bundle/data/assets/tray.ico"));
    EXPECT_EQ(w.icon->shownTip, QStringLiteral("Dovel Fennet"));
    ASSERT_EQ(w.icon->menus.size(), 1);

    w.tray.refresh(); // the state changed elsewhere: the same menu
    EXPECT_EQ(w.icon->menus.size(), 1);

    // The click flips work mode and refresh() follows; one more menu in total means the change was
    // built once, not twice.
    w.icon->click(QStringLiteral("work"));
    w.tray.refresh();
    ASSERT_EQ(w.icon->menus.size(), 2);
    EXPECT_TRUE(linesOf(w.icon->menus.last()).contains(QStringLiteral("work Turn off Work mode")));

    // The key stays ABC and only the name differs, so names have to count as menu content.
    w.people[0].second = QStringLiteral("Mia R.");
    w.tray.refresh();
    EXPECT_EQ(w.icon->menus.size(), 3) << "a new display name rebuilds the menu";

    // Mia and thirteen more make fourteen friends, of whom Mia and P1 to P11 are listed: that is
    // the fourth menu. "Late" comes fifteenth, outside the list, so the count stays at four.
    w.people << peopleCounted(13);
    w.tray.refresh();
    w.people << QPair<QString, QString>(QStringLiteral("LATE"), QStringLiteral("Late"));
    w.tray.refresh();
    EXPECT_EQ(w.icon->menus.size(), 4) << "a friend past the twelfth changes nothing";
}

TEST(SystemTray, EachKeyRunsItsActionAndMalformedKeysNothing)
{
    TrayWorld w;
    ASSERT_TRUE(w.start());
    // The key is split at its first colon, so "hug:x:y" is a hug to "x:y". ":ABC" lacks the
    // gesture and "wave" the person, and "nonsense" is no known key, so these three run nothing.
    for (const char *key : { "open",
                             "fennet",
                             "fennet-toggle",
                             "quit",
                             "wave:ABC",
                             "hug:x:y",
                             ":ABC",
                             "wave",
                             "nonsense" })
        w.icon->click(QString::fromLatin1(key));
    // A left click on the icon opens the window, which is the last "open" in the list; a right
    // click runs no action.
    w.icon->handler({ TrayEvent::Kind::leftClick, {} });
    w.icon->handler({ TrayEvent::Kind::rightClick, {} });
    EXPECT_EQ(w.done,
              (QStringList { QStringLiteral("open"),
                             QStringLiteral("fennet"),
                             QStringLiteral("toggle"),
                             QStringLiteral("quit"),
                             QStringLiteral("wave to ABC"),
                             QStringLiteral("hug to x:y"),
                             QStringLiteral("open") }));

    testing::await(w.tray.remove());
    EXPECT_EQ(w.icon->removed, 1);
}

TEST(SystemTray, NoTrayAnswersFalseAndSaysWhy)
{
    TrayWorld w;
    // Set before start(), which is when the icon is shown.
    w.icon->available = false;
    EXPECT_FALSE(w.start());
    EXPECT_EQ(w.logged,
              QStringList { QStringLiteral("The menu-bar icon could not be shown: no tray here") });
    // A tray that could not be shown is given no menu.
    EXPECT_TRUE(w.icon->menus.isEmpty());

    // An empty icon pointer means there is no tray at all; start() still has to finish at once
    // with false and log a reason of its own.
    SystemTray none(
        {}, QStringLiteral("tray.ico"), [&w](const QString &line) { w.logged << line; });
    const auto started = testing::start(none.start(w.actions));
    ASSERT_TRUE(started->done);
    EXPECT_FALSE(*started->value);
    EXPECT_EQ(w.logged.last(),
              QStringLiteral("The menu-bar icon could not be shown: no tray module"));
}

} // namespace
} // namespace df

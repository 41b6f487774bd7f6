// The shipped program's pop-up menus as a screen reader reaches them: each menu, once shown, is in
// the accessibility tree with its entries named, and an entry pressed through its accessible action
// does what it says and closes the menu. The account menu, the theatre's invite and leave menus,
// the overlay's quick menu on a friend's character and the tray icon's menu (a tray that embeds
// icons, where the program draws the menu itself), driven through AT-SPI with a private X server,
// window manager, compositing manager, tray, bus and keyring, and friends on the stand-in.
// Screenshots go to build/screenshots/menus-program-*.
#include "tests/agent_flow.h"

using df::Json;
using namespace df::testing;

namespace {

class MenusProgram : public AgentFlow
{
protected:
    MenusProgram()
        : AgentFlow(QStringLiteral("menus-program"))
    { }

    void SetUp() override
    {
        AgentFlow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *tool : { "trayer", "xcompmgr" })
            if (run("which", { QString::fromLatin1(tool) }).first != 0)
                DF_CANNOT_RUN() << tool << " is not installed";
        _compositor.setProcessEnvironment(environment());
        _compositor.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(_compositor.waitForStarted(kPatience));
    }

    void TearDown() override
    {
        AgentFlow::TearDown();
        if (_compositor.state() != QProcess::NotRunning) {
            _compositor.kill();
            _compositor.waitForFinished(3000);
        }
    }

    // The entries of the showing pop-up menus, as the tree names them.
    QStringList entries()
    {
        QStringList names;
        for (const Shown &e : find([](const Shown &e) { return e.role == "menu item"; }))
            names << e.name;
        return names;
    }

    // Waits until a pop-up menu shows in the tree with `expected` among its entries; keeps a
    // screenshot of it.
    void waitForMenu(const std::string &what, const QStringList &expected, const QString &shot)
    {
        QStringList seen;
        const bool shown = waitUntil(
            [&] {
                seen = entries();
                return !find(named(QString(), "popup menu")).empty()
                    && std::all_of(expected.begin(), expected.end(), [&](const QString &entry) {
                           return seen.contains(entry);
                       });
            },
            kPatience);
        screen(QStringLiteral("menus-program-") + shot);
        if (!shown) {
            dump();
            throw std::runtime_error("the " + what + " never showed in the tree with its entries: "
                                     + seen.join(u'|').toStdString());
        }
    }

    // Presses an element through its accessible action, as a screen reader does.
    QStringList pressThroughAction(const QString &name, const char *role = nullptr)
    {
        Json request = { { "op", "press" }, { "name", name.toStdString() } };
        if (role)
            request["role"] = role;
        QStringList pressed;
        const Json answer = ask(request);
        for (const Json &r : answer.at("pressed"))
            pressed << QString::fromStdString(r.get<std::string>());
        return pressed;
    }

    // Presses a menu's entry through its accessible action; the menu leaves the tree. Judged by
    // what follows: on a loaded machine the reader's call may time out while the entry's work
    // (a page built, a request sent) still runs, though the press went through.
    void pressEntry(const QString &name)
    {
        const QStringList pressed = pressThroughAction(name, "menu item");
        EXPECT_TRUE(waitUntil([&] { return !entries().contains(name); }, kPatience))
            << "the menu closes once " << qPrintable(name)
            << " is pressed; the agent pressed: " << qPrintable(pressed.join(u','));
    }

    // The moments of `gesture` that `reader`'s own sync shows from `sender`.
    int momentsFrom(const StandinUser &reader, const StandinUser &sender, const char *gesture)
    {
        const auto [status, body] = _standin->relay("GET", QStringLiteral("v2/sync"), reader);
        if (status != 200)
            return -1;
        int count = 0;
        for (const Json &moment : Json::parse(body.toStdString()).value("moments", Json::array()))
            count += textOf(moment, "sender") == sender.id && textOf(moment, "gesture") == gesture;
        return count;
    }

    // A point on the part of a character that shows while it peeks from its edge of the screen,
    // outside the boxes of `others`: characters side by side overlap.
    static QPoint peekingPart(const QRect &box, const std::vector<QRect> &others)
    {
        const QRect screen(0, 0, 1600, 900); // the fixture's X server
        const bool sideways = box.width() > box.height();
        QPoint at = box.center();
        if (sideways)
            at.setX(box.center().x() < screen.center().x() ? box.left() + box.width() / 4
                                                           : box.left() + box.width() * 3 / 4);
        else
            at.setY(box.center().y() < screen.center().y() ? box.top() + box.height() / 4
                                                           : box.top() + box.height() * 3 / 4);
        const auto free = [&](QPoint p) {
            return std::none_of(
                others.begin(), others.end(), [p](const QRect &r) { return r.contains(p); });
        };
        // Along the edge, the nearest point of the box that no other box holds.
        for (int step = 0; step < std::max(box.width(), box.height()); ++step) {
            for (const int sign : { 1, -1 }) {
                const QPoint p = sideways ? QPoint(at.x(), at.y() + sign * step)
                                          : QPoint(at.x() + sign * step, at.y());
                if (box.contains(p) && free(p))
                    return p;
            }
        }
        return at;
    }

    // The middle of the tray's first icon: the first window trayer embeds, as X lists them.
    QPoint trayIcon() const
    {
        const QString trays = run("xdotool",
                                  { QStringLiteral("search"),
                                    QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--class"),
                                    QStringLiteral("trayer") })
                                  .second;
        // A child's line ends in its size and its place on the screen: "24x24+12+0  +12+0".
        static const QRegularExpression child(
            QStringLiteral("(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
        for (const QString &tray : trays.split(u'\n', Qt::SkipEmptyParts)) {
            const QString tree
                = run("xwininfo",
                      { QStringLiteral("-tree"), QStringLiteral("-id"), tray.trimmed() })
                      .second;
            for (const QString &line : tree.split(u'\n')) {
                const QRegularExpressionMatch m = child.match(line.trimmed());
                const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
                if (m.hasMatch() && w > 4 && h > 4 && w <= 64 && h <= 64)
                    return QPoint(m.captured(3).toInt() + w / 2, m.captured(4).toInt() + h / 2);
            }
        }
        return {};
    }

    // One call on the session bus, through the agent: its printed answer.
    QString
    call(const QString &to, const QString &path, const char *method, const QStringList &args)
    {
        Json request = { { "op", "bus" },
                         { "args",
                           { "call",
                             "--dest",
                             to.toStdString(),
                             "--object-path",
                             path.toStdString(),
                             "--method",
                             method } } };
        for (const QString &arg : args)
            request["args"].push_back(arg.toStdString());
        return textOf(ask(request), "out");
    }

    QProcess _compositor;
};

TEST_F(MenusProgram, EachPopUpMenuShowsInTheTreeAndItsEntriesRunThroughTheirActions)
{
    const StandinUser ann
        = _standin->registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    const StandinUser ben
        = _standin->registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
    const StandinUser cal
        = _standin->registeredUser(QStringLiteral("cal@example.com"), QStringLiteral("Cal"));
    _standin->makeFriends(ann, ben);
    _standin->makeFriends(ann, cal);
    _standin->keepChosenName(ann, QStringLiteral("Ann"));
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));

    startAgent(false);
    ask({ { "op", "tray" }, { "on", true } });
    ask({ { "op", "start" } });
    signIn(ann.email);

    // The account menu, from its button pressed as a screen reader presses it.
    waitFor("the account menu's button", named(QStringLiteral("Account menu"), "push button"));
    pressThroughAction(QStringLiteral("Account menu"));
    waitForMenu("account menu", { "Change my avatar", "Sign out" }, "account");
    pressEntry(QStringLiteral("Change my avatar"));
    waitFor("the Studio", saying(QStringLiteral("Studio")));
    screen(QStringLiteral("menus-program-studio"));

    // The theatre: a party with Ben, Cal to invite from its menu, then the leave menu.
    pressOn("the Vezor section", named(QStringLiteral("Vezor"), "push button"));
    const Shown question = waitFor("the Vezor page", saying(QStringLiteral("Who’s coming?")))[0];
    pressOn("Ben's chip", [&](const Shown &e) {
        return e.name == QLatin1String("Ben") && e.box.top() > question.box.top()
            && (e.role == "check box" || e.role == "toggle button" || e.role == "push button");
    });
    pressOn("Start watching", [](const Shown &e) {
        return e.name == QStringLiteral("🍿 Start watching") && e.enabled;
    });
    waitFor("the theatre's invite button",
            [](const Shown &e) { return e.name == QLatin1String("Invite"); });
    pressThroughAction(QStringLiteral("Invite"));
    waitForMenu("theatre's invite menu", { "Cal" }, "invite");
    const int asked = int(requests().size());
    pressEntry(QStringLiteral("Cal"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList made = requests().mid(asked);
            return std::any_of(made.begin(), made.end(), [](const QString &r) {
                return r.startsWith(QLatin1String("POST")) && r.endsWith(QLatin1String("/invite"));
            });
        },
        kPatience))
        << "the invitation went to the stand-in: "
        << requests().mid(asked).join(u'|').toStdString();

    pressThroughAction(QStringLiteral("Leave"));
    waitForMenu("theatre's leave menu", { "Leave the party", "End it for everyone" }, "leave");
    pressEntry(QStringLiteral("End it for everyone"));
    waitFor("the Vezor page again", saying(QStringLiteral("Who’s coming?")));

    // The overlay: the app put away, a right click on Ben's character, a hug from its menu.
    ask({ { "op", "close" } });
    EXPECT_TRUE(waitUntil(
        [&] { return find(named(QStringLiteral("Account menu"), "push button")).empty(); },
        kPatience))
        << "the app is put away";
    const auto onTheDesktop = [](const QString &name) {
        return [name](const Shown &e) { return e.name == name && e.box.width() > 40; };
    };
    const Shown benOnTheDesktop = waitFor("Ben on the desktop", onTheDesktop("Ben"))[0];
    std::vector<QRect> others;
    for (const char *name : { "Ann", "Cal" })
        for (const Shown &e : find(onTheDesktop(QString::fromLatin1(name))))
            others.push_back(e.box);
    const int hugs = momentsFrom(ben, ann, "hug");
    const QPoint grip = peekingPart(benOnTheDesktop.box, others);
    ask({ { "op", "click" }, { "x", grip.x() }, { "y", grip.y() }, { "button", 3 } });
    waitForMenu("overlay's quick menu", { "Wave to Ben", "Send a hug ♡", "Open chat" }, "quick");
    pressEntry(QStringLiteral("Send a hug ♡"));
    EXPECT_TRUE(waitUntil([&] { return momentsFrom(ben, ann, "hug") == hugs + 1; }, kPatience))
        << "the menu's hug reached Ben";

    // The tray icon's menu, drawn by the program beside a tray that embeds icons.
    const QPoint icon = trayIcon();
    ASSERT_FALSE(icon.isNull()) << "the tray shows no icon";
    ask({ { "op", "click" }, { "x", icon.x() }, { "y", icon.y() }, { "button", 3 } });
    waitForMenu("tray's menu", { "Open Dovel Fennet", "Quit Dovel Fennet" }, "tray");
    pressEntry(QStringLiteral("Open Dovel Fennet"));
    waitFor("the app again", named(QStringLiteral("Account menu"), "push button"));
    screen(QStringLiteral("menus-program-opened"));
}

// Where a StatusNotifierItem host shows the tray (most desktops), the menu is drawn by the
// desktop's panel from the program's dbusmenu, and read out by the panel's own accessibility: what
// the program owes is each entry labelled and carried out when the panel activates it.
TEST_F(MenusProgram, TheTrayMenuGivenToAStatusNotifierHostIsLabelledAndItsEntriesRun)
{
    const StandinUser ann
        = _standin->registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    _standin->keepChosenName(ann, QStringLiteral("Ann"));
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    startAgent(false);
    ask({ { "op", "host" } });
    ask({ { "op", "start" } });
    signIn(ann.email);

    const char *property = "org.freedesktop.DBus.Properties.Get";
    static const QRegularExpression quoted(QStringLiteral("'([^']+)'"));
    QString item;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString items = call(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                       QStringLiteral("/StatusNotifierWatcher"),
                                       property,
                                       { QStringLiteral("org.kde.StatusNotifierWatcher"),
                                         QStringLiteral("RegisteredStatusNotifierItems") });
            item = quoted.match(items).captured(1);
            return !item.isEmpty();
        },
        kPatience))
        << "the tray's item on the bus";
    const QString service = item.section(u'/', 0, 0);
    const QString itemPath = u'/' + item.section(u'/', 1);
    static const QRegularExpression objectPath(QStringLiteral("objectpath '([^']+)'"));
    const QString menu
        = objectPath
              .match(call(service,
                          itemPath,
                          property,
                          { QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu") }))
              .captured(1);
    ASSERT_FALSE(menu.isEmpty()) << "the item names its menu";

    // Every entry of the layout, separators aside, has a label.
    const QString layout = call(service,
                                menu,
                                "com.canonical.dbusmenu.GetLayout",
                                { QStringLiteral("--"),
                                  QStringLiteral("0"),
                                  QStringLiteral("-1"),
                                  QStringLiteral("@as []") });
    static const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{([^{}]*)\\}"));
    static const QRegularExpression label(QStringLiteral("'label': <'((?:[^'\\\\]|\\\\.)*)'>"));
    QMap<QString, QString> ids;
    int unlabelled = 0;
    for (auto m = entry.globalMatch(layout); m.hasNext();) {
        const QRegularExpressionMatch e = m.next();
        if (e.captured(1) == QLatin1String("0")
            || e.captured(2).contains(QLatin1String("'type': <'separator'>")))
            continue;
        const QString said = label.match(e.captured(2)).captured(1);
        unlabelled += said.isEmpty();
        ids.insert(said, e.captured(1));
    }
    EXPECT_EQ(unlabelled, 0) << layout.toStdString();
    for (const char *expected : { "Open Dovel Fennet", "Quit Dovel Fennet" })
        EXPECT_TRUE(ids.contains(QString::fromUtf8(expected)))
            << expected << " in " << layout.toStdString();

    // The panel activates "Quit Dovel Fennet": the program ends.
    call(service,
         menu,
         "com.canonical.dbusmenu.Event",
         { ids.value(QStringLiteral("Quit Dovel Fennet")),
           QStringLiteral("clicked"),
           QStringLiteral("<0>"),
           QStringLiteral("0") });
    EXPECT_TRUE(waitUntil(
        [&] {
            return !ask({ { "op", "running" } }).value("running", true);
        },
        kPatience))
        << "the program ends";
}

} // namespace

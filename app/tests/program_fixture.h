#pragma once
// What the tests of the shipped program stand on: a private X server with a window manager, a
// private D-Bus session with its own keyring, and the stand-in on the backend address the program
// was built with. The program is driven like a person would: clicks and typing, found on
// screenshots.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <optional>
#include <standin_process.h>
#include <string>

namespace df::testing {

inline const QString kProgram = df::paths::bundle() + QStringLiteral("/DovelFennet");
inline constexpr QRgb kCream = 0xFFFAF7F1;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kPlum = 0xFF79618A;
inline constexpr QRgb kPaleRose = 0xFFF8E4E7;
inline constexpr QRgb kLineGrey = 0xFFE4DCE1;
// How long a program may take to end on a loaded machine: a sanity bound, not a figure it must
// meet (its own limits run on the fake clock in the state's tests).
inline constexpr int kEndPatienceMs = 30000;

inline bool portTaken(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(500);
}

// The port of the backend address the program was built with: where its stand-in listens.
inline quint16 builtBackendPort()
{
    return quint16(QUrl(QStringLiteral(DF_BACKEND_URL)).port(80));
}

// Why the shipped program cannot be tried on this machine; empty when it can. It must have been
// built for a stand-in here, and a stand-in or a copy of the program that already runs here would
// answer in our place.
inline std::string programCannotRunHere()
{
    if (QUrl(QStringLiteral(DF_BACKEND_URL)).host() != QStringLiteral("127.0.0.1"))
        return "the program was built for another backend than the stand-in";
    const quint16 port = builtBackendPort();
    if (portTaken(port) || portTaken(47809))
        return "port " + std::to_string(port) + " or 47809 is taken on this machine";
    return {};
}

// Whether `image` shows the home screen in `window`, nothing over it: at mid-height, the white
// sidebar down the window's left side, then its line-grey divider, then the cream of the section
// beside it (a spark show covers the whole window).
inline bool homeShowsOn(const QImage &image, const QRect &window)
{
    if (image.isNull() || window.width() < 400)
        return false;
    const int y = window.center().y();
    for (int x = window.left() + 10; x < window.left() + 400; ++x) {
        if (image.pixel(x, y) == kLineGrey && image.pixel(x - 10, y) == kWhite
            && image.pixel(x + 10, y) == kCream)
            return true;
    }
    return false;
}

// One horizontal band of the account screen's centre column, told apart by its fill.
struct Block
{
    enum Kind { field, button, error, other } kind;
    QRect box;
};

// The centre column of the window on a screenshot, top to bottom: runs of rows that are not all
// cream. A band as wide as the 380-pixel column is told by its fill just inside its two ends,
// where no left-aligned text reaches: fields are white, the primary button plum, the error strip
// pale rose. Text, the fox and links are "other". The column may sit a little off the window's
// centre (a scroll bar takes room in a small window).
inline std::vector<Block> blocksOf(const QImage &image, const QRect &window)
{
    const int from = window.center().x() - 200, to = window.center().x() + 200;
    auto classify = [&](int top, int bottom) {
        const int y = (top + bottom) / 2;
        int left = to, right = from;
        for (int x = from; x <= to; ++x) {
            if (image.pixel(x, y) != kCream) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        Block block { Block::other, QRect(QPoint(left, top), QPoint(right, bottom)) };
        const QRgb inLeft = image.pixel(left + 4, y), inRight = image.pixel(right - 4, y);
        if (right - left < 300 || inLeft != inRight)
            return block;
        if (inLeft == kWhite)
            block.kind = Block::field;
        else if (inLeft == kPlum)
            block.kind = Block::button;
        else if (inLeft == kPaleRose)
            block.kind = Block::error;
        return block;
    };
    std::vector<Block> blocks;
    int top = -1;
    for (int y = window.top() + 2; y <= window.bottom() - 2; ++y) {
        bool content = false;
        for (int x = from; x <= to && !content; x += 2)
            content = image.pixel(x, y) != kCream;
        if (content && top < 0)
            top = y;
        if (!content && top >= 0) {
            blocks.push_back(classify(top, y - 1));
            top = -1;
        }
    }
    return blocks;
}

inline int count(const std::vector<Block> &blocks, Block::Kind kind)
{
    return int(std::count_if(
        blocks.begin(), blocks.end(), [&](const Block &b) { return b.kind == kind; }));
}

class ProgramFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _backendPort = builtBackendPort();
        if (const std::string why = programCannotRunHere(); !why.empty())
            DF_CANNOT_RUN() << why;
        for (const char *tool : { "openbox", "dbus-daemon", "gnome-keyring-daemon", "xdotool" })
            if (run(tool, { QStringLiteral("--version") }).first < 0)
                DF_CANNOT_RUN() << tool << " is not installed";

        ASSERT_TRUE(_home.isValid());
        _xvfb = std::make_unique<df::testing::Xvfb>(QSize(1600, 900));
        ASSERT_TRUE(_xvfb->running()) << "Xvfb did not start";

        // A session bus and a keyring of this test only, unlocked with a throwaway password.
        _bus.start(QStringLiteral("dbus-daemon"),
                   { QStringLiteral("--session"),
                     QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1") });
        ASSERT_TRUE(_bus.waitForStarted(df::testing::kPatienceMs));
        ASSERT_TRUE(df::testing::waitUntil([this] { return _bus.canReadLine(); },
                                           df::testing::kPatienceMs));
        _busAddress = QString::fromUtf8(_bus.readLine()).trimmed();
        ASSERT_TRUE(startKeyring()) << "the keyring did not come up";

        ASSERT_TRUE(df::testing::startWindowManager(_wm, environment()))
            << "the window manager did not come up";

        _standin = std::make_unique<df::testing::StandinProcess>(
            QStringList { QStringLiteral("--port"), QString::number(_backendPort) });
        ASSERT_EQ(_standin->port(), _backendPort);
        _standin->recordDetails(true);
        QDir().mkpath(df::paths::screenshots());
    }

    void TearDown() override
    {
        for (auto &p : _programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        for (QProcess *p : { &_accessibility, &_wm, &_keyring, &_bus }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // The keyring daemon, unlocked with its password: at set-up, and again after a lock, as the
    // next login would.
    bool startKeyring()
    {
        _keyring.setProcessEnvironment(environment());
        _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                       { QStringLiteral("--foreground"),
                         QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets") });
        if (!_keyring.waitForStarted(df::testing::kPatienceMs))
            return false;
        _keyring.write("throwaway keyring password");
        _keyring.closeWriteChannel();
        return df::testing::waitUntil(
            [this] {
                return secrets({ QStringLiteral("--dest=org.freedesktop.DBus"),
                                 QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus.ListNames") })
                           .contains(QStringLiteral("org.freedesktop.secrets"))
                    && keyringLocked() == false;
            },
            df::testing::kPatienceMs);
    }
    // The accessibility bus of this test's session, started here rather than on the first
    // program's request: on a loaded machine that on-demand start outlasts D-Bus's reply timeout,
    // and a program that asked too early never joins. Waits, with a generous bound, until the
    // bus and its registry answer. A program started afterwards with accessibility on joins it.
    void startAccessibilityBus()
    {
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (!QFileInfo(launcher).isExecutable())
            DF_CANNOT_RUN() << "no accessibility bus: at-spi2-core is not installed";
        _accessibility.setProcessEnvironment(environment());
        _accessibility.start(launcher, { QStringLiteral("--launch-immediately") });
        ASSERT_TRUE(_accessibility.waitForStarted(df::testing::kPatienceMs))
            << "the accessibility bus's launcher did not start";
        const bool answers = df::testing::waitUntil(
            [this] {
                const QString address = accessibilityAddress();
                return !address.isEmpty()
                    && run("dbus-send",
                           { QStringLiteral("--bus=") + address,
                             QStringLiteral("--print-reply"),
                             QStringLiteral("--reply-timeout=20000"),
                             QStringLiteral("--dest=org.a11y.atspi.Registry"),
                             QStringLiteral("/org/a11y/atspi/accessible/root"),
                             QStringLiteral("org.a11y.atspi.Accessible.GetChildren") })
                           .first
                    == 0;
            },
            kAccessibilityPatienceMs);
        ASSERT_TRUE(answers) << "the accessibility bus did not answer within "
                             << kAccessibilityPatienceMs / 1000 << " s";
    }
    // The accessibility bus's address as the session tells it; empty while it does not answer.
    QString accessibilityAddress() const
    {
        const QString reply = run("dbus-send",
                                  { QStringLiteral("--session"),
                                    QStringLiteral("--print-reply"),
                                    QStringLiteral("--reply-timeout=20000"),
                                    QStringLiteral("--dest=org.a11y.Bus"),
                                    QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.a11y.Bus.GetAddress") })
                                  .second;
        static const QRegularExpression quoted(QStringLiteral("string \"([^\"]+)\""));
        return quoted.match(reply).captured(1);
    }
    // A sanity bound for a start under load, not a figure the bus must meet.
    static constexpr int kAccessibilityPatienceMs = 180000;

    // A call on the session bus; its printed reply.
    QString secrets(const QStringList &call) const
    {
        return run("dbus-send",
                   QStringList { QStringLiteral("--session"), QStringLiteral("--print-reply") }
                       + call)
            .second;
    }
    std::optional<bool> keyringLocked() const
    {
        const QString reply = secrets({ QStringLiteral("--dest=org.freedesktop.secrets"),
                                        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                        QStringLiteral("string:org.freedesktop.Secret.Collection"),
                                        QStringLiteral("string:Locked") });
        if (reply.contains(QStringLiteral("boolean true")))
            return true;
        if (reply.contains(QStringLiteral("boolean false")))
            return false;
        return std::nullopt;
    }
    // Locks the keyring as the desktop's lock does: no prompt, entries stay but cannot be
    // read or removed.
    void lockKeyring() const
    {
        secrets({ QStringLiteral("--dest=org.freedesktop.secrets"),
                  QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                  QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default") });
    }
    // How many keychain entries hold a sign-in, locked or not (the search reads no secret).
    int storedSessions() const
    {
        return int(secrets({ QStringLiteral("--dest=org.freedesktop.secrets"),
                             QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service.SearchItems"),
                             QStringLiteral("dict:string:string:user,dovelfennet.session") })
                       .count(QStringLiteral("object path")));
    }

    QProcessEnvironment environment(const char *runtime = "run") const
    {
        QProcessEnvironment env
            = _home.environment(_xvfb ? _xvfb->display() : QString(), QString::fromLatin1(runtime));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _busAddress);
        return env;
    }

    // `runtime` is the program's per-user folder: another one gets past the program's own lock,
    // as a copy started in another session would.
    QProcess *start(const char *runtime = "run")
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(runtime));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(kProgram, {});
        process->waitForStarted(df::testing::kPatienceMs);
        _programs.push_back(std::move(process));
        return _programs.back().get();
    }

    std::pair<int, QString> run(const char *program, const QStringList &args) const
    {
        return df::testing::runTool(environment(), program, args);
    }
    void xdotool(const QStringList &args) const { run("xdotool", args); }

    QString visibleWindow() const { return df::testing::programWindow(environment()); }
    QRect windowRect() const { return df::testing::windowGeometry(environment(), visibleWindow()); }

    QImage screen(const QString &name = QStringLiteral("program-now")) const
    {
        const QString path
            = df::paths::screenshots() + QStringLiteral("/") + name + QStringLiteral(".png");
        if (!df::testing::screenshot(_xvfb->display(), path))
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    std::vector<Block> blocks(const QString &name = QStringLiteral("program-now")) const
    {
        const QImage image = screen(name);
        return image.isNull() ? std::vector<Block>() : blocksOf(image, windowRect());
    }

    // A first sign-in makes the account's keys and shows their recovery key over everything,
    // the box to tick holding the keyboard: ticked, then "Done" pressed.
    bool saveRecoveryKey()
    {
        const bool shown = df::testing::waitUntil(
            [&] {
                const QImage image = screen();
                const QRect window = windowRect();
                if (image.isNull() || window.isEmpty())
                    return false;
                // The barrier: the content's cream under black at alpha 0x47 (on the right: the
                // home screen's sidebar on the left is white), under the name prompt's barrier
                // too when that shows.
                const QColor seen = image.pixelColor(window.right() - 12, window.center().y());
                return dimmedCream(seen, 0x47, 1) || dimmedCream(seen, 0x47, 2);
            },
            df::testing::kPatienceMs);
        if (!shown)
            return false;
        screen(QStringLiteral("program-recovery-key"));
        key(QStringLiteral("space"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        return true;
    }

    // The code form filled in with the code mailed to `email`, then the new account's recovery
    // key saved.
    void enterMailedCode(const QString &email)
    {
        const QString code = _standin->latestCode(email, QStringLiteral("signup"));
        ASSERT_EQ(code.size(), 6);
        click(field(0));
        type(code);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(saveRecoveryKey()) << "the recovery key: " << log().toStdString();
    }

    // Signs up through the account screen's create form with the mailed code.
    void signUp(const QString &email)
    {
        ASSERT_TRUE(waitForFields(2)) << "the account screen: " << log().toStdString();
        const std::vector<Block> signIn = blocks();
        ASSERT_FALSE(signIn.empty());
        click(signIn.back().box);
        ASSERT_TRUE(df::testing::waitUntil([&] { return blocks().size() == signIn.size() - 1; },
                                           df::testing::kPatienceMs));
        click(field(0));
        type(email);
        click(field(1));
        type(QStringLiteral("secret-pass"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForFields(1)) << "the code form";
        enterMailedCode(email);
    }

    // Whether `seen` is the content's cream under `layers` dimmings of black at `alpha`.
    static bool dimmedCream(const QColor &seen, int alpha, int layers)
    {
        double kept = 1;
        for (int i = 0; i < layers; ++i)
            kept *= (255 - alpha) / 255.0;
        const QColor cream(kCream);
        const auto near
            = [kept](int channel, int base) { return std::abs(channel - base * kept) <= 3; };
        return near(seen.red(), cream.red()) && near(seen.green(), cream.green())
            && near(seen.blue(), cream.blue());
    }

    // Whether the window shows the name prompt alone over the app: its barrier at the right edge
    // and one field in the centre column.
    bool promptShows(const QString &name = QStringLiteral("program-now"))
    {
        const QImage image = screen(name);
        const QRect window = windowRect();
        if (image.isNull() || window.width() < 400)
            return false;
        const QColor edge = image.pixelColor(window.right() - 12, window.center().y());
        return dimmedCream(edge, 0x47, 1) && count(blocksOf(image, window), Block::field) == 1;
    }

    // The name prompt's field, where it shows.
    QRect promptField()
    {
        for (const Block &b : blocks())
            if (b.kind == Block::field)
                return b.box;
        return {};
    }

    // Keeps the suggested name through the name prompt: its field, then Enter.
    bool chooseName()
    {
        if (!df::testing::waitUntil([&] { return promptShows(); }, df::testing::kPatienceMs))
            return false;
        click(promptField());
        key(QStringLiteral("Return"));
        return df::testing::waitUntil([&] { return !promptShows(); }, df::testing::kPatienceMs);
    }

    // Writes a preference before the program's first start, as an earlier run would have.
    void seedPreference(const QString &key, const QString &value)
    {
        const QString path = _home.filePath(QStringLiteral("config/DovelFennet/preferences.ini"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(QStringLiteral("[General]\n%1=%2\n").arg(key, value).toUtf8());
    }

    // Waits until the centre column shows `fields` fields (and an error strip when asked).
    bool waitForFields(int fields, bool error = false)
    {
        return df::testing::waitUntil(
            [&] {
                const auto now = blocks();
                return count(now, Block::field) == fields && (count(now, Block::error) > 0) == error
                    && (count(now, Block::button) > 0) == (fields > 0);
            },
            df::testing::kPatienceMs);
    }

    // Waits until the home screen shows.
    bool waitForHome()
    {
        return df::testing::waitUntil([&] { return homeShows(); }, df::testing::kPatienceMs);
    }
    // Whether the home screen shows now, nothing over it.
    bool homeShows(const QString &name = QStringLiteral("program-now"))
    {
        const QImage image = screen(name);
        return homeShowsOn(image, windowRect());
    }

    void click(const QRect &box) const
    {
        // Typing goes to the active window; make sure it is ours.
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), visibleWindow() });
        xdotool({ QStringLiteral("mousemove"),
                  QString::number(box.center().x()),
                  QString::number(box.center().y()),
                  QStringLiteral("click"),
                  QStringLiteral("1") });
    }
    void type(const QString &text) const
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
    }
    void key(const QString &name) const { xdotool({ QStringLiteral("key"), name }); }
    // Fills the account screen's two fields with an address and the test password, and sends them.
    void signInWith(const QString &email) const
    {
        click(field(0));
        type(email);
        click(field(1));
        type(df::testing::StandinProcess::kTestPassword);
        key(QStringLiteral("Return"));
    }

    QRect field(int index) const
    {
        int i = 0;
        for (const Block &b : blocks())
            if (b.kind == Block::field && i++ == index)
                return b.box;
        return {};
    }

    QString log() const { return _home.log(); }
    int logged(const QString &text) const { return _home.logged(text); }

    // The value of a preference as the program wrote it; empty when there is none.
    QString storedPreference(const QString &key) const
    {
        QFile f(_home.filePath(QStringLiteral("config/DovelFennet/preferences.ini")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QRegularExpression line(QStringLiteral("(?m)^") + QRegularExpression::escape(key)
                                      + QStringLiteral("=(.*)$"));
        return line.match(QString::fromUtf8(f.readAll())).captured(1).trimmed();
    }
    QString storedInstallId() const { return storedPreference(QStringLiteral("df.installId")); }

    // "POST /auth/v1/signup" for every request the stand-in received, oldest first.
    QStringList requests() const
    {
        QStringList lines;
        for (const auto &r : _standin->requests()) {
            // The stand-in is the maker's site too: the updater's check is not the backend's.
            if (r.path == QStringLiteral("/updates.json")
                || r.path.startsWith(QStringLiteral("/releases/")))
                continue;
            lines << r.method + QLatin1Char(' ') + r.path;
        }
        return lines;
    }
    // The "X-DF-Install" of every relay call, one entry per call ("" when it had none).
    QStringList installHeaders() const
    {
        QStringList ids;
        for (const auto &r : _standin->requests()) {
            if (!r.path.startsWith(QStringLiteral("/functions/v1/relay/")))
                continue;
            QString id;
            for (const auto &[name, value] : r.headers)
                if (name.compare("X-DF-Install", Qt::CaseInsensitive) == 0)
                    id = QString::fromLatin1(value);
            ids << id;
        }
        return ids;
    }

    // Closes the window as the window manager's close button does; whether the program ended.
    bool close(QProcess *program)
    {
        run("wmctrl", { "-c", "Dovel Fennet" });
        return program->waitForFinished(kEndPatienceMs);
    }

    quint16 _backendPort = 0;
    df::testing::ProgramHome _home { { QStringLiteral("run"), QStringLiteral("run2") } };
    std::unique_ptr<df::testing::Xvfb> _xvfb;
    QProcess _bus;
    QString _busAddress;
    QProcess _keyring;
    QProcess _wm;
    QProcess _accessibility;
    std::unique_ptr<df::testing::StandinProcess> _standin;
    std::vector<std::unique_ptr<QProcess>> _programs;
};

} // namespace df::testing

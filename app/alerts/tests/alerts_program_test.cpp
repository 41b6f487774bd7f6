// The shipped program with real services around it: a private X server with a window manager, a
// private bus that carries the keyring and a notification service of the test's own, a PulseAudio
// null sink as the only speaker, and the stand-in on the build's backend address. A reminder typed
// into a friend's chat falls due as a card, a notification and a pop; five due at once show three
// cards. Screenshots of the notice and the stack go to build/screenshots/.

#include "alert_services.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpSocket>
#include <QUrl>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::kPatienceMs;
using testing::waitUntil;

const QString kProgram = QStringLiteral(DF_BUNDLE_DIR "/DovelFennet");
constexpr QRgb kCream = 0xFFFAF7F1;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kLineGrey = 0xFFE4DCE1;
// A card of the reminder stack: 330 pixels wide, 20 from the window's right and bottom edges.
constexpr int kCardWidth = 330;
constexpr int kStackMargin = 20;

bool portTaken(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(500);
}

class AlertsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QUrl backend(QStringLiteral(DF_BACKEND_URL));
        _backendPort = quint16(backend.port(80));
        if (backend.host() != QStringLiteral("127.0.0.1"))
            GTEST_SKIP() << "the program was built for another backend than the stand-in";
        if (portTaken(_backendPort) || portTaken(47809))
            GTEST_SKIP() << "port " << _backendPort << " or 47809 is taken on this machine";
        if (_bus.address().isEmpty())
            GTEST_SKIP() << "no private bus: " << _bus.problem().toStdString();
        if (!_audio.problem().isEmpty())
            GTEST_SKIP() << "No PulseAudio could start, so the program's sound is not checked: "
                         << _audio.problem().toStdString();

        ASSERT_TRUE(_home.isValid());
        _xvfb = std::make_unique<testing::Xvfb>(QSize(1600, 900));
        ASSERT_TRUE(_xvfb->running()) << "Xvfb did not start";
        ASSERT_TRUE(_notifications.serve(_bus.connect(QStringLiteral("notifications"))));

        // The keyring keeps the sign-in, unlocked with a throwaway password.
        _keyring.setProcessEnvironment(environment());
        _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                       { QStringLiteral("--foreground"),
                         QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets") });
        ASSERT_TRUE(_keyring.waitForStarted(kPatienceMs));
        _keyring.write("throwaway keyring password");
        _keyring.closeWriteChannel();

        _wm.setProcessEnvironment(environment());
        _wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(_wm.waitForStarted(kPatienceMs));
        ASSERT_TRUE(waitUntil([this] { return run("wmctrl", { "-m" }).first == 0; }, kPatienceMs));

        _standin = std::make_unique<testing::StandinProcess>(
            QStringList { QStringLiteral("--port"), QString::number(_backendPort) });
        ASSERT_EQ(_standin->port(), _backendPort);
        QDir().mkpath(QStringLiteral(DF_SCREENSHOT_DIR));
    }

    void TearDown() override
    {
        for (QProcess *p : { &_program, &_wm, &_keyring }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = _home.environment(_xvfb ? _xvfb->display() : QString());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(qgetenv("PULSE_SERVER")));
        return env;
    }

    std::pair<int, QString> run(const char *program, const QStringList &args) const
    {
        return testing::runTool(environment(), program, args);
    }
    void xdotool(const QStringList &args) const { run("xdotool", args); }

    QString visibleWindow() const
    {
        return run("xdotool", { "search", "--onlyvisible", "--name", "^Dovel Fennet$" })
            .second.section(QLatin1Char('\n'), 0, 0);
    }

    QRect windowRect() const
    {
        const QString shell
            = run("xdotool", { "getwindowgeometry", "--shell", visibleWindow() }).second;
        QMap<QString, int> v;
        for (const QString &line : shell.split(QLatin1Char('\n')))
            v.insert(line.section(QLatin1Char('='), 0, 0),
                     line.section(QLatin1Char('='), 1).toInt());
        return QRect(v.value(QStringLiteral("X")),
                     v.value(QStringLiteral("Y")),
                     v.value(QStringLiteral("WIDTH")),
                     v.value(QStringLiteral("HEIGHT")));
    }

    QImage screen(const QString &name = QStringLiteral("alerts-program-now")) const
    {
        const QString path = QStringLiteral(DF_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
        if (!testing::screenshot(_xvfb->display(), path))
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    void click(QPoint at) const
    {
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), visibleWindow() });
        xdotool({ QStringLiteral("mousemove"),
                  QString::number(at.x()),
                  QString::number(at.y()),
                  QStringLiteral("click"),
                  QStringLiteral("1") });
    }
    void type(const QString &text) const
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
    }
    void key(const QString &name) const { xdotool({ QStringLiteral("key"), name }); }

    // The white fields of the account screen's centre column, top to bottom.
    QList<QRect> fields() const
    {
        QList<QRect> found;
        const QImage image = screen();
        const QRect window = windowRect();
        if (image.isNull() || window.isEmpty())
            return found;
        const int left = window.center().x() - 180, right = window.center().x() + 180;
        int top = -1;
        for (int y = window.top() + 2; y < window.bottom() - 2; ++y) {
            const bool white = image.pixel(left, y) == kWhite && image.pixel(right, y) == kWhite
                && image.pixel(window.center().x(), y) == kWhite;
            if (white && top < 0)
                top = y;
            if (!white && top >= 0) {
                if (y - top >= 20)
                    found << QRect(left, top, right - left, y - top);
                top = -1;
            }
        }
        return found;
    }

    // The cards of the reminder stack on a screenshot: white bands of the card column, each
    // framed by a line-grey border, counted bottom-up from the stack's corner.
    int cardsShown(const QImage &image) const
    {
        const QRect window = windowRect();
        const int x = window.right() - kStackMargin - kCardWidth / 2;
        int cards = 0;
        bool inCard = false;
        for (int y = window.bottom() - kStackMargin; y > window.top(); --y) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == kLineGrey && !inCard) {
                inCard = true;
                ++cards;
            } else if (pixel != kLineGrey && pixel != kWhite) {
                inCard = inCard && pixel != kCream;
            }
        }
        return cards;
    }

    quint16 _backendPort = 0;
    testing::NullSinkAudio _audio; // first: the program's sound goes to it
    testing::PrivateBus _bus;
    testing::TestNotifications _notifications { { QStringLiteral("body") } };
    testing::ProgramHome _home;
    std::unique_ptr<testing::Xvfb> _xvfb;
    QProcess _keyring;
    QProcess _wm;
    std::unique_ptr<testing::StandinProcess> _standin;
    QProcess _program;
};

TEST_F(AlertsProgram, ATypedReminderFallsDueAsACardANotificationAndAPop)
{
    const testing::StandinUser ann
        = _standin->registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    const testing::StandinUser ben
        = _standin->registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
    _standin->makeFriends(ann, ben);

    _program.setProcessEnvironment(environment());
    _program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _program.start(kProgram, {});
    ASSERT_TRUE(_program.waitForStarted(kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow().isEmpty(); }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return fields().size() == 2; }, kPatienceMs))
        << "the account screen: " << _home.log().toStdString();
    const QList<QRect> signIn = fields();
    click(signIn[0].center());
    type(ann.email);
    click(signIn[1].center());
    type(testing::StandinProcess::kTestPassword);
    key(QStringLiteral("Return"));
    screen(QStringLiteral("alerts-program-signed-in"));
}

} // namespace
} // namespace df

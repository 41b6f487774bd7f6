// The shipped program with real services around it: a private X server with a window manager, a
// private bus that carries the keyring and a notification service of the test's own, a PulseAudio
// null sink as the only speaker, and the stand-in on the build's backend address. A reminder typed
// into a friend's chat falls due as a card, a notification and a pop; five due at once show three
// cards. Screenshots of the notice and the stack go to build/screenshots/.

#include "alert_services.h"
#include "tests/program_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::kPatienceMs;
using testing::kProgram;
using testing::kWhite;
using testing::waitUntil;

// The reminder stack sits 20 pixels from the window's right and bottom edges.
constexpr int kStackMargin = 20;
constexpr int kCardPadding = 14; // on the right
constexpr int kShortestCard = 60; // the character's box alone is 72 high
// The first friend's row in the sidebar, from the window's top-left corner.
const QPoint kFriendRow(120, 190);
// A result line stays 4 s; screenshots are taken for a little longer.
constexpr int kNoticeLookMs = 6000;

bool dark(QRgb pixel)
{
    return qRed(pixel) < 90 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

class AlertsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _backendPort = testing::builtBackendPort();
        if (const std::string why = testing::programCannotRunHere(); !why.empty())
            DF_CANNOT_RUN() << why;
        if (_bus.address().isEmpty())
            DF_CANNOT_RUN() << "no private bus: " << _bus.problem().toStdString();
        if (!_audio.problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start, so the program's sound is not checked: "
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

        ASSERT_TRUE(testing::startWindowManager(_wm, environment()));

        _standin = std::make_unique<testing::StandinProcess>(
            QStringList { QStringLiteral("--port"), QString::number(_backendPort) });
        ASSERT_EQ(_standin->port(), _backendPort);
        QDir().mkpath(df::paths::screenshots());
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

    QString visibleWindow() const { return testing::programWindow(environment()); }
    QRect windowRect() const { return testing::windowGeometry(environment(), visibleWindow()); }

    QImage screen(const QString &name = QStringLiteral("alerts-program-now")) const
    {
        const QString path
            = df::paths::screenshots() + QStringLiteral("/") + name + QStringLiteral(".png");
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

    // The cards of the reminder stack on a screenshot: the runs of white, each taller than the
    // composer or a tile, down the cards' right padding (where no text or button reaches).
    int cardsShown(const QImage &image) const
    {
        if (image.isNull())
            return -1;
        const QRect window = windowRect();
        const int x = window.right() - kStackMargin - kCardPadding / 2;
        int cards = 0;
        int run = 0;
        for (int y = window.bottom() - kStackMargin; y > window.top(); --y) {
            if (image.pixel(x, y) == kWhite) {
                ++run;
                continue;
            }
            cards += run >= kShortestCard;
            run = 0;
        }
        return cards;
    }

    // A first sign-in shows the new recovery key over everything, its box to tick holding the
    // keyboard: ticked, then "Done".
    bool saveRecoveryKey()
    {
        const bool shown = waitUntil(
            [&] {
                const QImage image = screen();
                const QRect window = windowRect();
                if (image.isNull() || window.isEmpty())
                    return false;
                // The barrier: cream under black at alpha 0x47.
                const QColor seen = image.pixelColor(window.right() - 12, window.center().y());
                return std::abs(seen.red() - 0xB4) <= 2 && std::abs(seen.green() - 0xB2) <= 2
                    && std::abs(seen.blue() - 0xAE) <= 2;
            },
            kPatienceMs);
        if (!shown)
            return false;
        key(QStringLiteral("space"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        return true;
    }

    bool waitForHome()
    {
        return waitUntil(
            [&] {
                const QImage image = screen();
                return testing::homeShowsOn(image, windowRect());
            },
            kPatienceMs);
    }

    // The chat's composer: the lowest white band across the middle of the chat area. The tiles
    // below it are white boxes too, but narrow: a band must stay white far to the right.
    QRect composerField() const
    {
        const QImage image = screen();
        const QRect window = windowRect();
        if (image.isNull() || window.isEmpty())
            return {};
        const int x = window.left() + 600;
        const auto whiteAcross = [&](int y) {
            for (int right = x; right < x + 400; ++right)
                if (image.pixel(right, y) != kWhite)
                    return false;
            return true;
        };
        for (int y = window.bottom() - 4; y > window.center().y(); --y) {
            if (image.pixel(x, y) != kWhite)
                continue;
            int top = y;
            while (top > window.top() && image.pixel(x, top - 1) == kWhite)
                --top;
            if (y - top >= 24 && whiteAcross((top + y) / 2))
                return QRect(x - 100, top, 200, y - top);
            y = top;
        }
        return {};
    }

    // Screenshots until one shows the result line (kept as alerts-program-notice), for at most
    // a little longer than the line stays.
    bool lookForNotice() const
    {
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < kNoticeLookMs) {
            const QImage image = screen();
            if (noticeShown(image))
                return image.save(df::paths::screenshots()
                                  + QStringLiteral("/alerts-program-notice.png"));
        }
        return false;
    }

    // The result line: a dark label at the stack's corner. The rows near the bottom are all
    // looked at (the window manager's idea of the window's place is off by its frame).
    bool noticeShown(const QImage &image) const
    {
        if (image.isNull())
            return false;
        const QRect window = windowRect();
        for (int y = window.bottom() - kStackMargin - 60; y < window.bottom(); ++y) {
            int darkPixels = 0;
            for (int x = window.right() - kStackMargin - 60; x < window.right() - kStackMargin; ++x)
                darkPixels += dark(image.pixel(x, y));
            if (darkPixels > 40)
                return true;
        }
        return false;
    }

    quint16 _backendPort = 0;
    testing::SoundServer _audio; // first: the program's sound goes to it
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
    // Ann chose her name and saw the tour on an earlier install: no prompt or tour over the home.
    _standin->keepChosenName(ann, QStringLiteral("Ann"));
    {
        const QString path = _home.filePath(QStringLiteral("config/DovelFennet/preferences.ini"));
        QDir().mkpath(QFileInfo(path).path());
        QFile preferences(path);
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly | QIODevice::Append));
        preferences.write("[General]\ndf.introSeen=true\n");
    }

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
    ASSERT_TRUE(saveRecoveryKey()) << _home.log().toStdString();
    ASSERT_TRUE(waitForHome()) << _home.log().toStdString();

    // Ben's chat, then the reminder typed into its composer.
    const QRect window = windowRect();
    click(window.topLeft() + kFriendRow);
    QRect composer;
    ASSERT_TRUE(waitUntil([&] { return !(composer = composerField()).isEmpty(); }, kPatienceMs))
        << "Ben's chat with its composer";
    ASSERT_TRUE(_audio.startRecording());
    click(composer.center());
    type(QStringLiteral("/remind in a sec stretch"));
    key(QStringLiteral("Return"));

    // The result line at once (it stays four seconds, so it is looked for after each command),
    // then the card, the notification and the pop.
    bool noticeSeen = lookForNotice();
    ASSERT_TRUE(waitUntil([&] { return _notifications.shown.size() == 1; }, kPatienceMs))
        << _home.log().toStdString();
    EXPECT_EQ(_notifications.shown[0].summary, QStringLiteral("⏰ Reminder"));
    EXPECT_EQ(_notifications.shown[0].body, QStringLiteral("Stretch"));
    EXPECT_EQ(_notifications.shown[0].appName, QStringLiteral("Dovel Fennet"));
    EXPECT_TRUE(waitUntil([&] { return testing::loudest(_audio.recorded()) > 1000; }, kPatienceMs))
        << "the pop never reached the speaker";
    EXPECT_TRUE(waitUntil([&] { return cardsShown(screen()) == 1; }, kPatienceMs));
    screen(QStringLiteral("alerts-program-card"));

    // Four more fall due: five waiting, three cards.
    for (int i = 2; i <= 5; ++i) {
        type(QStringLiteral("/remind in a sec drink water %1").arg(i));
        key(QStringLiteral("Return"));
        noticeSeen = lookForNotice() || noticeSeen;
    }
    EXPECT_TRUE(noticeSeen) << "no screenshot caught a result line";
    ASSERT_TRUE(waitUntil([&] { return _notifications.shown.size() == 5; }, kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return cardsShown(screen()) == 3; }, kPatienceMs));
    screen(QStringLiteral("alerts-program-stack"));
    EXPECT_EQ(_home.logged(QStringLiteral("Notifications are not available")), 0);
}

} // namespace
} // namespace df

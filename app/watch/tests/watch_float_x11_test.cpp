// The floating window on a real X display under openbox, with a dock reserving the screen's
// bottom 40 pixels and another window holding the focus: what the window manager and xprop say
// of the app's window when it floats and comes back.

#include <QProcess>
#include <QRegularExpression>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::kPatienceMs;
using testing::waitUntil;

// Runs an X tool on `display`; its output.
QString xTool(const QString &display, const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(kPatienceMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class FloatingOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : { "openbox", "xprop", "xwininfo", "wmctrl" })
            if (QProcess::execute(
                    QStringLiteral("sh"),
                    { QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(tool) })
                != 0)
                DF_CANNOT_RUN() << tool << " is not installed (scripts/setup installs it)";
        ASSERT_TRUE(xvfb.running());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), xvfb.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(testing::startWindowManager(wm, environment));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(paths::floatProbe(), {});
        ASSERT_TRUE(probe.waitForStarted(kPatienceMs));
        ASSERT_TRUE(said("frame "));
    }

    void TearDown() override
    {
        for (QProcess *process : { &probe, &wm }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kPatienceMs);
            }
        }
    }

    // Waits until the probe printed a line beginning with `start` after what was read so far.
    bool said(const QString &start)
    {
        return waitUntil(
            [&] {
                out += QString::fromUtf8(probe.readAllStandardOutput());
                const QStringList lines = out.split(u'\n');
                for (int i = read; i < lines.size() - 1; ++i) {
                    if (lines[i].startsWith(start)) {
                        read = i + 1;
                        return true;
                    }
                }
                return false;
            },
            kPatienceMs);
    }

    void command(const char *line) { probe.write(QByteArray(line) + '\n'); }

    QString clientId()
    {
        const QStringList lines = out.split(u'\n').filter(QRegularExpression("^window "));
        return lines.isEmpty() ? QString() : lines.last().section(u' ', 1);
    }

    // The frame the window manager put round the window: x, y, width, height.
    QRect frame()
    {
        const QString tree = xTool(xvfb.display(), "xwininfo", { "-tree", "-id", clientId() });
        const auto parent
            = QRegularExpression("Parent window id: (0x[0-9a-f]+)").match(tree).captured(1);
        const QString info = xTool(xvfb.display(), "xwininfo", { "-id", parent });
        const auto number = [&](const char *label) {
            return QRegularExpression(QString::fromLatin1(label) + ":\\s+(-?\\d+)")
                .match(info)
                .captured(1)
                .toInt();
        };
        return { number("Absolute upper-left X"),
                 number("Absolute upper-left Y"),
                 number("Width"),
                 number("Height") };
    }

    // Whether the whole frame, as the window manager reports its extents, lies on its work area.
    bool onWorkArea()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DISPLAY"), xvfb.display());
        const QRect area = testing::workArea(environment);
        const std::optional<QRect> reported = testing::windowFrame(environment, clientId());
        return !area.isEmpty() && reported && area.contains(*reported);
    }

    QString state()
    {
        return xTool(xvfb.display(), "xprop", { "-id", clientId(), "_NET_WM_STATE" });
    }
    QString active() { return xTool(xvfb.display(), "xprop", { "-root", "_NET_ACTIVE_WINDOW" }); }

    // Polls `what` until it gives `expected`; the last value seen.
    template<typename T> T settlesTo(const std::function<T()> &what, const T &expected)
    {
        T seen = what();
        waitUntil(
            [&] {
                seen = what();
                return seen == expected;
            },
            kPatienceMs);
        return seen;
    }

    testing::Xvfb xvfb { QSize(1920, 1080) };
    QProcess wm;
    QProcess probe;
    QString out;
    int read = 0;
};

TEST_F(FloatingOnX11, FloatsAboveInTheCornerWithoutTakingTheFocusAndComesBack)
{
    // The app's window is mapped first and may hold the focus for a moment; the other window of
    // the probe takes it once the window manager has mapped that one too.
    ASSERT_TRUE(waitUntil(
        [this] {
            const auto id = QRegularExpression("window id # (0x[0-9a-f]+)").match(active());
            return id.hasMatch()
                && id.captured(1).toULongLong(nullptr, 16) != clientId().toULongLong();
        },
        kPatienceMs));
    const QString focusBefore = active();
    // As the program's window starts: the frame at the origin, title bar and all on the screen.
    EXPECT_EQ(settlesTo<QPoint>([this] { return frame().topLeft(); }, QPoint(10, 10)),
              QPoint(10, 10));
    EXPECT_TRUE(waitUntil([this] { return onWorkArea(); }, kPatienceMs));
    const QRect before = frame();
    ASSERT_TRUE(before.isValid()) << "no frame round the window";

    command("float");
    ASSERT_TRUE(said("area "));
    EXPECT_EQ(settlesTo<QRect>([this] { return frame(); }, QRect(1500, 800, 400, 220)),
              QRect(1500, 800, 400, 220))
        << "20 px from the right and from the dock's top";
    EXPECT_TRUE(onWorkArea());
    EXPECT_TRUE(state().contains("_NET_WM_STATE_ABOVE")) << state().toStdString();
    EXPECT_EQ(active(), focusBefore) << "the program in front keeps the focus";

    command("back");
    ASSERT_TRUE(said("area "));
    EXPECT_EQ(settlesTo<QRect>([this] { return frame(); }, before), before);
    EXPECT_TRUE(onWorkArea());
    EXPECT_FALSE(state().contains("_NET_WM_STATE_ABOVE")) << state().toStdString();

    // A window narrower than 720 comes back at 1100 x 760, centred in the area above the dock.
    command("narrow");
    ASSERT_TRUE(said("area "));
    command("float");
    ASSERT_TRUE(said("area "));
    settlesTo<QRect>([this] { return frame(); }, QRect(1500, 800, 400, 220));
    command("back");
    ASSERT_TRUE(said("area "));
    const auto clientInfo = [this] {
        return xTool(xvfb.display(), "xwininfo", { "-id", clientId() });
    };
    waitUntil([&] { return clientInfo().contains("Width: 1100"); }, kPatienceMs);
    const QRect back = frame();
    const QString client = clientInfo();
    EXPECT_TRUE(client.contains("Width: 1100")) << client.toStdString();
    EXPECT_TRUE(client.contains("Height: 760")) << client.toStdString();
    EXPECT_NEAR(back.center().x(), 960, 2) << back.x() << "," << back.y();
    EXPECT_NEAR(back.center().y(), 520, 2) << back.x() << "," << back.y();
}

// Asked to maximise the floating window (a double click on its title bar does that) or to make it
// full screen, it goes back to its corner as it was; back in the room the ordinary window comes
// back as it was before floating, not maximised.
TEST_F(FloatingOnX11, TheFloatingWindowStaysInItsCornerAndComesBackUnmaximised)
{
    EXPECT_TRUE(waitUntil([this] { return onWorkArea(); }, kPatienceMs));
    const QRect before = frame();
    ASSERT_TRUE(before.isValid()) << "no frame round the window";
    const QRect corner(1500, 800, 400, 220);
    // Each request, then one whose mark shows once the window manager got to it: it handles
    // them in turn, so the first has been acted on by then.
    const struct
    {
        const char *change;
        const char *stateWord;
        const char *mark;
        const char *markWord;
    } asks[] = {
        { "add,maximized_vert,maximized_horz",
          "_NET_WM_STATE_MAXIMIZED",
          "add,demands_attention",
          "_NET_WM_STATE_DEMANDS_ATTENTION" },
        { "add,fullscreen",
          "_NET_WM_STATE_FULLSCREEN",
          "add,skip_pager",
          "_NET_WM_STATE_SKIP_PAGER" },
    };
    for (const auto &[change, stateWord, mark, markWord] : asks) {
        SCOPED_TRACE(change);
        command("float");
        ASSERT_TRUE(said("area "));
        ASSERT_EQ(settlesTo<QRect>([this] { return frame(); }, corner), corner);
        xTool(xvfb.display(), "wmctrl", { "-i", "-r", clientId(), "-b", change });
        xTool(xvfb.display(), "wmctrl", { "-i", "-r", clientId(), "-b", mark });
        EXPECT_TRUE(waitUntil([&] { return state().contains(markWord); }, kPatienceMs));
        // The window manager acted on the request; the window takes itself back.
        EXPECT_EQ(settlesTo<QRect>([this] { return frame(); }, corner), corner)
            << frame().x() << "," << frame().y() << " " << frame().width() << "x"
            << frame().height();
        EXPECT_EQ(settlesTo<bool>([&] { return state().contains(stateWord); }, false), false)
            << state().toStdString();
        EXPECT_TRUE(state().contains("_NET_WM_STATE_ABOVE")) << state().toStdString();

        command("back");
        ASSERT_TRUE(said("area "));
        EXPECT_EQ(settlesTo<QRect>([this] { return frame(); }, before), before)
            << frame().x() << "," << frame().y() << " " << frame().width() << "x"
            << frame().height();
        EXPECT_EQ(
            settlesTo<bool>([&] { return state().contains("_NET_WM_STATE_MAXIMIZED"); }, false),
            false)
            << state().toStdString();
        EXPECT_FALSE(state().contains("_NET_WM_STATE_FULLSCREEN")) << state().toStdString();
    }
}

} // namespace
} // namespace df

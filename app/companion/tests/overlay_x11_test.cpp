// The companion's overlay on a real X server: the runner's host window under the window
// controller (in a program of its own), beside openbox, a compositing manager, a 48-pixel tray
// strut on the left and a window beneath that records its clicks. Read back with the X tools.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <memory>

namespace {

using df::testing::kPatienceMs;
using df::testing::runTool;
using df::testing::waitUntil;

class OverlayOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool :
             { "openbox", "xcompmgr", "trayer", "xev", "xprop", "xwininfo", "xdotool" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                DF_CANNOT_RUN() << tool << " is not installed (scripts/setup installs it)";
        }
        _xvfb = std::make_unique<df::testing::Xvfb>(QSize(1600, 900));
        ASSERT_TRUE(_xvfb->running()) << "Xvfb did not start";
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert(QStringLiteral("DISPLAY"), _xvfb->display());
        _env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        startTool("openbox", { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(df::testing::windowManagerAnswers(_env))
            << "the window manager did not come up";
        startTool("xcompmgr", {});
        // A tray that maps while openbox is still settling sometimes has its strut ignored; a
        // fresh one is taken.
        bool strut = false;
        for (int attempt = 0; attempt < 3 && !strut; ++attempt) {
            QProcess *tray
                = startTool("trayer", { "--edge",        "left",  "--align",           "top",
                                        "--widthtype",   "pixel", "--width",           "900",
                                        "--heighttype",  "pixel", "--height",          "48",
                                        "--SetDockType", "true",  "--SetPartialStrut", "true",
                                        "--expand",      "false", "--transparent",     "false" });
            strut = waitUntil(
                [this] {
                    return tool("xprop", { "-root", "_NET_WORKAREA" })
                        .second.contains(" = 48, 0, ");
                },
                kPatienceMs / 4);
            if (!strut) {
                tray->kill();
                tray->waitForFinished(3000);
            }
        }
        ASSERT_TRUE(strut) << "the tray's strut did not shape the work area";
        _xev = startTool("xev", { "-geometry", "700x500+100+300" });
        ASSERT_TRUE(waitUntil(
            [this] {
                _xevWindow = tool("xdotool", { "search", "--name", "Event Tester" })
                                 .second.trimmed()
                                 .section(QLatin1Char('\n'), 0, 0);
                return !_xevWindow.isEmpty();
            },
            kPatienceMs));

        _probe = startTool(df::paths::overlayProbe().toUtf8().constData(), {});
        ASSERT_TRUE(
            waitUntil([this] { return !said(QStringLiteral("window ")).isEmpty(); }, kPatienceMs));
        _window = said(QStringLiteral("window ")).first().section(QLatin1Char(' '), 1);
    }

    void TearDown() override
    {
        for (auto it = _tools.rbegin(); it != _tools.rend(); ++it) {
            (*it)->kill();
            (*it)->waitForFinished(3000);
        }
    }

    QProcess *startTool(const char *program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(_env);
        process->start(QString::fromUtf8(program), arguments);
        EXPECT_TRUE(process->waitForStarted(kPatienceMs)) << program;
        _tools.push_back(std::move(process));
        return _tools.back().get();
    }

    std::pair<int, QString> tool(const char *program, const QStringList &arguments)
    {
        return runTool(_env, program, arguments);
    }

    void send(const QString &command)
    {
        _probe->write((command + QLatin1Char('\n')).toUtf8());
        _probe->waitForBytesWritten(kPatienceMs);
    }

    // The probe's lines so far that begin with `start`.
    QStringList said(const QString &start)
    {
        _probeOutput += QString::fromUtf8(_probe->readAllStandardOutput());
        QStringList lines;
        for (const QString &line : _probeOutput.split(QLatin1Char('\n'))) {
            if (line.startsWith(start))
                lines << line;
        }
        return lines;
    }

    int clicksBeneath()
    {
        _xevOutput += QString::fromUtf8(_xev->readAllStandardOutput());
        return int(_xevOutput.count(QStringLiteral("ButtonPress event")));
    }

    QString windowInfo() { return tool("xwininfo", { "-id", _window }).second; }
    QString property(const char *name)
    {
        return tool("xprop", { "-id", _window, QString::fromLatin1(name) }).second;
    }
    QString activeWindow() { return tool("xdotool", { "getactivewindow" }).second.trimmed(); }

    std::unique_ptr<df::testing::Xvfb> _xvfb;
    QProcessEnvironment _env;
    std::vector<std::unique_ptr<QProcess>> _tools;
    QProcess *_xev = nullptr;
    QProcess *_probe = nullptr;
    QString _xevWindow;
    QString _window;
    QString _probeOutput;
    QString _xevOutput;
};

TEST_F(OverlayOnX11, TheCroppedOverlayFloatsAboveLetsClicksThroughAndComesBackAsTheWindow)
{
    // The compositing manager has to own _NET_WM_CM_S0 first; it may come up after the probe.
    ASSERT_TRUE(waitUntil(
        [this] {
            send(QStringLiteral("compositing"));
            QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("0.2") });
            return !said(QStringLiteral("composited yes")).isEmpty();
        },
        kPatienceMs))
        << "no compositing manager owns _NET_WM_CM_S0";
    const QString ordinary = windowInfo();
    EXPECT_TRUE(ordinary.contains(QStringLiteral("Depth: 32"))) << ordinary.toStdString();
    EXPECT_TRUE(property("_NET_FRAME_EXTENTS").contains(QStringLiteral("= 1, 1, 20, 5")))
        << "openbox frames the ordinary window";

    // The window beneath has the focus; floating with one character box must not take it.
    tool("xdotool", { "windowactivate", "--sync", _xevWindow });
    send(QStringLiteral("float 100 700 100 50"));
    ASSERT_TRUE(waitUntil([this] { return !said(QStringLiteral("view 96,672 128x96")).isEmpty(); },
                          kPatienceMs))
        << "the view, snapped to the 32-pixel grid, after the shrink's wait";
    const QString cropped = windowInfo();
    for (const char *line : { "Absolute upper-left X:  96",
                              "Absolute upper-left Y:  672",
                              "Width: 128",
                              "Height: 96",
                              "Depth: 32" })
        EXPECT_TRUE(cropped.contains(QString::fromLatin1(line))) << line << "\n"
                                                                 << cropped.toStdString();
    const QString states = property("_NET_WM_STATE");
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(property("_NET_FRAME_EXTENTS").contains(QStringLiteral("= 0, 0, 0, 0")))
        << "no frame";
    EXPECT_EQ(activeWindow(), _xevWindow) << "the window beneath keeps the focus";

    // The window beneath shows through the overlay around the box.
    // A fresh build has no screenshot folder yet when this test runs alone.
    QDir().mkpath(df::paths::screenshots());
    const QString shot = df::paths::screenshots() + QStringLiteral("/companion-overlay-x11.png");
    ASSERT_TRUE(df::testing::screenshot(_xvfb->display(), shot));
    const QImage screen(shot);
    EXPECT_EQ(screen.pixelColor(150, 725), QColor(0x6B, 0x3A, 0x5C)) << "the box";
    EXPECT_EQ(screen.pixelColor(210, 760), QColor(Qt::white)) << "the window beneath, not black";

    // Off the box a click reaches the window beneath; on it, the overlay takes it.
    const int before = clicksBeneath();
    tool("xdotool", { "mousemove", "210", "760" });
    QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("0.6") }); // a few pointer polls
    tool("xdotool", { "click", "1" });
    EXPECT_TRUE(waitUntil([&] { return clicksBeneath() == before + 1; }, kPatienceMs));
    tool("xdotool", { "mousemove", "150", "720" });
    QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("0.6") });
    tool("xdotool", { "click", "1" });
    QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("0.5") });
    EXPECT_EQ(clicksBeneath(), before + 1);

    // Moved away, it is put back within a keep run, with one line.
    tool("xdotool", { "windowmove", _window, "300", "300" });
    ASSERT_TRUE(waitUntil([this] { return !said(QStringLiteral("log window drifted")).isEmpty(); },
                          kPatienceMs));
    EXPECT_TRUE(waitUntil(
        [this] { return windowInfo().contains(QStringLiteral("Absolute upper-left X:  96")); },
        kPatienceMs));
    QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("1.5") }); // another keep run
    EXPECT_EQ(said(QStringLiteral("log window drifted")),
              QStringList { QStringLiteral(
                  "log window drifted: wanted 96,672 128x96, found 300,300 128x96") });

    // The tray's strut on the left: the taskbar edge, and the cursor over it lies off the work
    // area.
    tool("xdotool", { "mousemove", "20", "450" });
    send(QStringLiteral("report"));
    tool("xdotool", { "mousemove", "800", "450" });
    QProcess::execute(QStringLiteral("sleep"), { QStringLiteral("0.3") });
    send(QStringLiteral("report"));
    ASSERT_TRUE(
        waitUntil([this] { return said(QStringLiteral("edge ")).size() == 2; }, kPatienceMs));
    EXPECT_EQ(said(QStringLiteral("edge ")),
              (QStringList { QStringLiteral("edge left offWorkArea true"),
                             QStringLiteral("edge left offWorkArea false") }));

    // Back to the ordinary window: its place, size and frame.
    send(QStringLiteral("normal"));
    ASSERT_TRUE(
        waitUntil([this] { return !said(QStringLiteral("normal")).isEmpty(); }, kPatienceMs));
    EXPECT_TRUE(waitUntil(
        [this] { return property("_NET_FRAME_EXTENTS").contains(QStringLiteral("= 1, 1, 20, 5")); },
        kPatienceMs));
    QString back;
    EXPECT_TRUE(waitUntil(
        [&] {
            back = windowInfo();
            return back.contains(QStringLiteral("Absolute upper-left X:  200"))
                && back.contains(QStringLiteral("Absolute upper-left Y:  150"))
                && back.contains(QStringLiteral("Width: 1100"))
                && back.contains(QStringLiteral("Height: 700"));
        },
        kPatienceMs))
        << back.toStdString();
    EXPECT_FALSE(property("_NET_WM_STATE").contains(QStringLiteral("ABOVE")));

    // Minimised behind the app's back, the ordinary window is the runner's to bring back at the
    // next keep run, with one line.
    tool("xdotool", { "windowminimize", _window });
    ASSERT_TRUE(waitUntil([this] { return !said(QStringLiteral("log window was lost")).isEmpty(); },
                          kPatienceMs));
    EXPECT_TRUE(
        waitUntil([this] { return windowInfo().contains(QStringLiteral("Map State: IsViewable")); },
                  kPatienceMs));
    EXPECT_EQ(said(QStringLiteral("log window was lost")),
              QStringList { QStringLiteral("log window was lost (minimized or off-screen) while "
                                           "DesiredNormal; putting it back") });
}

} // namespace

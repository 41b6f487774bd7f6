// The Windows program, cross-built with MinGW on the Win32 test engine, run under Wine on a
// private X server. The test engine speaks the program's channels over standard input and output
// (runner/windows/testing/test_engine.cpp), and paints its view in one colour.
//
// The Wine prefix is made once (wineboot is slow) and reused by every test of every run; the
// tests run one at a time, as all programs of one prefix share one Windows session.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

using df::testing::kPatienceMs;
using df::testing::runTool;
using df::testing::waitUntil;

namespace {

constexpr quint32 kWsExTransparent = 0x20;
constexpr quint32 kWsExLayered = 0x80000;

// What the test engine's "state" line says of the program's top-level window.
struct WineWindowState
{
    QString windowClass;
    bool visible = false;
    bool iconic = false;
    QRect frame;
    QSize client;
    quint32 exStyle = 0;
};

std::optional<WineWindowState> parseWineState(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("^state class=(\\S+) visible=(\\d) iconic=(\\d) frame=(-?\\d+),(-?\\d+),"
                       "(\\d+),(\\d+) client=(\\d+)x(\\d+) exstyle=0x([0-9a-f]+)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    WineWindowState state;
    state.windowClass = match.captured(1);
    state.visible = match.captured(2) == QLatin1String("1");
    state.iconic = match.captured(3) == QLatin1String("1");
    state.frame = QRect(match.captured(4).toInt(),
                        match.captured(5).toInt(),
                        match.captured(6).toInt(),
                        match.captured(7).toInt());
    state.client = QSize(match.captured(8).toInt(), match.captured(9).toInt());
    state.exStyle = match.captured(10).toUInt(nullptr, 16);
    return state;
}

// Runs a Wine tool to its end: its exit code (-1 when it did not finish) and both its outputs, as
// Wine says why it failed on standard error.
std::pair<int, QString> runToolErrors(const QProcessEnvironment &environment,
                                      const char *program,
                                      const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(program), arguments);
    if (!process.waitForStarted(kPatienceMs) || !process.waitForFinished(kPatienceMs))
        return { -1, {} };
    return { process.exitCode(), QString::fromUtf8(process.readAll()).trimmed() };
}

// One run of DovelFennet.exe under Wine, its standard output read line by line.
class WineProgram
{
public:
    explicit WineProgram(const QProcessEnvironment &environment)
    {
        _process.setProcessEnvironment(environment);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            _pending += QString::fromUtf8(_process.readAllStandardOutput());
            qsizetype end;
            while ((end = _pending.indexOf(QLatin1Char('\n'))) >= 0) {
                _lines << _pending.left(end).trimmed();
                _pending.remove(0, end + 1);
            }
        });
        _process.start(QStringLiteral("wine"), { df::paths::windowsProgram() });
    }

    ~WineProgram()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(kPatienceMs);
        }
    }

    void send(const QString &line) { _process.write((line + QLatin1Char('\n')).toUtf8()); }

    // The first line from `from` on that starts with `prefix`; empty when none came in time.
    QString waitForLine(const QString &prefix, qsizetype from = 0)
    {
        QString found;
        waitUntil(
            [&] {
                for (qsizetype i = from; i < _lines.size(); ++i) {
                    if (_lines[i].startsWith(prefix)) {
                        found = _lines[i];
                        return true;
                    }
                }
                return false;
            },
            kPatienceMs);
        return found;
    }

    // Sends `line` and waits for the answer that starts with `prefix`.
    QString ask(const QString &line, const QString &prefix)
    {
        const qsizetype from = _lines.size();
        send(line);
        return waitForLine(prefix, from);
    }

    std::optional<WineWindowState> state()
    {
        return parseWineState(ask(QStringLiteral("state"), QStringLiteral("state ")));
    }

    // The outcome of a call on "dovelfennet/capture", as "success true", "notimplemented", ….
    QString capture(const QString &method, const QString &argument = QStringLiteral("none"))
    {
        const QString prefix = QStringLiteral("reply %1 ").arg(method);
        return ask(QStringLiteral("call dovelfennet/capture %1 %2").arg(method, argument), prefix)
            .mid(prefix.size());
    }

    bool waitUntilVisible()
    {
        return waitUntil(
            [&] {
                const auto now = state();
                return now && now->visible;
            },
            kPatienceMs);
    }

    // The exit code, or -1 when the program did not end in time.
    int waitForExit()
    {
        if (!_process.waitForFinished(kPatienceMs) || _process.exitStatus() != QProcess::NormalExit)
            return -1;
        return _process.exitCode();
    }

    const QStringList &lines() const { return _lines; }

private:
    QProcess _process;
    QString _pending;
    QStringList _lines;
};

class WindowsProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()) {
            whyNot() = QStringLiteral("Wine is not installed (scripts/setup installs it)");
            return;
        }
        if (!QFile::exists(df::paths::windowsProgram())) {
            whyNot() = QStringLiteral("the Windows program was not built (no MinGW)");
            return;
        }
        xvfb() = std::make_unique<df::testing::Xvfb>(QSize(2400, 1500));
        if (!xvfb()->running()) {
            whyNot() = QStringLiteral("no X server");
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), df::paths::windowsPrefix());
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No offer to download Mono or Gecko while the prefix is made.
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        environment.insert(QStringLiteral("DISPLAY"), xvfb()->display());
        environment.remove(QStringLiteral("DF_TEST_ENGINE_FAIL"));
        wineEnvironment() = environment;

        // Made once and kept: later runs find it ready.
        QDir().mkpath(df::paths::windowsPrefix());
        QLockFile lock(df::paths::windowsPrefix() + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        lock.lock();
        const QString ready = df::paths::windowsPrefix() + QStringLiteral("/df-ready");
        if (!QFile::exists(ready)) {
            const auto [code, output]
                = runTool(environment, "wine", { "wineboot", "-i" }, 3 * kPatienceMs);
            if (code != 0) {
                whyNot() = QStringLiteral("wineboot failed: ") + output;
                return;
            }
            // Wine draws the window's frame and title bar itself, as Windows does; there is no
            // window manager on the test's X server to draw them. On a loaded machine the first
            // registry write after wineboot can fail while wineboot's own services still start, so
            // it waits for them and tries again.
            QString why;
            bool decorated = false;
            for (int attempt = 0; attempt < 3 && !decorated; ++attempt) {
                runTool(environment, "wineserver", { "-w" }, 3 * kPatienceMs);
                const auto [code, errors] = runToolErrors(environment,
                                                          "wine",
                                                          { "reg",
                                                            "add",
                                                            "HKCU\\Software\\Wine\\X11 Driver",
                                                            "/v",
                                                            "Decorated",
                                                            "/t",
                                                            "REG_SZ",
                                                            "/d",
                                                            "N",
                                                            "/f" });
                decorated = code == 0;
                why = QStringLiteral("exit %1: %2").arg(code).arg(errors);
            }
            if (!decorated) {
                whyNot() = QStringLiteral("cannot set up the prefix: ") + why;
                return;
            }
            QFile(ready).open(QIODevice::WriteOnly);
        }
    }

    static void TearDownTestSuite()
    {
        if (!wineEnvironment().isEmpty())
            runTool(wineEnvironment(), "wineserver", { "-k" });
        xvfb().reset();
    }

    void TearDown() override
    {
        // A program a failed test left behind must not answer the next test's start.
        if (!wineEnvironment().isEmpty())
            runTool(wineEnvironment(), "wineserver", { "-k" });
    }

    static QString &whyNot()
    {
        static QString reason;
        return reason;
    }
    static std::unique_ptr<df::testing::Xvfb> &xvfb()
    {
        static std::unique_ptr<df::testing::Xvfb> server;
        return server;
    }
    static QProcessEnvironment &wineEnvironment()
    {
        static QProcessEnvironment environment;
        return environment;
    }

    // The prefix's screen resolution, read by the program at its start.
    static bool setDpi(int dpi)
    {
        return runTool(wineEnvironment(),
                       "wine",
                       { "reg",
                         "add",
                         "HKCU\\Control Panel\\Desktop",
                         "/v",
                         "LogPixels",
                         "/t",
                         "REG_DWORD",
                         "/d",
                         QString::number(dpi),
                         "/f" })
                   .first
            == 0;
    }

    static std::pair<int, QString> probe(const QStringList &arguments)
    {
        return runTool(
            wineEnvironment(), "wine", QStringList { df::paths::windowsProbe() } + arguments);
    }
};

#define DF_NEEDS_WINE()                                                                            \
    if (!whyNot().isEmpty())                                                                       \
    DF_CANNOT_RUN() << whyNot().toStdString()

TEST_F(WindowsProgramTest, IsAGuiProgramWithItsVersionAndManifest)
{
    DF_NEEDS_WINE();
    const QString objdump
        = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-objdump"));
    if (objdump.isEmpty())
        DF_CANNOT_RUN() << "no MinGW objdump";
    const auto [dumped, headers] = runTool(QProcessEnvironment::systemEnvironment(),
                                           objdump.toUtf8().constData(),
                                           { "-p", df::paths::windowsProgram() });
    ASSERT_EQ(dumped, 0) << headers.toStdString();
    EXPECT_TRUE(headers.contains(QStringLiteral("(Windows GUI)")));
    for (const char *library :
         { "USER32.dll", "KERNEL32.dll", "dwmapi.dll", "ole32.dll", "SHELL32.dll", "ADVAPI32.dll" })
        EXPECT_TRUE(headers.contains(QStringLiteral("DLL Name: ") + QLatin1String(library)))
            << library;

    // The product version is the one the application reads from data/version.
    QFile versionFile(df::paths::bundleData() + QStringLiteral("/version"));
    ASSERT_TRUE(versionFile.open(QIODevice::ReadOnly));
    const QString version = QString::fromUtf8(versionFile.readAll()).trimmed();
    ASSERT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\+\\S+$")).match(version).hasMatch())
        << version.toStdString();

    const auto [read, strings] = probe({ "version", df::paths::windowsProgram() });
    ASSERT_EQ(read, 0) << strings.toStdString();
    const QStringList lines = strings.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = {
        QStringLiteral("CompanyName=Dovel Fennet"),
        QStringLiteral("FileDescription=Dovel Fennet"),
        QStringLiteral("FileVersion=") + version,
        QStringLiteral("InternalName=DovelFennet"),
        QStringLiteral("OriginalFilename=DovelFennet.exe"),
        QStringLiteral("ProductName=Dovel Fennet"),
        QStringLiteral("ProductVersion=") + version,
    };
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line) || lines.contains(line + QLatin1Char('\r')))
            << line.toStdString() << " in\n"
            << strings.toStdString();

    const auto [found, manifest] = probe({ "manifest", df::paths::windowsProgram() });
    ASSERT_EQ(found, 0);
    EXPECT_TRUE(manifest.contains(QStringLiteral(">PerMonitorV2</dpiAwareness>")));
    EXPECT_TRUE(manifest.contains(
        QStringLiteral("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")));
    EXPECT_TRUE(manifest.contains(QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")));
}

TEST_F(WindowsProgramTest, FirstStartShowsTheScaledWindowAfterItsFirstFrame)
{
    DF_NEEDS_WINE();
    struct Row
    {
        int dpi;
        QRect frame; // origin and size requested in logical units, scaled
    };
    const Row rows[] = { { 96, QRect(10, 10, 1280, 720) }, { 144, QRect(15, 15, 1920, 1080) } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dpi);
        ASSERT_TRUE(setDpi(row.dpi));
        WineProgram program(wineEnvironment());
        // The window is still hidden when the first frame is out; the frame shows it.
        const QString first = program.waitForLine(QStringLiteral("frame "));
        EXPECT_EQ(first, QStringLiteral("frame visible=0"));
        ASSERT_TRUE(program.waitUntilVisible());

        const std::optional<WineWindowState> state = program.state();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->windowClass, QStringLiteral("RUNNER_WIN32_WINDOW"));
        EXPECT_EQ(state->frame, row.frame);
        // The client area is the frame less its borders and title bar.
        EXPECT_LT(state->client.width(), row.frame.width());
        EXPECT_GT(state->client.width(), row.frame.width() - 40);
        EXPECT_LT(state->client.height(), row.frame.height());
        EXPECT_GT(state->client.height(), row.frame.height() - 80);

        // Windows finds it by its class and title, as a second start does.
        const auto [found, window] = probe({ "window" });
        EXPECT_EQ(found, 0) << window.toStdString();
        EXPECT_TRUE(window.startsWith(QStringLiteral("window visible=1 client=%1x%2")
                                          .arg(state->client.width())
                                          .arg(state->client.height())))
            << window.toStdString();

        program.send(QStringLiteral("close"));
        EXPECT_EQ(program.waitForExit(), 0);
    }
    ASSERT_TRUE(setDpi(96));
}

TEST_F(WindowsProgramTest, ASecondStartWakesTheFirstAndEnds)
{
    DF_NEEDS_WINE();
    ASSERT_TRUE(setDpi(96));
    WineProgram first(wineEnvironment());
    ASSERT_TRUE(first.waitUntilVisible());

    QElapsedTimer clock;
    clock.start();
    const auto [code, output] = runTool(wineEnvironment(), "wine", { df::paths::windowsProgram() });
    std::cout << "second start ended after " << clock.elapsed() << " ms\n";
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_FALSE(first.waitForLine(QStringLiteral("app dovelfennet/app reopen")).isEmpty());

    // Losing activation to another program and a font change reach the application and the
    // engine; a wake-up the engine claims does not become "reopen".
    EXPECT_EQ(first.ask(QStringLiteral("deactivate"), QStringLiteral("app ")),
              QStringLiteral("app dovelfennet/app deactivated"));
    EXPECT_EQ(first.ask(QStringLiteral("fontchange"), QStringLiteral("fonts ")),
              QStringLiteral("fonts reloaded"));
    first.ask(QStringLiteral("claim-wakeup"), QStringLiteral("done"));
    const qsizetype before = first.lines().size();
    EXPECT_EQ(runTool(wineEnvironment(), "wine", { df::paths::windowsProgram() }).first, 0);
    EXPECT_FALSE(first.waitForLine(QStringLiteral("engine claimed wake-up"), before).isEmpty());

    first.send(QStringLiteral("close"));
    EXPECT_EQ(first.waitForExit(), 0);
    // Once each: one unclaimed wake-up, one loss of activation.
    EXPECT_EQ(first.lines().count(QStringLiteral("app dovelfennet/app reopen")), 1);
    EXPECT_EQ(first.lines().count(QStringLiteral("app dovelfennet/app deactivated")), 1);
}

TEST_F(WindowsProgramTest, EntryArgumentsReachTheEngineAsUtf8InOrder)
{
    DF_NEEDS_WINE();
    QProcessEnvironment environment = wineEnvironment();
    // The arguments go through the C locale's conversion on their way into Wine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral("wine"),
                  { df::paths::windowsProgram(),
                    QStringLiteral("a"),
                    QString(),
                    QStringLiteral("\u00e9\u6f22") });
    QString project;
    ASSERT_TRUE(waitUntil(
        [&] {
            project += QString::fromUtf8(program.readAllStandardOutput());
            return project.contains(QLatin1Char('\n'));
        },
        kPatienceMs));
    // "a", the empty one kept in its place, and two letters outside ASCII; the application
    // library lies in the data folder.
    EXPECT_EQ(project.section(QLatin1Char('\n'), 0, 0).trimmed(),
              QStringLiteral("project data/app.so arguments [61] [] [c3a9e6bca2]"));
    program.write("close\n");
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(WindowsProgramTest, AnEngineThatFailsToStartEndsTheProgramWithOne)
{
    DF_NEEDS_WINE();
    QProcessEnvironment failing = wineEnvironment();
    failing.insert(QStringLiteral("DF_TEST_ENGINE_FAIL"), QStringLiteral("1"));
    const auto [code, output] = runTool(failing, "wine", { df::paths::windowsProgram() });
    EXPECT_EQ(code, 1) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("frame")));
    // Nothing was left behind: no window, and the next start is a first one again.
    EXPECT_EQ(probe({ "window" }).first, 1);
    WineProgram next(wineEnvironment());
    ASSERT_TRUE(next.waitUntilVisible());
    next.send(QStringLiteral("close"));
    EXPECT_EQ(next.waitForExit(), 0);
}

TEST_F(WindowsProgramTest, CaptureChannelChangesTheWindow)
{
    DF_NEEDS_WINE();
    ASSERT_TRUE(setDpi(96));
    WineProgram program(wineEnvironment());
    ASSERT_TRUE(program.waitUntilVisible());

    // Click-through: an argument counts as true only when it is the boolean true.
    struct ClickRow
    {
        const char *argument;
        bool transparent;
    };
    const ClickRow clicks[]
        = { { "true", true }, { "false", false }, { "true", true },      { "none", false },
            { "true", true }, { "int:1", false }, { "text:true", false } };
    for (const ClickRow &row : clicks) {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(program.capture(QStringLiteral("setClickThrough"), QLatin1String(row.argument)),
                  QStringLiteral("success true"));
        const auto state = program.state();
        ASSERT_TRUE(state);
        // Layered from the first call on, and kept so.
        EXPECT_TRUE(state->exStyle & kWsExLayered);
        EXPECT_EQ(bool(state->exStyle & kWsExTransparent), row.transparent);
        EXPECT_TRUE(state->visible);
    }

    // Capture exclusion replies what Windows (here Wine) answered to the same request.
    const QString exclude = program.ask(QStringLiteral("affinity 11"), QStringLiteral("affinity "));
    EXPECT_EQ(program.capture(QStringLiteral("setExcluded"), QStringLiteral("true")),
              QStringLiteral("success ") + exclude.mid(9));
    const QString allow = program.ask(QStringLiteral("affinity 0"), QStringLiteral("affinity "));
    EXPECT_EQ(program.capture(QStringLiteral("setExcluded"), QStringLiteral("false")),
              QStringLiteral("success ") + allow.mid(9));

    struct ReplyRow
    {
        const char *method;
        const char *reply;
    };
    const ReplyRow replies[] = { { "capturing", "success false" },
                                 { "SetExcluded", "notimplemented" },
                                 { "setexcluded", "notimplemented" },
                                 { "hide", "notimplemented" } };
    for (const ReplyRow &row : replies)
        EXPECT_EQ(program.capture(QLatin1String(row.method)), QLatin1String(row.reply))
            << row.method;

    // Rescue: a window in place stays; a minimised one comes back; so does one off every monitor,
    // to the primary work area's corner with its size.
    const auto inPlace = program.state();
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(program.capture(QStringLiteral("rescue")), QStringLiteral("success false"));
    EXPECT_EQ(program.state()->frame, inPlace->frame);

    program.ask(QStringLiteral("minimise"), QStringLiteral("done"));
    ASSERT_TRUE(program.state()->iconic);
    EXPECT_EQ(program.capture(QStringLiteral("rescue")), QStringLiteral("success true"));
    const auto restored = program.state();
    EXPECT_FALSE(restored->iconic);
    EXPECT_TRUE(restored->visible);

    program.ask(QStringLiteral("move -6000 -6000"), QStringLiteral("done"));
    const auto lost = program.state();
    ASSERT_EQ(lost->frame.topLeft(), QPoint(-6000, -6000));
    EXPECT_EQ(program.capture(QStringLiteral("rescue")), QStringLiteral("success true"));
    const auto found = program.state();
    EXPECT_EQ(found->frame, QRect(QPoint(0, 0), lost->frame.size()));

    program.send(QStringLiteral("close"));
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST_F(WindowsProgramTest, ScreenshotShowsTheTitleBarAndTheEnginesColour)
{
    DF_NEEDS_WINE();
    ASSERT_TRUE(setDpi(96));
    QProcessEnvironment coloured = wineEnvironment();
    coloured.insert(QStringLiteral("DF_TEST_ENGINE_COLOUR"), QStringLiteral("C0306A"));
    WineProgram program(coloured);
    ASSERT_TRUE(program.waitUntilVisible());
    const auto state = program.state();
    ASSERT_TRUE(state);

    QDir().mkpath(df::paths::screenshots());
    const QString path = df::paths::screenshots() + QStringLiteral("/windows-program.png");
    const QColor engineColour(0xC0, 0x30, 0x6A);
    const QColor bareScreen(Qt::black);
    const QRect frame = state->frame;
    const int titleHeight = frame.height() - state->client.height();
    const int titleRow = frame.top() + titleHeight / 2;
    QImage shot;
    // The first paint may land a moment after the window shows.
    waitUntil(
        [&] {
            shot = df::testing::screenshot(xvfb()->display(), path) ? QImage(path) : QImage();
            return !shot.isNull() && shot.pixelColor(frame.center()) == engineColour
                && shot.pixelColor(frame.center().x(), titleRow) != bareScreen;
        },
        kPatienceMs);
    ASSERT_FALSE(shot.isNull());
    // The client area is the engine's colour to its corners.
    for (const QPoint point : { frame.center(),
                                frame.bottomRight() - QPoint(20, 20),
                                QPoint(frame.left() + 20, frame.top() + titleHeight + 10) })
        EXPECT_EQ(shot.pixelColor(point), engineColour) << point.x() << "," << point.y();
    // Above it a title bar is drawn: neither the engine's colour nor the bare screen, with the
    // icon and the title's letters in other colours along its left part.
    const QColor titleBar = shot.pixelColor(frame.center().x(), titleRow);
    EXPECT_NE(titleBar, engineColour);
    EXPECT_NE(titleBar, bareScreen);
    int marks = 0;
    for (int x = frame.left() + 2; x < frame.left() + 200; ++x)
        marks += shot.pixelColor(x, titleRow) != titleBar ? 1 : 0;
    EXPECT_GT(marks, 10);

    program.send(QStringLiteral("close"));
    EXPECT_EQ(program.waitForExit(), 0);
}

} // namespace

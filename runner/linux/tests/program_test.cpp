// The real program in real processes, on a private X server with a window manager.
#include "entry_arguments.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <df_window_manager/frame_placement.h>
#include <functional>

namespace {

const QString kProgram = df::paths::bundle() + QStringLiteral("/DovelFennet");

// Each test gets its own home, X server and window manager, and starts the program inside them.
// The log belongs to that home, so copies started by one test write to the same log, and counting
// its lines tells what they did together.
class Program : public ::testing::Test
{
protected:
    // The default screen leaves room for the 1280x720 window even when it is scaled by 1.5 to
    // 1920x1080.
    explicit Program(QSize screen = QSize(2560, 1440))
        : _screen(screen)
    { }

    void SetUp() override
    {
        // A copy of the program that already runs for this user would take the new one's place.
        QTcpSocket instance;
        // A connection on this local port within half a second is taken as a sign of a running
        // copy.
        instance.connectToHost(QStringLiteral("127.0.0.1"), 47809);
        if (instance.waitForConnected(500))
            DF_CANNOT_RUN() << "a copy of the program already runs on this machine";
        ASSERT_TRUE(_home.isValid());
        // The server has to exist before the window manager, because environment() takes the
        // display's name from it. A failed ASSERT here skips the test body, but TearDown still
        // runs, so it has to cope with processes that were never started.
        _xvfb = std::make_unique<df::testing::Xvfb>(_screen);
        ASSERT_TRUE(_xvfb->running()) << "Xvfb did not start";
        ASSERT_TRUE(df::testing::startWindowManager(_wm, environment()))
            << "the window manager did not come up";
    }

    void TearDown() override
    {
        // Programs go before the window manager, and each kill is followed by a wait so that no
        // QProcess is destroyed while its process still runs.
        for (auto &p : _programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        _wm.kill();
        _wm.waitForFinished(3000);
    }

    // Reads the display from _xvfb, so it may be called only after SetUp has created the server.
    QProcessEnvironment environment() const { return _home.environment(_xvfb->display()); }

    // The returned pointer stays owned by _programs and is valid until the fixture goes; later
    // starts do not move the process object. The session callback runs last, so it can replace or
    // remove any variable, the scale included.
    QProcess *start(const QString &program = kProgram,
                    const QString &scale = {},
                    const std::function<void(QProcessEnvironment &)> &session = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        if (!scale.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        if (session)
            session(env);
        process->setProcessEnvironment(env);
        // The program's error output goes straight to the test's own, where it can be read beside
        // a failure.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, {});
        process->waitForStarted(df::testing::kPatienceMs);
        _programs.push_back(std::move(process));
        return _programs.back().get();
    }

    std::pair<int, QString> run(const char *program, const QStringList &args) const
    {
        return df::testing::runTool(environment(), program, args);
    }

    QString log() const { return _home.log(); }
    int logged(const QString &text) const { return _home.logged(text); }

    // The pattern is anchored at both ends, so a longer title that merely contains the name does
    // not match. xdotool prints one id per line and the first is taken; an empty string means no
    // visible window, which is what the tests wait on.
    QString visibleWindow() const
    {
        return run("xdotool", { "search", "--onlyvisible", "--name", "^Dovel Fennet$" })
            .second.section(QLatin1Char('\n'), 0, 0);
    }

    // Members are destroyed from the last to the first, so the processes go before the X server
    // and the home they use.
    const QSize _screen;
    df::testing::ProgramHome _home;
    std::unique_ptr<df::testing::Xvfb> _xvfb;
    QProcess _wm;
    std::vector<std::unique_ptr<QProcess>> _programs;
};

// A laptop's screen, as wide as the window the program asks for.
class ProgramOnANarrowScreen : public Program
{
protected:
    // With the screen exactly as wide as the requested window, any side border makes the whole
    // frame too wide to fit unchanged.
    ProgramOnANarrowScreen()
        : Program(QSize(1280, 800))
    { }
};

} // namespace

TEST_F(Program, OpensItsWindowAfterTheFirstFrameOnTheAppsSurface)
{
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs))
        << log().toStdString();
    EXPECT_EQ(logged(QStringLiteral("start xcb")), 1);

    // The --shell form prints lines such as WIDTH=1280, which are split at the equals sign further
    // down to build the window's rectangle.
    const QString id = visibleWindow();
    const QString geometry = run("xdotool", { "getwindowgeometry", "--shell", id }).second;
    EXPECT_THAT(geometry.toStdString(), ::testing::HasSubstr("WIDTH=1280"));
    EXPECT_THAT(geometry.toStdString(), ::testing::HasSubstr("HEIGHT=720"));

    // The application fills the window with its cream surface, once it has drawn its first frame.
    QDir().mkpath(df::paths::screenshots());
    const QString shot = df::paths::screenshots() + QStringLiteral("/first-window.png");
    QMap<QString, int> box;
    for (const QString &line : geometry.split(QLatin1Char('\n')))
        box.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    const QRect window(box.value(QStringLiteral("X")),
                       box.value(QStringLiteral("Y")),
                       box.value(QStringLiteral("WIDTH")),
                       box.value(QStringLiteral("HEIGHT")));
    // The points lie 20 pixels inside the edges, clear of the border itself.
    const QPoint corners[] = { window.topLeft() + QPoint(20, 20),
                               window.topRight() + QPoint(-20, 20),
                               window.bottomLeft() + QPoint(20, -20) };
    // Opaque ARGB: red 250, green 247, blue 241. The comparison is exact, with no tolerance.
    const QRgb surface = 0xFFFAF7F1;
    QImage image;
    // Each try takes a new screenshot and keeps it in image, so the checks after the wait look at
    // the last picture taken. Pixels are read only once the image has loaded.
    const auto filled = [&] {
        if (!df::testing::screenshot(_xvfb->display(), shot))
            return false;
        image = QImage(shot);
        return !image.isNull()
            && std::all_of(std::begin(corners), std::end(corners), [&](QPoint p) {
                   return image.pixel(p) == surface;
               });
    };
    // The result is not needed: the checks below fail on their own and name the corner that has
    // the wrong colour.
    df::testing::waitUntil(filled, df::testing::kPatienceMs);
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    for (const QPoint corner : corners)
        EXPECT_EQ(image.pixel(corner), surface) << corner.x() << "," << corner.y();

    // Another application coming to the front is reported to the application.
    QProcess other;
    // The message box must open on the private display, or it could not take the front from the
    // program's window.
    other.setProcessEnvironment(environment());
    other.start(QStringLiteral("xmessage"), { QStringLiteral("another app") });
    EXPECT_TRUE(df::testing::waitUntil(
        [&] { return logged(QStringLiteral("another app came to the front")) >= 1; },
        df::testing::kPatienceMs));
    other.kill();
    other.waitForFinished(3000);

    // A normal close ends the program with 0.
    run("wmctrl", { "-c", "Dovel Fennet" });
    // The window was asked to close through the window manager, not by a signal, so the exit code
    // comes from the program's own way out.
    ASSERT_TRUE(first->waitForFinished(df::testing::kPatienceMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(Program, SecondStartEndsAtOnceAndAKilledFirstLeavesNothingStale)
{
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs))
        << log().toStdString();

    // It ends on its own, having built nothing: all it wrote is in the log once it has gone.
    QProcess *second = start();
    ASSERT_TRUE(second->waitForFinished(df::testing::kPatienceMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // Both starts share one home and so one log; a second line here would mean the second copy had
    // got as far as starting.
    EXPECT_EQ(logged(QStringLiteral("start xcb")), 1) << "the second start built nothing";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(visibleWindow().isEmpty());

    // A first instance that dies without cleaning up does not block the next start.
    ::kill(pid_t(first->processId()), SIGKILL);
    // SIGKILL cannot be caught, so none of the program's cleanup ran. Waiting makes sure the
    // process is gone before the third start.
    first->waitForFinished(3000);
    QProcess *third = start();
    // One line from the first start and one from the third make 2; the second start added none.
    EXPECT_TRUE(df::testing::waitUntil([&] { return logged(QStringLiteral("start xcb")) == 2; },
                                       df::testing::kPatienceMs));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(Program, WindowSizeIsInLogicalUnitsScaledByTheScreen)
{
    // 1280 x 1.5 = 1920 and 720 x 1.5 = 1080, in the physical pixels that xdotool reports.
    start(kProgram, QStringLiteral("1.5"));
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    const QString geometry
        = run("xdotool", { "getwindowgeometry", "--shell", visibleWindow() }).second;
    EXPECT_THAT(geometry.toStdString(), ::testing::HasSubstr("WIDTH=1920"));
    EXPECT_THAT(geometry.toStdString(), ::testing::HasSubstr("HEIGHT=1080"));
}

TEST_F(Program, TheWholeFrameLiesOnTheWorkAreaAtStartAndAfterARescue)
{
    start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs))
        << log().toStdString();
    const QString id = visibleWindow();
    const QRect area = df::testing::workArea(environment());
    ASSERT_FALSE(area.isEmpty()) << "the window manager names no work area";

    // The frame as the window manager reports it, title bar included.
    std::optional<QRect> frame;
    // Stores each reading in frame, so that seen() and the later checks work on the last one. A
    // window without a reported frame counts as not there yet.
    const auto frameOnArea = [&] {
        frame = df::testing::windowFrame(environment(), id);
        return frame && area.contains(*frame);
    };
    const auto seen = [&] {
        return frame ? QStringLiteral("%1,%2 %3x%4")
                           .arg(frame->x())
                           .arg(frame->y())
                           .arg(frame->width())
                           .arg(frame->height())
                           .toStdString()
                     : std::string("no frame extents");
    };
    // The message is built only after the wait has failed, so seen() shows the last frame that was
    // read.
    EXPECT_TRUE(df::testing::waitUntil(frameOnArea, df::testing::kPatienceMs)) << seen();
    // An empty rectangle stands in for a missing frame, which makes the check fail instead of
    // reading an empty optional.
    EXPECT_EQ(frame.value_or(QRect()).topLeft(), QPoint(10, 10)) << "the frame at the origin";

    // Off every screen. Openbox keeps a part of any window it moves on the screen, so it steps
    // aside for the move, and starts again.
    _wm.terminate();
    ASSERT_TRUE(_wm.waitForFinished(df::testing::kPatienceMs));
    // The X server hands the window back to the root only once it has seen the manager go; a
    // move before that lands inside the old frame and is undone. Moved until it is away.
    const auto away = [&] {
        // Asks again on every try and then reads the position back; 6000 on both axes is well
        // beyond the 2560x1440 screen.
        run("xdotool", { "windowmove", "--sync", id, "6000", "6000" });
        const QString geometry = run("xdotool", { "getwindowgeometry", "--shell", id }).second;
        return geometry.contains(QStringLiteral("X=6000"))
            && geometry.contains(QStringLiteral("Y=6000"));
    };
    ASSERT_TRUE(df::testing::waitUntil(away, df::testing::kPatienceMs));
    _wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(_wm.waitForStarted(df::testing::kPatienceMs));
    // A started process does not manage windows yet, so the test waits until the window manager
    // answers before it expects a rescue.
    ASSERT_TRUE(df::testing::windowManagerAnswers(environment()));
    // The test sends no request here: the program has to notice the lost window itself, and log it
    // once.
    const QString lost = QStringLiteral(
        "window was lost (minimized or off-screen) while DesiredNormal; putting it back");
    EXPECT_TRUE(df::testing::waitUntil([&] { return logged(lost) == 1; }, df::testing::kPatienceMs))
        << log().toStdString();
    // A rescue uses the corner of the work area, not the (10, 10) of a first start, so the two
    // positions are checked against different points.
    EXPECT_TRUE(
        df::testing::waitUntil([&] { return frameOnArea() && frame->topLeft() == area.topLeft(); },
                               df::testing::kPatienceMs))
        << seen();
}

// The first window on a screen as wide as it asks to be: the whole frame, borders and the title
// bar's close button included, on the work area, as wide as the area lets it be.
TEST_F(ProgramOnANarrowScreen, TheFirstWindowsWholeFrameLiesOnTheWorkArea)
{
    start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs))
        << log().toStdString();
    const QString id = visibleWindow();
    const QRect area = df::testing::workArea(environment());
    ASSERT_FALSE(area.isEmpty()) << "the window manager names no work area";
    std::optional<QRect> frame;
    // Lying inside the area and touching its right edge is not yet full width; the check of the
    // left edge below completes it.
    const auto frameOnArea = [&] {
        frame = df::testing::windowFrame(environment(), id);
        return frame && area.contains(*frame) && frame->right() == area.right();
    };
    EXPECT_TRUE(df::testing::waitUntil(frameOnArea, df::testing::kPatienceMs))
        << (frame ? QStringLiteral("%1,%2 %3x%4 on %5x%6")
                        .arg(frame->x())
                        .arg(frame->y())
                        .arg(frame->width())
                        .arg(frame->height())
                        .arg(area.width())
                        .arg(area.height())
                        .toStdString()
                  : std::string("no frame extents"));
    EXPECT_EQ(frame.value_or(QRect()).left(), area.left()) << "as wide as the area";
    // Only the width is short. With the borders of the table below, the frame would end at 10 + 22
    // + 720 + 1 = 753, within the 800 pixel height, so the top stays where it was asked.
    EXPECT_EQ(frame.value_or(QRect()).top(), 10) << "the frame's top at the origin";
    QDir().mkpath(df::paths::screenshots());
    EXPECT_TRUE(df::testing::screenshot(
        _xvfb->display(), df::paths::screenshots() + QStringLiteral("/first-window-1280.png")));
}

TEST(FramePlacement, TheWholeFrameStaysOnTheArea)
{
    using df::plugins::FramePlacement;
    // In Qt's order of left, top, right, bottom: a 22 pixel title bar and 1 pixel elsewhere. They
    // add 2 to the width and 23 to the height.
    const QMargins openbox(1, 22, 1, 1);
    struct Case
    {
        const char *name;
        QPoint frame;
        QSize size;
        QMargins margins;
        std::optional<QRect> area;
        QRect client;
    };
    // The input is the frame's wanted corner and the client's size; the result is the client's
    // rectangle. With no area, (10, 10) plus the margins gives (11, 32). On 1280 the client
    // shrinks to 1280 - 2 = 1278 at x 1. On 1290 the frame of 1282 fits once moved to x 8, so the
    // client is at 9. On a height of 740 it shrinks to 740 - 23 = 717. Past the far corner, the
    // frame moves back to 1920 - 642 = 1278 and 1080 - 383 = 697, which puts the client at (1279,
    // 719).
    const Case cases[] = {
        { "no area: where asked", { 10, 10 }, { 1280, 720 }, openbox, {}, { 11, 32, 1280, 720 } },
        { "room to spare",
          { 10, 10 },
          { 1280, 720 },
          openbox,
          QRect(0, 0, 2560, 1440),
          { 11, 32, 1280, 720 } },
        { "as wide as the screen",
          { 10, 10 },
          { 1280, 720 },
          openbox,
          QRect(0, 0, 1280, 800),
          { 1, 32, 1278, 720 } },
        { "a little wider",
          { 10, 10 },
          { 1280, 720 },
          openbox,
          QRect(0, 0, 1290, 800),
          { 9, 32, 1280, 720 } },
        { "short",
          { 10, 10 },
          { 1280, 720 },
          openbox,
          QRect(0, 0, 1366, 740),
          { 11, 22, 1280, 717 } },
        { "a panel on top and at the left",
          { 10, 10 },
          { 800, 600 },
          openbox,
          QRect(48, 30, 1872, 1050),
          { 49, 52, 800, 600 } },
        { "not framed yet",
          { 10, 10 },
          { 1280, 720 },
          QMargins(),
          QRect(0, 0, 1280, 800),
          { 0, 10, 1280, 720 } },
        { "past the far corner",
          { 3000, 2000 },
          { 640, 360 },
          openbox,
          QRect(0, 0, 1920, 1080),
          { 1279, 719, 640, 360 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FramePlacement::clientBounds(c.frame, c.size, c.margins, c.area), c.client)
            << c.name;
    }
}

TEST_F(Program, OnAWaylandSessionWithXWaylandItRunsOnX11AndSaysSo)
{
    // Nobody set the platform: the session is Wayland's, and X is there beside it.
    start(kProgram, {}, [](QProcessEnvironment &env) {
        // A value here would count as the user's choice, and the program would not choose for
        // itself.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-df-none"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    });
    ASSERT_TRUE(df::testing::waitUntil([&] { return logged(QStringLiteral("start xcb")) == 1; },
                                       df::testing::kPatienceMs))
        << log().toStdString();
    const QStringList lines = log().split(QLatin1Char('\n'));
    // Drops everything up to the first space of a log line and compares the whole rest, so a
    // longer message that contains the text does not match. Gives -1 when no line matches.
    const auto at = [&lines](const QString &text) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].section(QLatin1Char(' '), 1) == text)
                return i;
        return -1;
    };
    const int said = at(QStringLiteral("platform: xcb through XWayland on a Wayland session"));
    // Checked on its own because -1 for a missing line would also pass the order check that
    // follows.
    EXPECT_GE(said, 0) << log().toStdString();
    EXPECT_LT(said, at(QStringLiteral("start xcb"))) << "said before the app starts";
    EXPECT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
}

TEST_F(Program, ExitsWithOneWhenTheEngineCannotStart)
{
    // The program alone, without its data folder beside it.
    QTemporaryDir lonely;
    // The engine library is copied too, so the program can load and the failure comes later, from
    // the engine without its data.
    ASSERT_TRUE(QFile::copy(kProgram, lonely.filePath(QStringLiteral("DovelFennet"))));
    ASSERT_TRUE(QFile::copy(df::paths::bundle() + QStringLiteral("/libdf_engine.so"),
                            lonely.filePath(QStringLiteral("libdf_engine.so"))));
    QFile::setPermissions(lonely.filePath(QStringLiteral("DovelFennet")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess *program = start(lonely.filePath(QStringLiteral("DovelFennet")));
    ASSERT_TRUE(program->waitForFinished(df::testing::kPatienceMs));
    // A crash would not be a normal exit, so this with code 1 shows that the program gave up by
    // itself.
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    EXPECT_TRUE(visibleWindow().isEmpty()) << "no window is shown";
}

TEST(EntryArguments, ReachTheApplicationAsUtf8InOrder)
{
    char program[] = "DovelFennet";
    char plain[] = "x";
    char empty[] = "";
    char accented[] = "\xC3\xBC"; // ü
    char broken[] = "ab\xFF"; // not UTF-8
    char surrogate[] = "\xED\xA0\x80"; // a lone surrogate, not valid UTF-8 either
    char *argv[] = { program, plain, empty, accented, broken, surrogate, nullptr };
    // The program's name is dropped and five arguments remain. Those that are not valid UTF-8
    // become empty strings instead of vanishing, so the others keep their positions.
    EXPECT_EQ(entryArguments(6, argv), (std::vector<std::string> { "x", "", "\xC3\xBC", "", "" }));
    // The count decides, not the terminating null: with 1 only the program's name is there,
    // whatever follows in argv.
    EXPECT_TRUE(entryArguments(1, argv).empty());
}

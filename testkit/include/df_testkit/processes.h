#pragma once
// Helpers for tests that run real programs: a private X server and screenshots of it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace df::testing {

// How long a test waits for a real process or socket to start, answer or show something.
// Generous, so a loaded two-core machine still makes it; a wait that succeeds returns as soon as
// it holds. The client's own limits never run on it, only on fake clocks. Built with the
// sanitizers, programs run several times slower, so the wait stretches with them.
#ifdef DF_SANITIZED
inline constexpr int kPatienceMs = 180000;
#else
inline constexpr int kPatienceMs = 60000;
#endif

// An Xvfb server on a free display number, alive for the lifetime of the object.
class Xvfb
{
public:
    explicit Xvfb(QSize size = QSize(1600, 900));
    ~Xvfb();
    bool running() const { return !_display.isEmpty(); }
    QString display() const { return _display; } // ":N"

private:
    std::unique_ptr<QProcess> _server;
    QString _display;
};

// Writes a PNG of the whole screen of `display`. False when the capture failed.
bool screenshot(const QString &display, const QString &pngPath);

// A private home for a program under test: its own runtime, data, config and home folders, and
// the environment that points the program at them and at an X display.
class ProgramHome
{
public:
    // `runtimes` are per-user runtime folders (made private); a second one lets a copy get past
    // the program's own lock, as a copy started in another session would.
    explicit ProgramHome(const QStringList &runtimes = { QStringLiteral("run") });
    bool isValid() const { return _dir.isValid(); }
    QString filePath(const QString &relative) const { return _dir.filePath(relative); }
    QProcessEnvironment environment(const QString &display,
                                    const QString &runtime = QStringLiteral("run")) const;
    // The program's log, and how many of its lines read `text` after the time stamp.
    QString log() const;
    int logged(const QString &text) const;

private:
    QTemporaryDir _dir;
};

// Runs a tool to its end: its exit code (-1 when it did not start or finish) and its output.
std::pair<int, QString> runTool(const QProcessEnvironment &environment,
                                const char *program,
                                const QStringList &arguments,
                                int timeoutMs = kPatienceMs);

// Whether a window manager answers on the display `environment` names, asked again and again
// within a generous bound. Each look is bounded on its own: under load one look at a manager still
// starting once hung for the whole wait, where a later look would have found it.
bool windowManagerAnswers(const QProcessEnvironment &environment);
// Starts openbox in `manager` on the display `environment` names and waits until it answers. A
// manager that has not answered within a minute is ended and started once more: under load one
// never came up, and the display answered nobody while it was there.
bool startWindowManager(QProcess &manager, const QProcessEnvironment &environment);

// Whether the system's python3 has python3-dbusmock, with which tests mock desktop services.
bool hasDbusMock();

// The program's visible main window ("Dovel Fennet") as an xdotool window id, or empty.
QString programWindow(const QProcessEnvironment &environment);
// Where a window lies on the screen, by xdotool.
QRect windowGeometry(const QProcessEnvironment &environment, const QString &window);
// The frame round a client window as its window manager reports it: the client's place on the
// screen grown by its _NET_FRAME_EXTENTS. None until the window manager has set the extents.
std::optional<QRect> windowFrame(const QProcessEnvironment &environment, const QString &window);
// The first desktop's work area (_NET_WORKAREA); empty when the window manager names none.
QRect workArea(const QProcessEnvironment &environment);

// Waits (spinning the event loop) until `done` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace df::testing

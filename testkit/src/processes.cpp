/*
 * Runs outside programs for tests and turns their output into values. Xvfb supplies the display,
 * ProgramHome the environment that names it, and the window helpers pass that environment to
 * runTool(), which blocks until the tool ends. A tool that fails to run gives -1 and an empty
 * string, which the parsers here turn into an empty or absent result instead of an error. Waits on
 * a condition go through waitUntil(), which keeps this process's event loop turning meanwhile.
 */
#include "df_testkit/processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QThread>

namespace df::testing {

Xvfb::Xvfb(QSize size)
    : _server(std::make_unique<QProcess>())
{
    // -displayfd makes Xvfb pick a free display and print its number once it accepts clients.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    _server->start(QStringLiteral("Xvfb"),
                   { QStringLiteral("-displayfd"),
                     QStringLiteral("1"),
                     QStringLiteral("-screen"),
                     QStringLiteral("0"),
                     screen,
                     QStringLiteral("-nolisten"),
                     QStringLiteral("tcp") });
    // On this return, as when no number arrives below, the display name stays empty, and running()
    // tells the caller by that.
    if (!_server->waitForStarted(kPatienceMs))
        return;
    QByteArray out;
    QDeadlineTimer deadline(kPatienceMs);
    // The number can arrive in pieces, so reading goes on until the line break that ends it: "1"
    // may be the start of "12".
    while (!out.contains('\n') && !deadline.hasExpired()) {
        _server->waitForReadyRead(100);
        out += _server->readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    if (!number.isEmpty())
        _display = QStringLiteral(":") + QString::fromLatin1(number);
}

Xvfb::~Xvfb()
{
    if (_server->state() != QProcess::NotRunning) {
        // A polite end first, so the server can remove its display's lock and socket; it is killed
        // only if it is still there after three seconds.
        _server->terminate();
        if (!_server->waitForFinished(3000))
            _server->kill();
        _server->waitForFinished(1000);
    }
}

bool screenshot(const QString &display, const QString &pngPath)
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 { QStringLiteral("-display"),
                   display,
                   QStringLiteral("-window"),
                   QStringLiteral("root"),
                   QStringLiteral("png:") + pngPath });
    // The exit code means something only after a normal exit, so a crash is ruled out before it is
    // read. A tool that never started fails the first check.
    return import.waitForFinished(kPatienceMs) && import.exitStatus() == QProcess::NormalExit
        && import.exitCode() == 0;
}

ProgramHome::ProgramHome(const QStringList &runtimes)
{
    for (const char *sub : { "data", "config", "home" })
        QDir().mkpath(_dir.filePath(QString::fromLatin1(sub)));
    for (const QString &runtime : runtimes) {
        QDir().mkpath(_dir.filePath(runtime));
        // A runtime folder has to be accessible to its owner alone, and mkpath() leaves the mode
        // to the umask.
        QFile::setPermissions(_dir.filePath(runtime),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }
}

QProcessEnvironment ProgramHome::environment(const QString &display, const QString &runtime) const
{
    // Starts from the caller's environment, so PATH and the like survive. The replaced variables
    // keep the program off the developer's own files and on the given X display even in a Wayland
    // session; the scale factor goes because it would change window sizes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(runtime));
    env.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home")));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

QString ProgramHome::log() const
{
    QFile f(_dir.filePath(QStringLiteral("data/Dovel Fennet/logs/dovel.log")));
    // A log not yet written reads as empty, so logged() can be polled before the program has
    // started.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int ProgramHome::logged(const QString &text) const
{
    int n = 0;
    // Everything after the first space must equal the text: "12:00:01 window shown" counts for
    // "window shown" but not for "window".
    for (const QString &line : log().split(QLatin1Char('\n')))
        n += line.section(QLatin1Char(' '), 1) == text;
    return n;
}

std::pair<int, QString> runTool(const QProcessEnvironment &environment,
                                const char *program,
                                const QStringList &arguments,
                                int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QString::fromLatin1(program), arguments);
    // Starting has its own limit, so `timeoutMs` covers only the run itself. On a timeout the
    // QProcess is destroyed on return, which kills the tool. Only standard output is returned.
    if (!p.waitForStarted(kPatienceMs) || !p.waitForFinished(timeoutMs))
        return { -1, {} };
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed() };
}

bool windowManagerAnswers(const QProcessEnvironment &environment)
{
    // Caps a single look, so one that hangs costs ten seconds and the next can still succeed
    // within the whole bound.
    constexpr int kOneLookMs = 10000;
    return waitUntil(
        [&] {
            return runTool(environment, "wmctrl", { QStringLiteral("-m") }, kOneLookMs).first == 0;
        },
        2 * kPatienceMs);
}

bool hasDbusMock()
{
    // The full path asks the system's interpreter even when another python3 comes first in PATH. A
    // failed start gives a negative code and so counts as no.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             { QStringLiteral("-c"), QStringLiteral("import dbusmock") })
        == 0;
}

QString programWindow(const QProcessEnvironment &environment)
{
    // The anchors shut out windows that merely contain the name. Of several matches only the first
    // line's id is kept.
    return runTool(environment,
                   "xdotool",
                   { QStringLiteral("search"),
                     QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     QStringLiteral("^Dovel Fennet$") })
        .second.section(QLatin1Char('\n'), 0, 0);
}

QRect windowGeometry(const QProcessEnvironment &environment, const QString &window)
{
    const QString shell
        = runTool(environment,
                  "xdotool",
                  { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window })
              .second;
    // The tool prints lines such as "X=10". A key that is missing reads as 0, so a failed run
    // gives an empty rectangle at the origin.
    QMap<QString, int> v;
    for (const QString &line : shell.split(QLatin1Char('\n')))
        v.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QRect(v.value(QStringLiteral("X")),
                 v.value(QStringLiteral("Y")),
                 v.value(QStringLiteral("WIDTH")),
                 v.value(QStringLiteral("HEIGHT")));
}

namespace {

// The numbers after "=" of an xprop line: "NAME(CARDINAL) = 1, 1, 20, 5".
QList<int> cardinals(const QString &line)
{
    QList<int> numbers;
    // For a property that is not set xprop prints a line without "=", which gives an empty list.
    if (!line.contains(QLatin1Char('=')))
        return numbers;
    for (const QString &part : line.section(QLatin1Char('='), 1).split(QLatin1Char(','))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        // One unreadable part discards the whole list, so later numbers never slip into the wrong
        // place.
        if (!ok)
            return {};
        numbers << n;
    }
    return numbers;
}

} // namespace

// Combines two tools: xprop gives the border widths, xwininfo the client's place and size. A
// client at 100, 80 of 400x300 with extents 1, 1, 20, 5 gives a frame at 99, 60 of 402x325. If
// either output lacks a number there is no result, so callers can poll until there is one.
std::optional<QRect> windowFrame(const QProcessEnvironment &environment, const QString &window)
{
    const QList<int> extents
        = cardinals(runTool(environment,
                            "xprop",
                            { QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS") })
                        .second);
    if (extents.size() != 4)
        return std::nullopt;
    const QString info = runTool(environment, "xwininfo", { QStringLiteral("-id"), window }).second;
    const auto number = [&info](const QString &label) -> std::optional<int> {
        for (const QString &line : info.split(QLatin1Char('\n'))) {
            // Matching the start of the trimmed line keeps "Width:" from finding the "Border
            // width:" line.
            if (line.trimmed().startsWith(label)) {
                bool ok = false;
                const int n = line.section(QLatin1Char(':'), 1).trimmed().toInt(&ok);
                return ok ? std::optional<int>(n) : std::nullopt;
            }
        }
        return std::nullopt;
    };
    const auto x = number(QStringLiteral("Absolute upper-left X:"));
    const auto y = number(QStringLiteral("Absolute upper-left Y:"));
    const auto width = number(QStringLiteral("Width:"));
    const auto height = number(QStringLiteral("Height:"));
    if (!x || !y || !width || !height)
        return std::nullopt;
    // Left, right, top, bottom.
    return QRect(*x - extents[0],
                 *y - extents[2],
                 *width + extents[0] + extents[1],
                 *height + extents[2] + extents[3]);
}

QRect workArea(const QProcessEnvironment &environment)
{
    const QList<int> area = cardinals(
        runTool(environment, "xprop", { QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA") })
            .second);
    // The property holds four numbers per desktop, so with several desktops the list is longer and
    // the first four are used.
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so it is tried at least once even with a
    // timeout of 0, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the sleep keeps the loop from
        // taking a whole core.
        QThread::msleep(5);
    }
    return true;
}

} // namespace df::testing

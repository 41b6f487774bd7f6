#pragma once
// A real browser for the browser extension's tests: Debian's chromium, headless or with a window on
// an X server, with an unpacked extension loaded and a throwaway profile, read and driven over its
// DevTools protocol, and a person's hand on it through X; and a loopback web site whose pages hold
// a film made at test time.

#include <QByteArray>
#include <QHash>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>

namespace df::testing {

// The extension's folder as the guide's "Save it" writes it into `downloads`, from the bundle's
// assets, with the app's key.
QString saveFromBundle(const QString &downloads, const QByteArray &key = {});

// A site on 127.0.0.1: "/film.webm" (with byte ranges, so the film can seek), "/film.html" (a page
// holding it in a <video>; "/film.html?K" asks for "/film.webm?K"), "/nothing.html" (a page without
// a video), and the pages added. Over https, with a certificate made at test time for `tlsHost`,
// when one is given: the browser then takes it for that host's site.
class FilmSite
{
public:
    // A WebM of `seconds` of moving colour bars and a tone (VP8 and Vorbis), made with
    // gst-launch-1.0; empty when it could not be made, with the reason in `error`.
    static QByteArray makeFilm(int seconds, QString *error);

    explicit FilmSite(QByteArray film, const QString &tlsHost = {});
    // False with the reason in `error()` when it cannot serve.
    bool listening() const { return _server && _server->isListening(); }
    const QString &error() const { return _error; }
    quint16 port() const { return _server ? _server->serverPort() : 0; }
    QString address(const QString &path) const;
    void addPage(const QString &path, const QByteArray &html);
    // What came and went, for a failing test to show: connections, requests and answers.
    const QStringList &log() const { return _log; }
    // Whether `target` (a path with its query) was asked for.
    bool asked(const QString &target) const { return _asked.contains(target); }

private:
    void answer(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> _server;
    QString _error;
    QHash<QString, std::pair<QByteArray, QByteArray>> _files; // path -> type, body
    QStringList _log;
    QSet<QString> _asked;
};

// One tab the browser shows, attached for commands.
struct BrowserTab
{
    QString target;
    QString session;
};

// How the browser is started beyond its extension and profile.
struct ChromiumShows
{
    // The X display its window shows on, at the screen's top left; headless when empty.
    QString display;
    QSize window { 1000, 700 };
    // The page it opens first.
    QString page = QStringLiteral("about:blank");
    // A host whose https site is a FilmSite on this port (its certificate taken as it is).
    QString mappedHost;
    quint16 mappedPort = 0;
};

class Chromium
{
public:
    // The browser program, or empty when none is installed.
    static QString program();

    // Starts the browser with `extensionFolder` loaded on the profile in `profile` (kept by the
    // caller, so a second start is the same browser reopened). Check `started()` and `error()`.
    Chromium(const QString &extensionFolder, const QString &profile, ChromiumShows shows = {});
    ~Chromium();

    bool started() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    const QString &error() const { return _error; }

    // One DevTools command; its result, or none when it failed or took too long.
    std::optional<Json>
    call(const QString &method, Json params = Json::object(), const QString &session = {});
    std::optional<BrowserTab> openTab(const QString &url);
    // The first page shown, attached for commands.
    std::optional<BrowserTab> firstTab();
    // Brings the tab to the front of its window.
    bool show(const BrowserTab &tab);
    // Where the tab's page lies on the screen: the top left of its viewport, in a window with no
    // frame round it (no window manager).
    std::optional<QPoint> pageOrigin(const BrowserTab &tab);
    // Runs `expression` in the page and returns its value; `gesture` makes it count as the
    // person's own doing (a click's user activation).
    Json evaluate(const BrowserTab &tab, const QString &expression, bool gesture = false);
    bool closeTab(const BrowserTab &tab);
    // The addresses of the open pages.
    QStringList pages();
    // Runs `expression` in the extension's service worker, for a failing test to show what it
    // holds; empty when there is no worker.
    QString inWorker(const QString &expression);
    // Closes the browser and waits for its end.
    void quit();

private:
    std::unique_ptr<QProcess> _process;
    QWebSocket _socket;
    QString _error;
    int _next = 0;
    QHash<int, Json> _answers;
};

// The person's hand and keys on an X display, through xdotool: real input (XTEST), which the
// browser takes as it takes a person's.
class XHand
{
public:
    explicit XHand(QString display)
        : _display(std::move(display))
    { }

    // Rests the pointer at `at` (screen pixels) a moment, then clicks there: the browser's own
    // controls on a film show once the pointer is over it.
    bool press(QPoint at);
    bool key(const QString &name);
    // What went wrong with the last input.
    const QString &error() const { return _error; }

private:
    bool run(const QStringList &arguments);

    QString _display;
    QString _error;
};

// Chromium's own controls on a 640×360 `<video controls>` whose box lies at `box` (screen pixels):
// its play/pause button and the ends of its progress bar, as Chromium draws them.
struct NativeControls
{
    explicit NativeControls(QRect box);
    QPoint toggle;
    QPoint barStart;
    QPoint barEnd;
    // The place on the progress bar `share` of the way along.
    QPoint bar(double share) const;
};

} // namespace df::testing

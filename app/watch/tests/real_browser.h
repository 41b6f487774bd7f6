#pragma once
// A real browser for the browser extension's tests: Debian's chromium, headless, with an unpacked
// extension loaded and a throwaway profile, driven over its DevTools protocol; and a loopback web
// site whose pages hold a film made at test time.

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>

namespace df::testing {

// A site on 127.0.0.1: "/film.webm" (with byte ranges, so the film can seek), "/film.html" (a page
// holding it in a <video>; "/film.html?K" asks for "/film.webm?K"), "/nothing.html" (a page without
// a video).
class FilmSite
{
public:
    // A WebM of `seconds` of moving colour bars and a tone (VP8 and Vorbis), made with
    // gst-launch-1.0; empty when it could not be made, with the reason in `error`.
    static QByteArray makeFilm(int seconds, QString *error);

    explicit FilmSite(QByteArray film);
    bool listening() const { return _server.isListening(); }
    QString address(const QString &path) const;
    // What came and went, for a failing test to show: connections, requests and answers.
    const QStringList &log() const { return _log; }
    // Whether `target` (a path with its query) was asked for.
    bool asked(const QString &target) const { return _asked.contains(target); }

private:
    void answer(QTcpSocket *socket);

    QTcpServer _server;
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

class Chromium
{
public:
    // The browser program, or empty when none is installed.
    static QString program();

    // Starts the browser with `extensionFolder` loaded on the profile in `profile` (kept by the
    // caller, so a second start is the same browser reopened). Check `started()` and `error()`.
    Chromium(const QString &extensionFolder, const QString &profile);
    ~Chromium();

    bool started() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    const QString &error() const { return _error; }

    // One DevTools command; its result, or none when it failed or took too long.
    std::optional<Json>
    call(const QString &method, Json params = Json::object(), const QString &session = {});
    std::optional<BrowserTab> openTab(const QString &url);
    // Runs `expression` in the page and returns its value; `gesture` makes it count as the
    // person's own doing (a click's user activation).
    Json evaluate(const BrowserTab &tab, const QString &expression, bool gesture = false);
    // The person's own click at (x, y) in the page, and their press of a key that does nothing
    // (Shift): the page sees trusted events.
    void click(const BrowserTab &tab, int x, int y);
    void pressKey(const BrowserTab &tab);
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

} // namespace df::testing

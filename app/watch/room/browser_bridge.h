#pragma once
// The local link to the browser extension: a WebSocket server on the loopback address that takes
// one connection, from the extension only. It keeps the film state the extension last reported,
// guesses the position between reports, passes the user's own actions in the browser tab on and
// sends the room's commands. The extension's wire format is fixed here.
// Any local process can send the extension's Origin, so the live connection keeps its place while
// it answers pings; a newcomer gets in once it has closed or left a ping unanswered, as a
// restarted browser's old connection does.

#include "watch/room/tab_action.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <df_api/waiting_clients.h>
#include <df_core/clock.h>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace df {

// One thing the user did to the film in the browser, at `position`.
struct BrowserAction
{
    TabAction action = TabAction::play;
    Millis position { 0 };
    bool operator==(const BrowserAction &) const = default;
};

class BrowserBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr Millis kPing { 20000 };
    // Between reports the guessed position runs on for at most this long.
    static constexpr Millis kMaxGuess { 5000 };
    // A text message this long (UTF-16 code units) or longer is dropped unread.
    static constexpr qsizetype kMaxText = 20000;
    // The socket refuses messages above this many bytes: the UTF-8 of the longest text kept.
    static constexpr qint64 kMaxMessageBytes = 3 * (kMaxText - 1);
    // A request head longer than this is refused before it is read any further.
    static constexpr qsizetype kMaxHead = 16 * 1024;
    // A connection whose head has not arrived by then is dropped.
    static constexpr Millis kHeadLimit { 5000 };
    // Past this many connections waiting for their upgrade, the one waiting longest is dropped.
    static constexpr int kMaxWaiting = 8;
    // A newcomer while the extension is connected waits this long for the live connection to
    // answer a ping; it is refused when it does and takes its place when it does not. Shorter
    // than the extension waits for an upgrade.
    static constexpr Millis kAnswerLimit { 2000 };

    static QList<quint16> defaultPorts() { return { 47811, 47812, 47813, 47814, 47815 }; }
    // The ids of the extension's builds, from the build settings.
    static QStringList extensionIds();

    explicit BrowserBridge(Clock &clock = Clock::system(),
                           QList<quint16> ports = defaultPorts(),
                           QObject *parent = nullptr);
    // Stops; the actions end with the bridge.
    ~BrowserBridge() override;

    // Listens on the first port that is free; true when listening (also when it was already),
    // false when every port failed.
    QCoro::Task<bool> start();
    // Stops pinging, closes the connection and stops listening. Does not notify.
    void stop();

    // Sends one message while the extension is connected; a failing send is skipped.
    void send(const Json &message);
    // Sends "play" or "pause" (with the position, when given) and updates the guess at once.
    void command(const QString &action, std::optional<Millis> position = std::nullopt);
    // Sets the browser film's volume, 0 to 1.
    void duck(double level);
    // Asks the extension to open an address.
    void open(const QString &address);

    // Whether the Origin header of an upgrade names one of the extension's builds.
    static bool allowedOrigin(const std::optional<QString> &origin);

    std::optional<quint16> port() const;
    // The connections whose request head has not yet been read whole.
    int waiting() const { return _waiting.count(); }
    // The extension holds a connection.
    bool connected() const;
    // A newcomer waits for the live connection's answer to a ping.
    bool contended() const { return !_contender.isNull(); }
    // The tab reports a film on a streaming service that can be played and has a length.
    bool hasFilm() const;
    // The film position now, guessed from the last report.
    Millis position() const;
    const std::optional<QString> &service() const { return _service; }
    const std::optional<QString> &title() const { return _title; }
    const std::optional<QString> &url() const { return _url; }
    bool ready() const { return _ready; }
    bool playing() const { return _playing; }
    Millis lastPosition() const { return _lastPosition; }
    Millis duration() const { return _duration; }
    bool blocked() const { return _blocked; }

    // A JSON number as whole milliseconds: finite, from 0 to 2^53, halves upward; else zero.
    static Millis readMillis(const Json &value);

Q_SIGNALS:
    void changed();
    void userAction(const df::BrowserAction &action);

private:
    void onConnection();
    void inspect(QTcpSocket *socket);
    bool admits(const QByteArray &head) const;
    void contend(QTcpSocket *socket);
    void answered();
    QTcpSocket *takeContender();
    void adopt(QWebSocket *socket);
    void ended(QWebSocket *socket);
    void onText(const QString &text);
    void onStatus(const Json &message);
    void onUser(const Json &message);
    void notify() { Q_EMIT changed(); }

    Clock &_clock;
    QList<quint16> _ports;
    std::unique_ptr<QTcpServer> _server;
    std::unique_ptr<QWebSocketServer> _upgrader;
    api::WaitingClients _waiting;
    QPointer<QWebSocket> _socket;
    std::unique_ptr<Timer> _ping;
    // The one newcomer waiting while the live connection is asked for a pong, and its time.
    QPointer<QTcpSocket> _contender;
    std::unique_ptr<Timer> _answerLimit;

    std::optional<QString> _service;
    std::optional<QString> _title;
    std::optional<QString> _url;
    bool _ready = false;
    bool _playing = false;
    Millis _lastPosition { 0 };
    Millis _duration { 0 };
    Millis _stamp { 0 };
    bool _blocked = false;
};

} // namespace df

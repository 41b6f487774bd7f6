#pragma once
// The local link to the browser extension: a WebSocket server on the loopback address that takes
// one connection, from the extension only. It keeps the film state the extension last reported,
// guesses the position between reports, passes the user's own actions in the browser tab on and
// sends the room's commands. The extension's wire format is fixed here.
// Any local process can send the extension's Origin and listen on the extension's ports, so the
// two sides prove to each other that they hold the key the app wrote into the extension's folder
// before either believes the other: the extension says "hello" with a nonce, the app answers with
// its own nonce and an HMAC over both and its port, and the extension proves itself the same way.
// Only then does the connection count. The live connection keeps its place while it answers
// pings; a newcomer gets in once it has closed or left a ping unanswered, as a restarted
// browser's old connection does.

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
#include <vector>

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

// What the bridge knows of the extension in the browser: none has come since the last one left,
// one came but could not prove it holds the key (a folder saved by an earlier build, or holding
// another key than the app's), or one is connected.
enum class ExtensionState { absent, unproved, connected };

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
    // Past this many connections waiting for their upgrade, the one waiting longest is dropped;
    // past this many proving themselves, one that has not said hello or else the newcomer.
    static constexpr int kMaxWaiting = 8;
    // A newcomer while the extension is connected waits this long for the live connection to
    // answer a ping; it is refused when it does and takes its place when it does not. Shorter
    // than the extension waits for an upgrade.
    static constexpr Millis kAnswerLimit { 2000 };
    // An upgraded connection that has not proved it holds the key by then is dropped; at most
    // kMaxWaiting try at once.
    static constexpr Millis kProofLimit { 5000 };
    // The room's commands go out at most this often: the last one asked for in between is sent
    // when the time is up, so a storm of states reaches the page as a few commands.
    static constexpr Millis kCommandGap { 100 };
    // The key the two sides prove themselves with.
    static constexpr qsizetype kKeyBytes = 32;
    // The file in the extension's folder that holds the key.
    static inline const QString kKeyFile = QStringLiteral("key.json");

    static QList<quint16> defaultPorts() { return { 47811, 47812, 47813, 47814, 47815 }; }
    // The ids of the extension's builds, from the build settings.
    static QStringList extensionIds();

    // Without a key the bridge makes one for this run.
    explicit BrowserBridge(Clock &clock = Clock::system(),
                           QList<quint16> ports = defaultPorts(),
                           QByteArray key = {},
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
    // Asks the extension to open the address of a film on a streaming service; false, and
    // nothing sent, for any other address or while the extension is not connected.
    bool open(const QString &address);

    const QByteArray &key() const { return _key; }
    // The key kept in the file at `path`; a new one is made and kept there when it holds none.
    // When it cannot be kept the key serves this run alone.
    static QByteArray keptKey(const QString &path);
    // The key in the file at `path`, when it holds one.
    static std::optional<QByteArray> readKey(const QString &path);
    // Writes `key` into the file at `path` as the extension reads it, for this user's eyes only.
    // Throws std::runtime_error when it cannot.
    static void writeKey(const QString &path, const QByteArray &key);
    // The proofs each side sends: an HMAC of the port and both nonces, in the order the side
    // that proves saw them.
    static QByteArray appProof(const QByteArray &key,
                               quint16 port,
                               const QByteArray &extensionNonce,
                               const QByteArray &appNonce);
    static QByteArray extensionProof(const QByteArray &key,
                                     quint16 port,
                                     const QByteArray &appNonce,
                                     const QByteArray &extensionNonce);

    // Whether the Origin header of an upgrade names one of the extension's builds.
    static bool allowedOrigin(const std::optional<QString> &origin);

    std::optional<quint16> port() const;
    // The connections whose request head has not yet been read whole.
    int waiting() const { return _waiting.count(); }
    // The extension holds a connection and has proved it holds the key.
    bool connected() const;
    // Connected, or whether an extension came but could not prove the key since the last one
    // left.
    ExtensionState extension() const;
    // Upgraded connections that have yet to prove themselves.
    int proving() const { return int(_proving.size()); }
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
    void onProof(QWebSocket *socket, const QString &text);
    void dropProving(QWebSocket *socket);
    // The connection was the extension's, by what it said or did not say, without the key.
    void cameWithoutTheKey();
    void trust(QWebSocket *socket);
    void ended(QWebSocket *socket);
    void sendCommand(Json command);
    void sendWaiting();
    void onText(const QString &text);
    void onStatus(const Json &message);
    void onUser(const Json &message);
    void notify() { Q_EMIT changed(); }

    // An upgraded connection on its way to be trusted: the nonce the app sent it, once it said
    // hello, and its time.
    struct Proving
    {
        QWebSocket *socket;
        QByteArray appNonce;
        QByteArray extensionNonce;
        Timer *limit; // a child of the socket
    };
    Proving *provingOf(QWebSocket *socket);
    // Takes `socket` off the list of those proving themselves; false when it was not on it.
    bool stopProving(QWebSocket *socket);

    Clock &_clock;
    QList<quint16> _ports;
    QByteArray _key;
    std::vector<Proving> _proving; // oldest first
    std::unique_ptr<QTcpServer> _server;
    std::unique_ptr<QWebSocketServer> _upgrader;
    api::WaitingClients _waiting;
    QPointer<QWebSocket> _socket;
    std::unique_ptr<Timer> _ping;
    // The one newcomer waiting while the live connection is asked for a pong, and its time.
    QPointer<QTcpSocket> _contender;
    std::unique_ptr<Timer> _answerLimit;
    // The commands asked for while the last ones wait out their gap: play or pause, and duck.
    std::unique_ptr<Timer> _commandGap;
    std::optional<Json> _nextCommand;
    std::optional<Json> _nextDuck;

    std::optional<QString> _service;
    std::optional<QString> _title;
    std::optional<QString> _url;
    bool _ready = false;
    bool _playing = false;
    Millis _lastPosition { 0 };
    Millis _duration { 0 };
    Millis _stamp { 0 };
    bool _blocked = false;
    bool _unproved = false;
};

} // namespace df

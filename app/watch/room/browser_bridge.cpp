#include "watch/room/browser_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cmath>
#include <df_core/json_numbers.h>
#include <df_core/random_source.h>
#include <df_crypto/primitives.h>
#include <df_watch/room_records.h>
#include <df_watch/wire_names.h>
#include <string_view>

namespace df {
namespace {

const QByteArray kEndOfHead = QByteArrayLiteral("\r\n\r\n");
const QByteArray kRefusal
    = QByteArrayLiteral("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
// The answer to a newcomer while the live connection answers pings.
const QByteArray kBusyText = QByteArrayLiteral("The extension is connected already.\n");
const QByteArray kBusy = "HTTP/1.1 409 Conflict\r\nContent-Type: text/plain\r\nContent-Length: "
    + QByteArray::number(kBusyText.size()) + "\r\nConnection: close\r\n\r\n" + kBusyText;
// Beyond this a double no longer holds every whole number, so a time there means nothing.
constexpr double kLargestWhole = 9007199254740992.0; // 2^53
// Each side's nonce, and the longest message read while a connection proves itself.
constexpr qsizetype kNonceBytes = 32;
constexpr qsizetype kMaxProofText = 1000;
constexpr qsizetype kProofBytes = 32; // an HMAC-SHA-256
// What the extension sent as soon as it connected before it held a key: a connection that opens
// with one of these is an extension saved by an earlier build.
constexpr std::string_view kKeylessFirst[] { "status", "tab", "user", "blocked" };

// A request head as far as the gate needs it: method, path and the headers by lower-case name.
struct Head
{
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The one value of a header; none when it is missing or given twice.
    std::optional<QByteArray> only(const QByteArray &name) const
    {
        std::optional<QByteArray> found;
        for (const auto &[key, value] : headers) {
            if (key != name)
                continue;
            if (found)
                return std::nullopt;
            found = value;
        }
        return found;
    }
};

std::optional<Head> readHead(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1."))
        return std::nullopt;
    Head head;
    head.method = request[0];
    const qsizetype query = request[1].indexOf('?');
    head.path = query < 0 ? request[1] : request[1].left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon);
        if (name.contains(' ') || name.contains('\t'))
            return std::nullopt;
        head.headers.append({ name.toLower(), line.mid(colon + 1).trimmed() });
    }
    return head;
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    const QList<QByteArray> tokens = list.split(',');
    return std::any_of(tokens.begin(), tokens.end(), [&token](const QByteArray &t) {
        return t.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

Json field(const Json &message, const char *key)
{
    const auto it = message.find(key);
    return it == message.end() ? Json() : *it;
}

std::optional<QString> textOf(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

bool literallyTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

// Standard base64 of exactly `size` bytes, as the extension writes it; empty otherwise.
QByteArray bytesOf(const Json &value, qsizetype size)
{
    const std::optional<QString> text = textOf(value);
    if (!text)
        return {};
    const auto decoded
        = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == size ? decoded.decoded : QByteArray();
}

std::string base64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

QByteArray proof(const QByteArray &key,
                 const char *side,
                 quint16 port,
                 const QByteArray &first,
                 const QByteArray &second)
{
    const QByteArray said = QByteArray(side) + ' ' + QByteArray::number(port) + ' '
        + first.toBase64() + ' ' + second.toBase64();
    return crypto::hmacSha256(key, said);
}

} // namespace

QStringList BrowserBridge::extensionIds()
{
    return { QStringLiteral(DF_EXTENSION_ID_CHROME), QStringLiteral(DF_EXTENSION_ID_EDGE) };
}

BrowserBridge::BrowserBridge(Clock &clock, QList<quint16> ports, QByteArray key, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _ports(std::move(ports))
    , _key(key.size() == kKeyBytes ? std::move(key)
                                   : crypto::randomBytes(RandomSource::system(), kKeyBytes))
    , _upgrader(std::make_unique<QWebSocketServer>(QStringLiteral("Dovel Fennet"),
                                                   QWebSocketServer::NonSecureMode))
    , _waiting(clock, kHeadLimit, kMaxWaiting)
    , _answerLimit(clock.createTimer())
    , _commandGap(clock.createTimer())
    , _stamp(clock.elapsed())
{
    connect(_commandGap.get(), &Timer::timeout, this, &BrowserBridge::sendWaiting);
    // Silent for too long: gone without a close, as a browser that was killed or froze.
    connect(_answerLimit.get(), &Timer::timeout, this, [this] { ended(_socket); });
    connect(_upgrader.get(), &QWebSocketServer::newConnection, this, [this] {
        while (_upgrader->hasPendingConnections())
            adopt(_upgrader->nextPendingConnection());
    });
}

BrowserBridge::~BrowserBridge()
{
    stop();
}

QCoro::Task<bool> BrowserBridge::start()
{
    if (_server)
        co_return true;
    for (const quint16 port : std::as_const(_ports)) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, port))
            continue;
        _server = std::move(server);
        connect(_server.get(), &QTcpServer::newConnection, this, &BrowserBridge::onConnection);
        co_return true;
    }
    co_return false;
}

void BrowserBridge::stop()
{
    _ping.reset();
    _answerLimit->stop();
    if (QTcpSocket *contender = takeContender()) {
        contender->abort();
        contender->deleteLater();
    }
    if (QWebSocket *socket = _socket) {
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    while (!_proving.empty())
        dropProving(_proving.front().socket);
    _unproved = false;
    _commandGap->stop();
    _nextCommand.reset();
    _nextDuck.reset();
    _waiting.clear();
    _server.reset();
}

std::optional<quint16> BrowserBridge::port() const
{
    if (!_server)
        return std::nullopt;
    return _server->serverPort();
}

void BrowserBridge::onConnection()
{
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
        _waiting.add(socket);
        if (_waiting.holds(socket))
            inspect(socket);
    }
}

// Only a well-formed upgrade from the extension, to this port, reaches the WebSocket server; the
// head stays in the socket for it to read.
void BrowserBridge::inspect(QTcpSocket *socket)
{
    const QByteArray seen = socket->peek(kMaxHead + kEndOfHead.size());
    const qsizetype end = seen.indexOf(kEndOfHead);
    if (end < 0 && seen.size() <= kMaxHead)
        return;
    socket->disconnect(this);
    if (end >= 0 && admits(seen.left(end))) {
        if (_socket && _contender) {
            // One newcomer waits for the live connection's answer; the others try again later.
            socket->write(kBusy);
            _waiting.finish(socket);
            return;
        }
        _waiting.release(socket);
        if (_socket) {
            contend(socket);
            return;
        }
        // The WebSocket server and the socket it makes take it over from here.
        _upgrader->handleConnection(socket);
        return;
    }
    socket->write(kRefusal);
    _waiting.finish(socket);
}

// The live connection is asked for a pong: it keeps its place if it answers in time. The newcomer
// keeps its request head unread until then. The question stands when the newcomer leaves (the
// extension gives up on a slow upgrade and tries again), so a silent connection is let go all
// the same and the next try gets in.
void BrowserBridge::contend(QTcpSocket *socket)
{
    socket->setParent(this);
    _contender = socket;
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != _contender)
            return;
        takeContender();
        socket->deleteLater();
    });
    if (_answerLimit->isActive())
        return;
    _answerLimit->start(kAnswerLimit);
    _socket->ping();
}

void BrowserBridge::answered()
{
    _answerLimit->stop();
    QTcpSocket *contender = takeContender();
    if (!contender)
        return;
    connect(contender, &QTcpSocket::disconnected, contender, &QObject::deleteLater);
    contender->write(kBusy);
    contender->disconnectFromHost();
}

QTcpSocket *BrowserBridge::takeContender()
{
    QTcpSocket *contender = _contender;
    _contender = nullptr;
    if (contender)
        contender->disconnect(this);
    return contender;
}

bool BrowserBridge::admits(const QByteArray &bytes) const
{
    const std::optional<Head> head = readHead(bytes);
    if (!head || head->method != "GET" || head->path != "/df-watch")
        return false;
    const auto upgrade = head->only("upgrade");
    const auto connection = head->only("connection");
    if (!upgrade || upgrade->compare("websocket", Qt::CaseInsensitive) != 0 || !connection
        || !hasToken(*connection, "upgrade"))
        return false;
    const auto origin = head->only("origin");
    if (!origin || !allowedOrigin(QString::fromUtf8(*origin)))
        return false;
    const auto host = head->only("host");
    const QByteArray port = QByteArray::number(_server ? _server->serverPort() : 0);
    return host
        && (host->compare("127.0.0.1:" + port, Qt::CaseInsensitive) == 0
            || host->compare("localhost:" + port, Qt::CaseInsensitive) == 0);
}

bool BrowserBridge::allowedOrigin(const std::optional<QString> &origin)
{
    if (!origin)
        return false;
    static const QRegularExpression pattern(QStringLiteral("^chrome-extension://([a-p]{32})$"));
    const QRegularExpressionMatch match = pattern.match(origin->trimmed());
    return match.hasMatch() && extensionIds().contains(match.captured(1));
}

// An upgraded connection counts for nothing until it proves it holds the key.
void BrowserBridge::adopt(QWebSocket *socket)
{
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    if (qsizetype(_proving.size()) >= kMaxWaiting) {
        // The extension says hello the moment it is in: one that has not by now is a stranger
        // that makes way, the one silent longest first. One on its way through the handshake
        // keeps its place, and the newcomer is turned away instead.
        const auto silent = std::find_if(_proving.begin(), _proving.end(), [](const Proving &p) {
            return p.appNonce.isEmpty();
        });
        if (silent == _proving.end()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        dropProving(silent->socket);
    }
    Timer *limit = _clock.createTimer(socket).release();
    connect(limit, &Timer::timeout, this, [this, socket] {
        // Silent all along: an extension from before the key, with no film to report.
        const Proving *proving = provingOf(socket);
        const bool silent = proving && proving->appNonce.isEmpty();
        dropProving(socket);
        if (silent)
            cameWithoutTheKey();
    });
    limit->start(kProofLimit);
    _proving.push_back({ socket, {}, {}, limit });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == _socket)
            onText(text);
        else
            onProof(socket, text);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == _socket)
            answered();
    });
    const auto gone = [this, socket] {
        const Proving *proving = provingOf(socket);
        if (!proving) {
            ended(socket);
            return;
        }
        // Gone after the app's answer to its hello: the app's proof did not hold for its key.
        const bool answered = !proving->appNonce.isEmpty();
        dropProving(socket);
        if (answered)
            cameWithoutTheKey();
    };
    connect(socket, &QWebSocket::disconnected, this, gone);
    // An error ends the connection as its close does: the extension is gone either way.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, gone);
}

BrowserBridge::Proving *BrowserBridge::provingOf(QWebSocket *socket)
{
    const auto it = std::find_if(_proving.begin(), _proving.end(), [socket](const Proving &p) {
        return p.socket == socket;
    });
    return it == _proving.end() ? nullptr : &*it;
}

// First the extension's hello with its nonce, answered with the app's nonce and proof; then the
// extension's proof. Anything else ends the connection.
void BrowserBridge::onProof(QWebSocket *socket, const QString &text)
{
    Proving *proving = provingOf(socket);
    if (!proving)
        return;
    Json message;
    try {
        if (text.size() <= kMaxProofText)
            message = parseJson(text.toUtf8(), { .maxBytes = kMaxProofText });
    } catch (const JsonError &) {
        // Not JSON: no step of the handshake.
    }
    const quint16 port = _server ? _server->serverPort() : 0;
    const std::optional<QString> kind
        = message.is_object() ? textOf(field(message, "t")) : std::nullopt;
    if (proving->appNonce.isEmpty() && kind == QLatin1String("hello")) {
        const QByteArray theirs = bytesOf(field(message, "nonce"), kNonceBytes);
        if (!theirs.isEmpty()) {
            proving->extensionNonce = theirs;
            proving->appNonce = crypto::randomBytes(RandomSource::system(), kNonceBytes);
            const Json answer { { "t", "hello" },
                                { "nonce", base64(proving->appNonce) },
                                { "proof",
                                  base64(appProof(_key, port, theirs, proving->appNonce)) } };
            socket->sendTextMessage(QString::fromStdString(answer.dump()));
            return;
        }
    } else if (!proving->appNonce.isEmpty() && kind == QLatin1String("proof")) {
        const QByteArray given = bytesOf(field(message, "proof"), kProofBytes);
        const QByteArray wanted
            = extensionProof(_key, port, proving->appNonce, proving->extensionNonce);
        if (!given.isEmpty() && crypto::equalInConstantTime(given, wanted)) {
            trust(socket);
            return;
        }
    }
    const bool keyless = proving->appNonce.isEmpty() && kind
        && std::ranges::find(kKeylessFirst, kind->toStdString()) != std::end(kKeylessFirst);
    dropProving(socket);
    if (keyless)
        cameWithoutTheKey();
}

void BrowserBridge::cameWithoutTheKey()
{
    if (_socket || _unproved)
        return;
    _unproved = true;
    notify();
}

bool BrowserBridge::stopProving(QWebSocket *socket)
{
    Proving *proving = provingOf(socket);
    if (!proving)
        return false;
    proving->limit->stop();
    proving->limit->disconnect(this);
    _proving.erase(_proving.begin() + (proving - _proving.data()));
    return true;
}

void BrowserBridge::dropProving(QWebSocket *socket)
{
    if (!stopProving(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void BrowserBridge::trust(QWebSocket *socket)
{
    stopProving(socket);
    if (_socket) {
        // Proved alongside the one that got in first.
        socket->disconnect(this);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QString::fromUtf8(kBusyText).trimmed());
        return;
    }
    _socket = socket;
    _unproved = false;
    // What was asked of the extension before this connection is out of date.
    _commandGap->stop();
    _nextCommand.reset();
    _nextDuck.reset();
    _ping = _clock.createTimer();
    _ping->setRepeating(true);
    connect(_ping.get(), &Timer::timeout, this, [this] { send({ { "t", "ping" } }); });
    _ping->start(kPing);
    notify();
}

QByteArray BrowserBridge::appProof(const QByteArray &key,
                                   quint16 port,
                                   const QByteArray &extensionNonce,
                                   const QByteArray &appNonce)
{
    return proof(key, "df-app", port, extensionNonce, appNonce);
}

QByteArray BrowserBridge::extensionProof(const QByteArray &key,
                                         quint16 port,
                                         const QByteArray &appNonce,
                                         const QByteArray &extensionNonce)
{
    return proof(key, "df-extension", port, appNonce, extensionNonce);
}

void BrowserBridge::writeKey(const QString &path, const QByteArray &key)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot make a folder for " + path.toStdString());
    const QByteArray text
        = QByteArray::fromStdString(Json { { "key", base64(key) } }.dump()) + '\n';
    QSaveFile file(path);
    // The new file is this user's alone before the key goes into it.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

std::optional<QByteArray> BrowserBridge::readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const QByteArray key = bytesOf(
            field(parseJson(file.read(kMaxProofText), { .maxBytes = kMaxProofText }), "key"),
            kKeyBytes);
        if (!key.isEmpty())
            return key;
    } catch (const JsonError &) {
        // Not a key.
    }
    return std::nullopt;
}

QByteArray BrowserBridge::keptKey(const QString &path)
{
    if (std::optional<QByteArray> kept = readKey(path))
        return *kept;
    const QByteArray key = crypto::randomBytes(RandomSource::system(), kKeyBytes);
    try {
        writeKey(path, key);
    } catch (const std::runtime_error &) {
        // Kept for this run only: the extension's folder saved now works until the app ends.
    }
    return key;
}

void BrowserBridge::ended(QWebSocket *socket)
{
    if (!socket || socket != _socket)
        return;
    _socket = nullptr;
    _answerLimit->stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    _commandGap->stop();
    _nextCommand.reset();
    _nextDuck.reset();
    _service.reset();
    _ready = false;
    notify();
    // A newcomer waiting for the live connection's answer takes its place.
    if (QTcpSocket *contender = takeContender()) {
        contender->setParent(nullptr);
        _upgrader->handleConnection(contender);
    }
}

void BrowserBridge::send(const Json &message)
{
    if (!_socket)
        return;
    try {
        _socket->sendTextMessage(QString::fromStdString(message.dump()));
    } catch (const nlohmann::json::exception &) {
        // Text that cannot be encoded is not sent.
    }
}

void BrowserBridge::command(const QString &action, std::optional<Millis> position)
{
    Json command { { "action", action.toStdString() } };
    if (position)
        command["pos"] = position->count();
    sendCommand(std::move(command));
    if (action == QLatin1String("play"))
        _playing = true;
    else if (action == QLatin1String("pause"))
        _playing = false;
    if (position) {
        _lastPosition = *position;
        _stamp = _clock.elapsed();
    }
}

void BrowserBridge::duck(double level)
{
    sendCommand({ { "action", "duck" }, { "level", std::clamp(level, 0.0, 1.0) } });
}

// A command goes out at once unless one went out within the gap; then it waits, merged with the
// others of its kind that come before the gap ends: the last action, at the last position given.
void BrowserBridge::sendCommand(Json command)
{
    if (!_socket)
        return;
    if (!_commandGap->isActive()) {
        send({ { "t", "cmd" }, { "command", command } });
        _commandGap->start(kCommandGap);
        return;
    }
    if (command["action"] == "duck") {
        _nextDuck = std::move(command);
        return;
    }
    if (_nextCommand && !command.contains("pos") && _nextCommand->contains("pos"))
        command["pos"] = (*_nextCommand)["pos"];
    _nextCommand = std::move(command);
}

void BrowserBridge::sendWaiting()
{
    if (!_nextCommand && !_nextDuck)
        return;
    for (std::optional<Json> *next : { &_nextCommand, &_nextDuck }) {
        if (*next)
            send({ { "t", "cmd" }, { "command", **next } });
        next->reset();
    }
    _commandGap->start(kCommandGap);
}

bool BrowserBridge::open(const QString &address)
{
    if (!_socket || !watch::isPlayableLink(address) || !watch::streamingService(address))
        return false;
    send({ { "t", "open" }, { "url", address.toStdString() } });
    return true;
}

bool BrowserBridge::connected() const
{
    return !_socket.isNull();
}

ExtensionState BrowserBridge::extension() const
{
    if (connected())
        return ExtensionState::connected;
    return _unproved ? ExtensionState::unproved : ExtensionState::absent;
}

bool BrowserBridge::hasFilm() const
{
    return connected() && _service && _ready && _duration > Millis(0);
}

Millis BrowserBridge::position() const
{
    if (!_playing)
        return _lastPosition;
    return _lastPosition + std::min(_clock.elapsed() - _stamp, kMaxGuess);
}

Millis BrowserBridge::readMillis(const Json &value)
{
    if (!value.is_number())
        return Millis(0);
    const double ms = value.get<double>();
    if (!std::isfinite(ms) || ms < 0 || ms > kLargestWhole)
        return Millis(0);
    return Millis(static_cast<qint64>(std::floor(ms + 0.5)));
}

void BrowserBridge::onText(const QString &text)
{
    if (text.size() >= kMaxText)
        return;
    Json message;
    try {
        message = parseJson(nullHugeNumbers(text.toUtf8()), { .maxBytes = kMaxMessageBytes });
    } catch (const JsonError &) {
        return;
    }
    if (!message.is_object())
        return;
    const std::optional<QString> kind = textOf(field(message, "t"));
    if (kind == QLatin1String("status")) {
        onStatus(message);
    } else if (kind == QLatin1String("tab")) {
        _service.reset();
        _ready = false;
        notify();
    } else if (kind == QLatin1String("user")) {
        onUser(message);
    } else if (kind == QLatin1String("blocked")) {
        _blocked = true;
        notify();
    }
}

void BrowserBridge::onStatus(const Json &message)
{
    _url = textOf(field(message, "url"));
    if (_url && !watch::isPlayableLink(*_url))
        _url.reset();
    _service = _url ? watch::streamingService(*_url) : std::nullopt;
    _title = textOf(field(message, "title"));
    _ready = literallyTrue(field(message, "ready"));
    _playing = literallyTrue(field(message, "playing"));
    _lastPosition = readMillis(field(message, "pos"));
    _duration = readMillis(field(message, "dur"));
    _stamp = _clock.elapsed();
    _blocked = false;
    notify();
}

void BrowserBridge::onUser(const Json &message)
{
    static constexpr watch::WireName<TabAction> kActions[] {
        { TabAction::play, "play" },
        { TabAction::pause, "pause" },
        { TabAction::seek, "seek" },
    };
    const std::optional<QString> text = textOf(field(message, "action"));
    if (const auto action = text ? watch::valueNamed<TabAction>(kActions, *text) : std::nullopt) {
        _lastPosition = readMillis(field(message, "pos"));
        _stamp = _clock.elapsed();
        Q_EMIT userAction({ *action, _lastPosition });
    }
    notify();
}

} // namespace df

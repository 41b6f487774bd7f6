/*
 * Upgrades HTTP requests to WebSockets and serves channel frames over them. handshake() vets a
 * request, adopt() enters the stream in _sockets under a fresh id, and the connection's signals
 * then lead by that id to onText() or onBinary(), which bring both wire forms to one object shape.
 * Replies leave through send(), which afterwards holds the unsent bytes of all sockets within one
 * budget. A one-second sweep runs while there are sockets, drops members whose token has lost its
 * owner and closes silent or unjoined sockets. Development routes read the log, set faults and
 * force drops.
 */
#include "realtime_service.h"

#include "json_body.h"
#include "realtime_json.h"
#include "tcp_stream.h"
#include "websocket_connection.h"

#include <cstdio>
#include <sys/socket.h>

namespace df::standin {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using realtime::field;
using realtime::textOf;

namespace {

// The WebSocket close code for an endpoint that is going away. makeWay() and sweep() close with
// it, where the service ends a socket for want of use rather than for a bad message.
constexpr quint16 kGoingAway = 1001;
// In bytes, as adopt() asks of the kernel. Linux doubles the value it is given to cover its own
// bookkeeping.
constexpr int kKernelSendBuffer = 64 * 1024;

// Compares whole items of a comma-separated header, whatever their case: "keep-alive, Upgrade"
// holds "upgrade", while "upgrades" does not. Browsers and proxies may list several tokens in
// Connection, so comparing the full value would refuse valid requests.
bool headerHasToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An absent ref passes too, since field() gives null for a missing key. A number does not, so refs
// are echoed in the type they came in.
bool isRef(const Json &value)
{
    return value.is_null() || value.is_string();
}

// The kinds of "2.0.0" binary frames a user broadcast is pushed in, and its payload's encoding.
constexpr quint8 kUserBroadcastPush = 3;
constexpr quint8 kJsonEncoding = 1;

// A "2.0.0" frame [join_ref, ref, topic, event, payload] as the object the service reads; null
// when it is not an array of five.
Json frameOfArray(const Json &array)
{
    // The null goes on to onFrame(), where field() finds no topic in it and the peer is told that
    // the frame is malformed.
    if (!array.is_array() || array.size() != 5)
        return nullptr;
    // The JSON library makes an object of this list because each inner item is a pair that starts
    // with a string.
    return { { "join_ref", array[0] },
             { "ref", array[1] },
             { "topic", array[2] },
             { "event", array[3] },
             { "payload", array[4] } };
}

// At most kLoggedTextBytes of `text`, cut at a character's start and marked.
std::string loggedText(std::string text)
{
    // A text of exactly the limit is kept whole, so the mark at the end shows that something was
    // cut.
    if (text.size() <= RealtimeService::kLoggedTextBytes)
        return text;
    // text[end] is the first byte to go. In UTF-8 a byte of the form 10xxxxxx continues a
    // character, so a cut there would split it. If the limit falls between the bytes C3 A9 of "é",
    // A9 masks to 80 and end steps back; C3 masks to C0 and stops the loop, and the character goes
    // as a whole.
    std::size_t end = RealtimeService::kLoggedTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text + "\u2026";
}

} // namespace

// The timer is set up here but not started: adopt() starts it with the first socket and onEnded()
// stops it with the last.
RealtimeService::RealtimeService(Store &store, const Settings &settings, Clock &clock)
    : _store(store)
    , _relay(store)
    , _settings(settings)
    , _clock(clock)
    , _sweeper(clock.createTimer())
{
    _sweeper->setRepeating(true);
    connect(_sweeper.get(), &Timer::timeout, this, [this] { sweep(); });
}

RealtimeService::~RealtimeService()
{
    // Disconnecting comes before deleting, so that a signal from a dying connection cannot reach
    // onEnded(), which would erase from _sockets during this loop.
    for (auto &[id, socket] : _sockets) {
        socket.connection->disconnect(this);
        delete socket.connection;
    }
}

// Returns the status it answered with. The checks run in order and the first failure answers; a
// request that passes them is not in _sockets until the upgrade callback calls adopt().
int RealtimeService::handshake(const Request &request, const Answer &answer)
{
    const auto refuse = [&answer](int status, const QString &message) {
        answer.send(messageReply(status, message));
        return status;
    };
    if (request.method != "GET")
        return refuse(405, u"The realtime socket is opened with GET"_s);
    // Only a browser names the page that opens a socket; the app sends no Origin. A page's
    // sockets would take the places of the app's own on its address.
    if (!request.header("Origin").trimmed().isEmpty())
        return refuse(403, u"The realtime socket is not open to web pages"_s);
    if (request.queryValue(u"apikey"_s) != _settings.publishableKey)
        return refuse(401, u"Invalid API key"_s);
    // Without a version the service speaks the first one.
    const QString vsn
        = request.query.hasQueryItem(u"vsn"_s) ? request.queryValue(u"vsn"_s) : u"1.0.0"_s;
    if (vsn != u"1.0.0"_s && vsn != u"2.0.0"_s)
        return refuse(400, u"Unsupported serializer version; use 1.0.0 or 2.0.0"_s);
    // Settled once for the socket's life: onText() reads by it, send() writes by it, and
    // onBinary() takes frames from array sockets only.
    const Wire wire = vsn == u"2.0.0"_s ? Wire::arrays : Wire::objects;
    if (!headerHasToken(request.header("Upgrade"), "websocket")
        || !headerHasToken(request.header("Connection"), "upgrade"))
        return refuse(426, u"This address takes WebSocket connections only"_s);
    if (request.header("Sec-WebSocket-Version").trimmed() != "13")
        return refuse(426, u"WebSocket version 13 is required"_s);
    const QByteArray key = request.header("Sec-WebSocket-Key").trimmed();
    // The WebSocket standard asks for a nonce of 16 bytes, which is 24 base64 characters ending in
    // "==". It is the decoded length that counts here.
    if (QByteArray::fromBase64(key).size() != 16)
        return refuse(400, u"The WebSocket key is malformed"_s);
    // Each socket may hold its own backlog: their number is what bounds the whole.
    const auto fromPeer = std::count_if(_sockets.begin(), _sockets.end(), [&request](auto &s) {
        return s.second.peer == request.peer;
    });
    // makeWay() is tried only at the limit. It removes one idle socket of this same address from
    // _sockets at once, which leaves a place for the new one.
    if (fromPeer >= kMaxSocketsPerAddress && !makeWay(request.peer))
        return refuse(429, u"Too many realtime connections from this address"_s);
    // Checked after the address limit because a socket removed there lowers this count as well.
    // Without an address, makeWay() may pick a socket of any peer.
    if (qsizetype(_sockets.size()) >= kMaxSockets && !makeWay(std::nullopt))
        return refuse(503, u"Too many realtime connections; try again later"_s);
    // The accept value is computed from the client's key, which shows the client that its
    // handshake was understood. The empty line ends the headers; WebSocket frames follow it.
    const QByteArray switching = "HTTP/1.1 101 Switching Protocols\r\n"
                                 "Upgrade: websocket\r\n"
                                 "Connection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: "
        + websocketAccept(key) + "\r\n\r\n";
    answer.upgrade(
        switching,
        [this, wire, peer = request.peer](std::unique_ptr<TcpStream> stream, QByteArray ahead) {
            adopt(std::move(stream), std::move(ahead), wire, peer);
        });
    return 101;
}

// The order matters: the entry is stored and the signals are connected before the connection
// starts. The handlers capture the id, not a pointer or iterator, and so can look up whether the
// socket is still there.
void RealtimeService::adopt(std::unique_ptr<TcpStream> stream,
                            QByteArray ahead,
                            Wire wire,
                            QString peer)
{
    // The kernel's own buffer would otherwise grow to megabytes for a peer that does not read,
    // outside what the backlog caps count; realtime messages are small.
    const int sendBuffer = kKernelSendBuffer;
    ::setsockopt(int(stream->descriptor()), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    // Ids count up and are not reused, so a late signal or an id collected earlier may find no
    // socket but cannot find a different one.
    const quint64 id = ++_nextSocket;
    // The entry's raw pointer is what owns the connection: onEnded() releases it with
    // deleteLater(), and the destructor deletes those that are left.
    auto *connection
        = new WebSocketConnection(std::move(stream), std::move(ahead), kMaxMessageBytes, _clock);
    // Both times start at now, so a new socket has the whole silence limit and the whole unjoined
    // limit ahead of it before sweep() closes it.
    _sockets[id]
        = Socket { connection, wire, std::move(peer), _clock.elapsed(), {}, _clock.elapsed() };
    connect(connection, &WebSocketConnection::textReceived, this, [this, id](const QByteArray &t) {
        onText(id, t);
    });
    connect(connection,
            &WebSocketConnection::binaryReceived,
            this,
            [this, id](const QByteArray &bytes) { onBinary(id, bytes); });
    // No frame was read, so there is no topic or ref to answer with; the reply goes out on
    // "phoenix" with null refs.
    connect(connection, &WebSocketConnection::oversized, this, [this, id] {
        log({ { "kind", "malformed" }, { "socket", id }, { "reason", "too large" } });
        reply(id, u"phoenix"_s, nullptr, nullptr, false, u"The message is too large."_s);
    });
    connect(connection, &WebSocketConnection::backlogged, this, [this, id](qsizetype unsent) {
        log({ { "kind", "backlog" }, { "socket", id }, { "unsent", unsent } });
        std::fprintf(stderr,
                     "df-standin: realtime socket %llu closed: %lld bytes were waiting for a "
                     "peer that does not read\n",
                     static_cast<unsigned long long>(id),
                     static_cast<long long>(unsent));
    });
    connect(connection, &WebSocketConnection::ended, this, [this, id] { onEnded(id); });
    if (!_sweeper->isActive())
        _sweeper->start(1s);
    // Last, since a signal emitted before the connections above would be lost, and onText()
    // ignores text for an id that is not in _sockets.
    connection->start();
}

// Parses one text message within the size and depth limits and hands it to onFrame() as an object.
// A failure is logged with its cause, while the peer gets the same answer for either cause.
void RealtimeService::onText(quint64 socketId, const QByteArray &text)
{
    const auto socket = _sockets.find(socketId);
    if (socket == _sockets.end())
        return;
    Json frame;
    try {
        frame
            = parseJson(text, { .maxBytes = std::size_t(kMaxMessageBytes), .maxDepth = kMaxDepth });
        // Text on an object socket passes as it is. An array sent there fails in onFrame(),
        // because field() reads nothing out of it.
        if (socket->second.wire == Wire::arrays)
            frame = frameOfArray(frame);
    } catch (const JsonError &error) {
        const bool deep = error.kind() == JsonError::Kind::tooDeep;
        log({ { "kind", "malformed" },
              { "socket", socketId },
              { "reason", deep ? "too deep" : "not json" } });
        reply(socketId, u"phoenix"_s, nullptr, nullptr, false, u"The message is malformed."_s);
        return;
    }
    // The size of the raw text goes along because broadcasts are admitted by their bytes.
    onFrame(socketId, frame, text.size());
}

// Reads a user broadcast from its binary form and rebuilds the object a text frame would have
// given, so both kinds meet in broadcast(). With sizes 1, 1, 10, 4 and 0 after the kind byte, the
// texts fill bytes 7 to 22 and the payload starts at byte 23.
void RealtimeService::onBinary(quint64 socketId, const QByteArray &bytes)
{
    const auto socket = _sockets.find(socketId);
    if (socket == _sockets.end())
        return;
    const auto malformed = [this, socketId](const char *reason) {
        log({ { "kind", "malformed" }, { "socket", socketId }, { "reason", reason } });
        reply(socketId, u"phoenix"_s, nullptr, nullptr, false, u"The message is malformed."_s);
    };
    // kind, the sizes of join_ref, ref, topic, event and metadata, the payload's encoding, then
    // those texts and the payload.
    constexpr qsizetype kHead = 7;
    // Read as unsigned, or a size above 127 could turn negative where char is signed.
    const auto *head = reinterpret_cast<const uchar *>(bytes.constData());
    // The length is tested before head[0] is read, so an empty or very short message is refused
    // without reading past its end.
    if (socket->second.wire != Wire::arrays || bytes.size() < kHead
        || head[0] != kUserBroadcastPush) {
        malformed("not a user broadcast");
        return;
    }
    qsizetype at = kHead;
    QByteArray parts[5];
    for (int i = 0; i < 5; ++i) {
        const qsizetype size = head[1 + i];
        // Ending exactly at the last byte is allowed here; it leaves an empty payload.
        if (at + size > bytes.size()) {
            malformed("cut short");
            return;
        }
        parts[i] = bytes.mid(at, size);
        at += size;
    }
    // The names follow the order of the size bytes in the head, so the two must change together.
    const auto &[joinRef, ref, topic, event, metadata] = parts;
    // An empty text stands for an absent one and becomes null, which is how a missing ref looks in
    // a text frame.
    const auto text = [](const QByteArray &part) {
        return part.isEmpty() ? Json(nullptr) : Json(part.toStdString());
    };
    Member *member = memberOf(socketId, QString::fromUtf8(topic));
    // An empty join_ref is let through. One that is given must match the member's present join, so
    // a frame left over from an earlier join of the same topic is refused.
    if (!member || (!joinRef.isEmpty() && QString::fromUtf8(joinRef) != member->joinRef)) {
        reply(socketId,
              QString::fromUtf8(topic),
              text(ref),
              text(joinRef),
              false,
              u"The channel is not joined."_s);
        return;
    }
    // Charged by the whole message, head included, and before the payload is parsed: a sender over
    // its allowance does not cost a parse as well.
    if (!admitBroadcast(socketId, *member, bytes.size(), text(ref), text(joinRef)))
        return;
    const QByteArray payload = bytes.mid(at);
    std::optional<Json> inner;
    try {
        // An encoding other than JSON and a payload that fails to parse both leave inner empty,
        // and so get the same refusal below.
        if (head[6] == kJsonEncoding)
            inner = parseJson(payload,
                              { .maxBytes = std::size_t(kMaxMessageBytes), .maxDepth = kMaxDepth });
    } catch (const JsonError &) { }
    if (!inner) {
        // A room's messages are JSON; bytes that are not cannot be checked for their sender.
        log({ { "kind", "broadcast" },
              { "socket", socketId },
              { "topic", member->topic.toStdString() },
              { "ok", false },
              { "reason", "not JSON" } });
        reply(socketId,
              member->topic,
              text(ref),
              text(joinRef),
              false,
              u"A broadcast here carries JSON."_s);
        return;
    }
    // The payload is wrapped as a text broadcast has it: the outer event is "broadcast" and the
    // user's own event name sits one level down.
    const Json frame = { { "topic", topic.toStdString() },
                         { "event", "broadcast" },
                         { "payload",
                           { { "type", "broadcast" },
                             { "event", event.toStdString() },
                             { "payload", std::move(*inner) } } },
                         { "ref", text(ref) },
                         { "join_ref", text(joinRef) } };
    // The encoding and the payload's original bytes go along beside the parsed object. A text
    // broadcast from onFrame() is passed without this last argument.
    broadcast(socketId,
              *member,
              frame,
              bytes.size(),
              UserBroadcast { event, metadata, head[6], payload });
}

// Routes a frame by topic and event. Heartbeats come first because their topic lacks the service's
// prefix, then foreign topics are refused; joins come before the membership test, and the other
// events need a joined channel.
void RealtimeService::onFrame(quint64 socketId, const Json &frame, qsizetype size)
{
    // These are references into frame, or to the shared null inside field(), so they hold as long
    // as the caller's frame does.
    const Json &topic = field(frame, "topic");
    const Json &event = field(frame, "event");
    const Json &ref = field(frame, "ref");
    const Json &joinRef = field(frame, "join_ref");
    // A missing payload counts as malformed, while a missing ref or join_ref does not.
    if (!topic.is_string() || !event.is_string() || !field(frame, "payload").is_object()
        || !isRef(ref) || !isRef(joinRef)) {
        log({ { "kind", "malformed" }, { "socket", socketId }, { "reason", "not a frame" } });
        // Whatever is usable is echoed, so that a peer can match the error to its message even
        // when other fields are wrong.
        reply(socketId,
              topic.is_string() ? textOf(topic) : u"phoenix"_s,
              ref.is_string() ? ref : Json(nullptr),
              nullptr,
              false,
              u"The frame is malformed."_s);
        return;
    }
    const QString topicName = textOf(topic);
    const QString eventName = textOf(event);
    if (topicName == u"phoenix"_s && eventName == u"heartbeat"_s) {
        // sweep() measures silence from this moment. operator[] would create an empty entry for an
        // unknown id, so the caller must have found the socket first, as onText() does.
        _sockets[socketId].lastBeat = _clock.elapsed();
        reply(socketId, topicName, ref, nullptr, true);
        return;
    }
    // The service routes only its own topics.
    if (!topicName.startsWith(kTopicPrefix)) {
        // A join on a foreign topic is logged as a failed join, so it shows among the join
        // attempts.
        log({ { "kind", eventName == u"phx_join"_s ? "join" : "malformed" },
              { "socket", socketId },
              { "topic", topicName.toStdString() },
              { "ok", false },
              { "reason", "unmatched topic" } });
        reply(socketId, topicName, ref, joinRef, false, u"unmatched topic"_s);
        return;
    }
    // Must come before the lookup of the member, which a first join does not have yet.
    if (eventName == u"phx_join"_s) {
        join(socketId, frame);
        return;
    }
    Member *member = memberOf(socketId, topicName);
    // The same rule as for binary frames: a missing join_ref passes, a different one is refused.
    if (!member || (joinRef.is_string() && textOf(joinRef) != member->joinRef)) {
        reply(socketId, topicName, ref, joinRef, false, u"The channel is not joined."_s);
        return;
    }
    if (eventName == u"phx_leave"_s)
        leave(socketId, frame);
    else if (eventName == u"broadcast"_s) {
        if (admitBroadcast(socketId, *member, size, ref, joinRef))
            broadcast(socketId, *member, frame, size);
    } else if (eventName == u"presence"_s)
        presence(socketId, *member, frame, size);
    else if (eventName == u"access_token"_s)
        pushToken(socketId, *member, frame);
    else
        reply(socketId, topicName, ref, joinRef, false, u"Unknown event."_s);
}

// Runs for the connection's own end and directly from makeWay(). A second call for the same id
// finds no entry and returns, so both may happen for one socket.
void RealtimeService::onEnded(quint64 socketId)
{
    const auto found = _sockets.find(socketId);
    if (found == _sockets.end())
        return;
    // The topics are copied first, so the loop below does not walk the member list while
    // dropMember() works on that socket.
    std::vector<QString> topics;
    for (const Member &member : found->second.members)
        topics.push_back(member.topic);
    for (const QString &topic : topics)
        dropMember(socketId, topic, false);
    log({ { "kind", "closed" }, { "socket", socketId } });
    // This may run inside a signal of that very connection, where deleting it at once would
    // destroy the emitter in the middle of its call. deleteLater() waits for the event loop.
    found->second.connection->deleteLater();
    _sockets.erase(socketId);
    if (_sockets.empty())
        _sweeper->stop();
}

// Ends the socket that has gone longest without a channel, of one address if `peer` is given, and
// tells whether there was one. Sockets within kJoinGrace are spared, so a burst of new connections
// does not push out peers that are about to join.
bool RealtimeService::makeWay(const std::optional<QString> &peer)
{
    const Millis now = _clock.elapsed();
    const Socket *longest = nullptr;
    quint64 id = 0;
    for (const auto &[each, socket] : _sockets) {
        if (!socket.unjoinedSince || now - *socket.unjoinedSince < kJoinGrace
            || (peer && socket.peer != *peer))
            continue;
        // The smallest mark is the longest wait: of sockets unjoined since 5 s and 9 s, both past
        // the grace, the one from 5 s goes.
        if (!longest || *socket.unjoinedSince < *longest->unjoinedSince) {
            longest = &socket;
            id = each;
        }
    }
    if (!longest)
        return false;
    log({ { "kind", "made way" }, { "socket", id } });
    // Closed first, as onEnded() gives up the connection. `longest` points into the entry that
    // onEnded() erases, so it must not be read after that call.
    longest->connection->closeWith(kGoingAway);
    // Gone from the count at once; its own end later finds nothing left to do.
    onEnded(id);
    return true;
}

// Gives the reason to refuse this user one more channel on this socket, or nothing if it fits. It
// counts sockets rather than memberships: a socket that holds the user on three topics adds 1 to
// inAll.
std::optional<QString>
RealtimeService::refusalOfShare(quint64 socketId, const QString &topic, const QString &userId) const
{
    // Without a topic, a membership on any channel counts.
    const auto holds = [&userId](const Socket &socket, const QString *on) {
        return std::any_of(socket.members.begin(), socket.members.end(), [&](const Member &m) {
            return m.userId == userId && (!on || m.topic == *on);
        });
    };
    int onTopic = 0;
    int inAll = 0;
    bool heldAlready = false;
    for (const auto &[id, socket] : _sockets) {
        if (id == socketId) {
            // The asking socket is left out of both counts. If it already holds the user, another
            // channel adds no socket to the user's total, so that limit is skipped below; the
            // limit on the topic still applies.
            heldAlready = holds(socket, nullptr);
            continue;
        }
        onTopic += holds(socket, &topic);
        inAll += holds(socket, nullptr);
    }
    // The counts cover the other sockets, hence >=: were the limit 3, two others would let this
    // one in as the third, and three would refuse it.
    if (onTopic >= kMaxSocketsPerUserOnTopic)
        return u"too many connections of this user on the channel"_s;
    if (!heldAlready && inAll >= kMaxSocketsPerUser)
        return u"too many connections of this user"_s;
    return std::nullopt;
}

// Collects what is due first and acts afterwards, since dropping members and closing connections
// may change the maps and lists being walked.
void RealtimeService::sweep()
{
    const Millis now = _clock.elapsed();
    struct Expired
    {
        quint64 socket;
        QString topic;
        QString user;
    };
    std::vector<Expired> expired;
    std::vector<quint64> silent;
    std::vector<quint64> unjoined;
    for (auto &[id, socket] : _sockets) {
        for (const Member &member : socket.members) {
            if (!_store.accessTokenOwner(member.token))
                expired.push_back({ id, member.topic, member.userId });
        }
        // A socket that is both silent and unjoined lands in one list only, and so is logged and
        // closed once.
        if (now - socket.lastBeat >= kSilenceLimit)
            silent.push_back(id);
        else if (socket.unjoinedSince && now - *socket.unjoinedSince >= kUnjoinedLimit)
            unjoined.push_back(id);
    }
    for (const Expired &gone : expired) {
        log({ { "kind", "expired" },
              { "socket", gone.socket },
              { "topic", gone.topic.toStdString() },
              { "user", gone.user.toStdString() } });
        dropMember(gone.socket, gone.topic, true);
    }
    for (quint64 id : silent) {
        log({ { "kind", "silent" }, { "socket", id } });
        // Looked up again because a step since the collecting may have ended the socket.
        if (const auto found = _sockets.find(id); found != _sockets.end())
            found->second.connection->closeWith(kGoingAway);
    }
    for (quint64 id : unjoined) {
        log({ { "kind", "unjoined" }, { "socket", id } });
        if (const auto found = _sockets.find(id); found != _sockets.end())
            found->second.connection->closeWith(kGoingAway);
    }
    // A full allowance is what a user without an entry gets.
    for (auto it = _allowances.begin(); it != _allowances.end();) {
        // All three counts must be back at their burst before the entry goes. Erasing it sooner
        // would hand the user a full allowance early.
        const Allowance &allowance = allowanceOf(it->first);
        const bool full = allowance.messages >= kBroadcastBurst
            && allowance.bytes >= kBroadcastBurstBytes && allowance.entries >= kEntryBurst;
        it = full ? _allowances.erase(it) : std::next(it);
    }
    settlePresence();
}

// Writes one frame in the socket's own wire form; an id that is gone is ignored.
void RealtimeService::send(quint64 socketId,
                           const QString &topic,
                           const QString &event,
                           const Json &payload,
                           const Json &ref,
                           const Json &joinRef)
{
    const auto found = _sockets.find(socketId);
    if (found == _sockets.end())
        return;
    // The array order is the one frameOfArray() reads: join_ref, ref, topic, event, payload.
    const Json frame = found->second.wire == Wire::arrays
        ? Json::array({ joinRef, ref, topic.toStdString(), event.toStdString(), payload })
        : Json { { "topic", topic.toStdString() },
                 { "event", event.toStdString() },
                 { "payload", payload },
                 { "ref", ref },
                 { "join_ref", joinRef } };
    // Refs and topics from a binary frame may hold bytes that are not UTF-8. The default handler
    // would throw on them; this one writes the replacement character instead.
    found->second.connection->sendText(
        QByteArray::fromStdString(frame.dump(-1, ' ', false, Json::error_handler_t::replace)),
        deliveryDelay());
    // Each send can push the total over the limit, so it is checked here. This may drop any
    // socket, including the one just written to.
    keepWithinBudget();
}

qsizetype RealtimeService::unsentInAll() const
{
    qsizetype total = 0;
    for (const auto &[id, socket] : _sockets)
        total += socket.connection->closed() ? 0 : socket.connection->unsent();
    return total;
}

// Tells whether a socket misses a broadcast: when its own backlog is over its limit, or when it
// has some backlog and the message would take the total over the limit. A socket with nothing
// unsent is served even then, so slow readers do not silence the ones that keep up.
bool RealtimeService::passedOver(qsizetype unsent, qsizetype unsentInAll, qsizetype size)
{
    return unsent > kMaxUnsentForBroadcasts || (unsent > 0 && unsentInAll + size > kMaxUnsentInAll);
}

// Drops the sockets with the largest backlog, one by one, until the total fits. Were the limit 100
// with backlogs of 70, 40 and 10, the total of 120 would cost the first socket its connection and
// leave 50. Closed connections count as 0.
void RealtimeService::keepWithinBudget()
{
    qsizetype total = 0;
    for (const auto &[id, socket] : _sockets)
        total += socket.connection->closed() ? 0 : socket.connection->unsent();
    while (total > kMaxUnsentInAll) {
        quint64 slowest = 0;
        qsizetype most = 0;
        for (const auto &[id, socket] : _sockets) {
            const qsizetype unsent = socket.connection->closed() ? 0 : socket.connection->unsent();
            if (unsent > most) {
                slowest = id;
                most = unsent;
            }
        }
        if (most == 0)
            return;
        log({ { "kind", "backlog" }, { "socket", slowest }, { "unsent", most }, { "all", total } });
        std::fprintf(stderr,
                     "df-standin: realtime socket %llu closed: its %lld unread bytes were the "
                     "most of %lld waiting in all\n",
                     static_cast<unsigned long long>(slowest),
                     static_cast<long long>(most),
                     static_cast<long long>(total));
        // Called after the loop over _sockets has finished, so it does no harm to that loop if the
        // drop leads to an entry being erased.
        _sockets[slowest].connection->drop();
        // Lowered by what was dropped instead of counted anew. `most` is above 0 here, so the
        // total falls in each round and the loop ends.
        total -= most;
    }
}

// Wraps an outcome as a phx_reply. A success carries an empty response object, and the reason is
// written for errors only.
void RealtimeService::reply(quint64 socketId,
                            const QString &topic,
                            const Json &ref,
                            const Json &joinRef,
                            bool ok,
                            const QString &reason)
{
    Json response = Json::object();
    if (!ok)
        response["reason"] = reason.toStdString();
    send(socketId,
         topic,
         u"phx_reply"_s,
         { { "status", ok ? "ok" : "error" }, { "response", std::move(response) } },
         ref,
         joinRef);
}

// Logs and answers a refusal in one step: `why` goes to the log, `answer` to the peer. With
// `logged` false the peer is answered all the same.
void RealtimeService::refuse(quint64 socketId,
                             const QString &topic,
                             const Json &ref,
                             const Json &joinRef,
                             Json entry,
                             const std::string &why,
                             const QString &answer,
                             bool logged)
{
    if (logged) {
        entry["ok"] = false;
        entry["reason"] = why;
        log(std::move(entry));
    }
    reply(socketId, topic, ref, joinRef, false, answer);
}

void RealtimeService::log(Json entry)
{
    // Texts a peer chose (a topic, a message's kind) may be as long as a message: the log keeps
    // thousands of entries, so only their start.
    for (auto item : entry.items()) {
        // Only strings at the top level of the entry are cut; a string inside a nested value stays
        // as it is.
        if (item.value().is_string())
            item.value() = loggedText(item.value().get<std::string>());
    }
    entry["at"] = _store.nowMs();
    _log.push_back(std::move(entry));
    // A long local run keeps only the newest entries.
    constexpr std::size_t kCapacity = 10000;
    // One entry comes in per call, so removing one is enough: 10001 become 10000.
    if (_log.size() > kCapacity)
        _log.erase(_log.begin());
}

// A latency of 200 and a jitter of 50 give 200 to 250 ms, both ends included. With neither set it
// returns before drawing, so _random keeps its place in the sequence.
Millis RealtimeService::deliveryDelay()
{
    if (_faults.latencyMs <= 0 && _faults.jitterMs <= 0)
        return Millis(0);
    // The upper bound is held at 0 or more because the distribution needs a range that is not
    // reversed.
    std::uniform_int_distribution<int> jitter(0, std::max(0, _faults.jitterMs));
    return Millis(std::max(0, _faults.latencyMs) + jitter(_random));
}

// The handlers capture this, so the service must outlive the router's use of them.
void RealtimeService::addRoutes(Router &router)
{
    router.add("GET"_ba, u"/_dev/realtime/log"_s, [this](const Request &) {
        return Reply::json(200, _log);
    });
    router.add("DELETE"_ba, u"/_dev/realtime/log"_s, [this](const Request &) {
        _log = Json::array();
        return Reply::json(200, { { "ok", true } });
    });
    router.add("POST"_ba, u"/_dev/realtime/faults"_s, [this](const Request &request) {
        return addFaults(request);
    });
    router.add("DELETE"_ba, u"/_dev/realtime/faults"_s, [this](const Request &) {
        // Clears the faults but leaves _random where it is; a run that needs the same jitter again
        // has to set the seed again.
        _faults = {};
        return Reply::json(200, { { "ok", true } });
    });
    router.add("POST"_ba, u"/_dev/realtime/drop"_s, [this](const Request &request) {
        return dropSockets(request);
    });
    router.add("POST"_ba, u"/_dev/realtime/forget"_s, [this](const Request &request) {
        return forgetEntries(request);
    });
    router.add("POST"_ba, u"/_dev/realtime/close"_s, [this](const Request &request) {
        return closeChannels(request);
    });
    // The sweep runs every real second; a test that moves the clock by hours in a few seconds
    // has it run after each step.
    router.add("POST"_ba, u"/_dev/realtime/sweep"_s, [this](const Request &) {
        sweep();
        return Reply::json(200, { { "ok", true } });
    });
    router.add("GET"_ba, u"/_dev/realtime/sockets"_s, [this](const Request &) {
        return Reply::json(200, socketsJson());
    });
}

// Changes only the faults named in the body and keeps the others. `times` is shared by join,
// untrack and track, so one request gives those it names the same count; without any of the three
// it has no effect.
Reply RealtimeService::addFaults(const Request &request)
{
    const Json body = readJsonBody(request,
                                   { { "latencyMs", JsonType::integer, false },
                                     { "jitterMs", JsonType::integer, false },
                                     { "seed", JsonType::integer, false },
                                     { "join", JsonType::string, false },
                                     { "times", JsonType::integer, false },
                                     { "user", JsonType::string, false },
                                     { "untrack", JsonType::string, false },
                                     { "track", JsonType::string, false } });
    const auto number = [&body](const char *key, int low, int high) {
        // Read as long long, so that a value too big for int is compared with the limits before it
        // is narrowed.
        const long long value = body.at(key).get<long long>();
        if (value < low || value > high)
            failWithMessage(400, u"Field %1 is out of range"_s.arg(QString::fromLatin1(key)));
        return int(value);
    };
    // Edited as a copy and stored at the end, so a refused field leaves the faults in force as
    // they were.
    Faults next = _faults;
    if (body.contains("latencyMs"))
        next.latencyMs = number("latencyMs", 0, 60'000);
    if (body.contains("jitterMs"))
        next.jitterMs = number("jitterMs", 0, 60'000);
    if (body.contains("seed"))
        _random.seed(std::uint32_t(number("seed", 0, 1'000'000'000)));
    if (body.contains("join")) {
        next.join = textField(body, "join");
        if (next.join != u"ignore"_s && next.join != u"refuse"_s)
            failWithMessage(400, u"Field join must be ignore or refuse"_s);
        next.joinTimes = body.contains("times") ? number("times", -1, 1'000'000) : 1;
        // A join fault set without a user clears the user of an earlier one.
        next.joinUser = body.contains("user") ? textField(body, "user") : QString();
    }
    if (body.contains("untrack")) {
        if (textField(body, "untrack") != u"refuse"_s)
            failWithMessage(400, u"Field untrack must be refuse"_s);
        next.untrackRefusals = body.contains("times") ? number("times", -1, 1'000'000) : 1;
    }
    if (body.contains("track")) {
        if (textField(body, "track") != u"refuse"_s)
            failWithMessage(400, u"Field track must be refuse"_s);
        next.trackRefusals = body.contains("times") ? number("times", -1, 1'000'000) : 1;
    }
    _faults = next;
    return Reply::json(200, { { "ok", true } });
}

Reply RealtimeService::dropSockets(const Request &request)
{
    const Json body = readJsonBody(request, { { "user", JsonType::string, false } });
    const QString user = body.contains("user") ? textField(body, "user") : QString();
    // Gathered before any is dropped, as a drop may end a socket and change _sockets under the
    // loop. Without a user, every socket matches.
    std::vector<WebSocketConnection *> dropping;
    for (const auto &[id, socket] : _sockets) {
        const bool match = user.isEmpty()
            || std::any_of(socket.members.begin(), socket.members.end(), [&user](const Member &m) {
                               return m.userId == user;
                           });
        if (match)
            dropping.push_back(socket.connection);
    }
    for (WebSocketConnection *connection : dropping)
        connection->drop();
    return Reply::json(200, { { "dropped", dropping.size() } });
}

// Lists the sockets still entered. One whose connection has closed stays in the list, with 0
// unsent, until onEnded() erases it.
Json RealtimeService::socketsJson() const
{
    Json out = Json::array();
    for (const auto &[id, socket] : _sockets) {
        Json members = Json::array();
        for (const Member &member : socket.members)
            members.push_back({ { "topic", member.topic.toStdString() },
                                { "user", member.userId.toStdString() },
                                { "tracked", member.meta.has_value() } });
        out.push_back({ { "socket", id },
                        { "peer", socket.peer.toStdString() },
                        { "unsent", socket.connection->closed() ? 0 : socket.connection->unsent() },
                        { "members", std::move(members) } });
    }
    return out;
}

} // namespace df::standin

#pragma once
// The realtime service at "/realtime/v1/websocket": its own gate (method, no web page's
// "Origin", "apikey", a WebSocket upgrade request, a serializer it speaks) answers with an HTTP
// status before any upgrade. The socket speaks the serializer its "vsn" names, as the hosted
// service does: "1.0.0" (the default) JSON objects {"topic", "event", "payload", "ref",
// "join_ref"}; "2.0.0" JSON arrays [join_ref, ref, topic, event, payload], and user broadcasts as
// binary frames both ways. Topics are
// "realtime:" plus the channel's name; a join is private, carries a valid access token of the
// auth service, names the channel "watch:" plus a party its user has joined and lists presence
// under the user's id. Broadcasts go unchanged to the topic's other sockets (in the form each
// speaks), only when their "from" is the sender; presence is keyed by user, sent whole on join
// and as diffs after, each entry stamped with when its socket joined ("phx_joined", ms, later
// for each later join). Tokens are re-checked when pushed and every second, sockets that send no
// heartbeat for a minute are closed (other traffic, pongs included, is no sign of life), and so
// is a socket whose peer leaves more than a mebibyte unread, or the one leaving the most when all
// of them together leave more than kMaxUnsentInAll (logged as "backlog"), and one that is on no
// channel for kUnjoinedLimit (logged as "unjoined"). Before that, a socket whose peer leaves more
// than kMaxUnsentForBroadcasts unread (or any unread when all of them near kMaxUnsentInAll) is
// passed over by broadcasts until it catches up, so that someone else's flood costs it messages,
// not its socket. Each user has a budget of broadcasts and their bytes a second, with a few
// seconds' worth at once: past it a broadcast is refused, and a sender that keeps on until it
// owes as much again is closed (logged as "flood"); the debt goes no deeper, so the user is heard
// again after twice the burst's seconds. A presence track takes from the same budget its bytes
// for each socket on the topic, since each is sent its diff. Joins and tracks have a budget of
// their own per user, a few at once, since each arrival makes every program in the room answer:
// past it they are refused, and a user who keeps on is closed the same way (logged as "churn").
// Presence diffs pass over a socket that is behind, as broadcasts do; once it has caught up, it
// is sent the whole presence state instead of the diffs it lost. At most kMaxSocketsPerAddress
// sockets from one address and kMaxSockets in all are open at once: a newcomer past either cap
// takes the place of the one on no channel the longest, once that one has had kJoinGrace to join
// (logged as "made way"), and where none has the gate refuses it with 429 and 503. One user is on
// at most kMaxSocketsPerUserOnTopic sockets on one topic and kMaxSocketsPerUser in all, so that no
// account takes an address's share: a join past either is refused. Tests arrange faults (latency
// with jitter, dropped sockets, channels closed, joins left unanswered or refused, entries
// forgotten), have the checks of tokens and heartbeats run at once, and read a log of joins,
// refusals and senders under "/_dev/realtime/".

#include "http.h"
#include "http_gate.h"
#include "relay_store.h"
#include "settings.h"
#include "store.h"

#include <QObject>
#include <df_core/clock.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace df::standin {

class WebSocketConnection;

class RealtimeService final : public QObject, public Service
{
    Q_OBJECT
public:
    static constexpr QStringView kPath = u"/realtime/v1/websocket";
    // A larger message is skipped and answered with an error; a deeper one too.
    static constexpr qsizetype kMaxMessageBytes = 128 * 1024;
    static constexpr int kMaxDepth = 32;
    static constexpr Millis kSilenceLimit { 60'000 };
    // Longer than a client waits for its join to be answered: an honest one has given up by then.
    static constexpr Millis kUnjoinedLimit { 30'000 };
    static constexpr int kMaxSocketsPerAddress = 16;
    static constexpr int kMaxSockets = 128;
    // A program holds one socket for its room, a second for a while when it reconnects before
    // the service has seen the first go; a person may be in a room on a few devices.
    static constexpr int kMaxSocketsPerUserOnTopic = 4;
    static constexpr int kMaxSocketsPerUser = 8;
    // A socket on no channel keeps its place this long after it opened or left, so that a
    // newcomer does not close it before its join is answered.
    static constexpr Millis kJoinGrace { 10'000 };
    static constexpr qsizetype kMaxUnsentInAll = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxUnsentForBroadcasts = 256 * 1024;
    // A room's own messages are a few a second; a call's signalling is an offer and a burst of
    // candidates to each of four others, some 200 messages and 150 KB, which the burst takes
    // with room to spare.
    static constexpr int kBroadcastsPerSecond = 100;
    static constexpr qsizetype kBroadcastBytesPerSecond = 256 * 1024;
    static constexpr int kBroadcastBurstSeconds = 4;
    static constexpr double kBroadcastBurst = kBroadcastsPerSecond * kBroadcastBurstSeconds;
    static constexpr double kBroadcastBurstBytes
        = double(kBroadcastBytesPerSecond) * kBroadcastBurstSeconds;
    // A program joins once for its room and tracks its seat once after; a person may come in on
    // a few devices at once, or rejoin a few times while the network comes and goes.
    static constexpr int kEntriesPerSecond = 2;
    static constexpr int kEntryBurstSeconds = 8;
    static constexpr double kEntryBurst = kEntriesPerSecond * kEntryBurstSeconds;
    // A text in the log (a topic, a message's kind) keeps at most this much of its start: a
    // room's topic is some fifty bytes.
    static constexpr std::size_t kLoggedTextBytes = 96;
    // What goes before a channel's name in a topic on the wire.
    static constexpr QStringView kTopicPrefix = u"realtime:";

    RealtimeService(Store &store, const Settings &settings, Clock &clock);
    ~RealtimeService() override;

    // The test pages under "/_dev/realtime/".
    void addRoutes(Router &router) override;
    // The socket's door: refuses with an HTTP status, or upgrades. Gives the status answered.
    int handshake(const Request &request, const Answer &answer);
    // The user's part in the party ended (everyone's when none): each of their sockets on the
    // party's topic is taken off it and told, its entry leaving the others' lists (logged as
    // "party left").
    void partyLeft(const QString &partyId, const std::optional<QString> &userId);

private:
    // The serializer a socket speaks: "1.0.0" objects, or "2.0.0" arrays and binary broadcasts.
    enum class Wire { objects, arrays };
    // A user broadcast as a "2.0.0" binary frame carries it: its payload's bytes kept as sent.
    struct UserBroadcast
    {
        QByteArray event;
        QByteArray metadata;
        quint8 encoding = 1;
        QByteArray payload;
    };
    struct Member
    {
        QString topic;
        QString joinRef;
        QString userId;
        QString token;
        bool self = false;
        bool ack = false;
        // When the service saw the join, in ms: stamped on its entry, so that a room orders its
        // members by what none of them can set.
        qint64 joinedAt = 0;
        std::optional<Json> meta; // the tracked entry, with its "phx_ref" and "phx_joined"
        // A presence diff passed it over while it was behind: it is owed the whole state.
        bool owedState = false;
    };
    struct Socket
    {
        WebSocketConnection *connection = nullptr;
        Wire wire = Wire::objects;
        QString peer;
        // The last heartbeat, or the upgrade.
        Millis lastBeat { 0 };
        std::vector<Member> members;
        // Since when it is on no channel: the upgrade, or the last channel's leaving.
        std::optional<Millis> unjoinedSince;
    };
    // One user's allowance of broadcasts, and of joins and tracks: each fills at the rates above
    // up to its burst, and each broadcast (or join, or track) takes from it, a refused one too,
    // down to as much below nothing.
    struct Allowance
    {
        double messages = 0;
        double bytes = 0;
        double entries = 0;
        Millis at { 0 };
        // Since the last broadcast (or join or track) that passed, refusals are logged once.
        bool refusing = false;
        bool refusingEntries = false;
    };
    // What taking from an allowance came to.
    enum class Spent { within, refused, closed };
    struct Faults
    {
        int latencyMs = 0;
        int jitterMs = 0;
        // "ignore" or "refuse" the next joins, `joinTimes` of them (-1: all), of `joinUser`
        // only when set.
        QString join;
        int joinTimes = 0;
        QString joinUser;
        // Untracks and tracks refused from now on (-1: all).
        int untrackRefusals = 0;
        int trackRefusals = 0;
    };

    void adopt(std::unique_ptr<TcpStream> stream, QByteArray ahead, Wire wire, QString peer);
    // Ends the sockets whose peers leave the most unread until all of them together fit
    // kMaxUnsentInAll.
    void keepWithinBudget();
    void onText(quint64 socketId, const QByteArray &text);
    // A "2.0.0" user broadcast push; anything else binary is refused.
    void onBinary(quint64 socketId, const QByteArray &bytes);
    // A frame {"topic", "event", "payload", "ref", "join_ref"}, whichever form it came in.
    // `size` is the message's, as it came.
    void onFrame(quint64 socketId, const Json &frame, qsizetype size);
    void onEnded(quint64 socketId);
    // Closes the socket on no channel the longest, from `peer` when given, so that a newcomer
    // may take its place; false when every one is on a channel or within its grace to join.
    bool makeWay(const std::optional<QString> &peer);
    void join(quint64 socketId, const Json &frame);
    void leave(quint64 socketId, const Json &frame);
    // Takes a broadcast of `size` bytes from the sender's allowance; when the allowance is spent
    // it refuses the broadcast (false), and closes the socket once the sender owes a burst more.
    bool admitBroadcast(quint64 socketId,
                        const Member &sender,
                        qsizetype size,
                        const Json &ref,
                        const Json &joinRef);
    // Takes one message of `bytes` from the user's allowance; past it, closes the socket once the
    // user owes a burst more.
    Spent spend(quint64 socketId, const QString &userId, const QString &topic, double bytes);
    // Takes a join or a track from the user's allowance: refused (answered with an error, logged
    // as `kind`) past it, and the socket closed once the user owes a burst more.
    bool admitEntry(quint64 socketId,
                    const QString &userId,
                    const QString &topic,
                    const char *kind,
                    const Json &ref,
                    const Json &joinRef);
    // Logs the socket's closing as `kind`, says on stderr that it kept on `doing` past its
    // budget, and closes it.
    void closeOverBudget(quint64 socketId,
                         const QString &userId,
                         const QString &topic,
                         const char *kind,
                         const char *doing);
    // The user's allowance, filled up to now.
    Allowance &allowanceOf(const QString &userId);
    // Whether a socket that leaves `unsent` unread is passed over by a message of `size`, with
    // `unsentInAll` waiting for all of them.
    static bool passedOver(qsizetype unsent, qsizetype unsentInAll, qsizetype size);
    qsizetype unsentInAll() const;
    // Sends the whole presence state to the members owed it that have caught up.
    void settlePresence();
    // `binary` is the frame's own form when it came as a binary push.
    void broadcast(quint64 socketId,
                   const Member &sender,
                   const Json &frame,
                   qsizetype size,
                   const std::optional<UserBroadcast> &binary = std::nullopt);
    // `size` is the track's, as it came: each socket on the topic is sent about as much.
    void presence(quint64 socketId, Member &member, const Json &frame, qsizetype size);
    void pushToken(quint64 socketId, Member &member, const Json &frame);
    // Takes the member off its topic: its entry leaves, and with `close` the socket is told.
    void dropMember(quint64 socketId, const QString &topic, bool close);
    void sweep();

    void send(quint64 socketId,
              const QString &topic,
              const QString &event,
              const Json &payload,
              const Json &ref,
              const Json &joinRef);
    void reply(quint64 socketId,
               const QString &topic,
               const Json &ref,
               const Json &joinRef,
               bool ok,
               const QString &reason = {});
    // Answers a push with `answer`; with `logged`, `entry` goes to the log as refused for `why`.
    void refuse(quint64 socketId,
                const QString &topic,
                const Json &ref,
                const Json &joinRef,
                Json entry,
                const std::string &why,
                const QString &answer,
                bool logged = true);
    // The presence diff of one user's entry joining or leaving, to everyone on the topic.
    void sendDiff(const QString &topic, const QString &key, const Json *joins, const Json *leaves);
    Json presenceState(const QString &topic) const;
    Member *memberOf(quint64 socketId, const QString &topic);
    std::optional<QString>
    refusalOfJoin(const QString &topic, const Json &config, const std::optional<TokenOwner> &owner);
    // Refuses a join that would put `userId` on more sockets than a user's share.
    std::optional<QString>
    refusalOfShare(quint64 socketId, const QString &topic, const QString &userId) const;
    void log(Json entry);
    Millis deliveryDelay();

    Reply addFaults(const Request &request);
    Reply dropSockets(const Request &request);
    // Takes the user's entries off every topic as if untracked, their sockets staying on it.
    Reply forgetEntries(const Request &request);
    // Closes every channel of a user, as the service does with a token that ran out.
    Reply closeChannels(const Request &request);
    Json socketsJson() const;

    Store &_store;
    RelayStore _relay;
    const Settings &_settings;
    Clock &_clock;
    std::map<quint64, Socket> _sockets;
    quint64 _nextSocket = 0;
    quint64 _nextRef = 0;
    // The last join's stamp: each later one is later still, even within a millisecond.
    qint64 _lastJoinedAt = 0;
    std::unique_ptr<Timer> _sweeper;
    // Only users whose allowance is not full: the sweep drops the others.
    std::map<QString, Allowance> _allowances;
    Faults _faults;
    std::mt19937 _random { 1 };
    Json _log = Json::array();
};

} // namespace df::standin

// The realtime service's channels: joining and leaving a room's topic, broadcasts passed on to
// the topic's other sockets, and presence tracked per user and sent as diffs.

#include "json_body.h"
#include "realtime_json.h"
#include "realtime_service.h"
#include "relay_checks.h"
#include "websocket_connection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace df::standin {

using namespace Qt::StringLiterals;
using realtime::field;
using realtime::textOf;

namespace {

const QString kWatchPrefix = u"watch:"_s;
const QString kJoined = u"joined"_s;
// What one person may put in a room's presence: every joiner is sent all of it at once, so a
// few large entries from one user would make a state no client takes.
constexpr std::size_t kMaxPresenceEntryBytes = 1024;
// Counted over a user's other sockets on the same topic: with three tracked elsewhere a fourth is
// let in, with four a fifth is refused.
constexpr int kMaxTrackedPerUser = 4;
// The kind of "2.0.0" binary frame a user broadcast is passed on in.
constexpr quint8 kUserBroadcast = 4;
// The WebSocket close code for a peer that broke the server's rules.
constexpr quint16 kPolicyViolation = 1008;

// Who a room message is from: our app sends the message as the payload itself, other clients
// inside its "payload".
QString senderOf(const Json &payload)
{
    const Json &from = field(payload, "from");
    return from.is_string() ? textOf(from) : textOf(field(field(payload, "payload"), "from"));
}

// The room message's kind, wherever it sits, for the log.
Json kindOf(const Json &payload)
{
    // A string at the top level wins over the nested one. When neither is a string the log gets
    // null, so its entry has the key either way.
    const Json &t = field(payload, "t");
    if (t.is_string())
        return t;
    const Json &inner = field(field(payload, "payload"), "t");
    return inner.is_string() ? inner : Json(nullptr);
}

} // namespace

// Gives the reason of the first check that fails, or nothing when the join may go on. The topic is
// taken to begin with kTopicPrefix, which is cut off by its length; the rest has to be "watch:"
// and a party id. A party that does not exist and one the user has no seat in get the same answer.
std::optional<QString> RealtimeService::refusalOfJoin(const QString &topic,
                                                      const Json &config,
                                                      const std::optional<TokenOwner> &owner)
{
    if (!owner)
        return u"invalid or expired token"_s;
    const QString channel = topic.mid(kTopicPrefix.size());
    const QString partyId
        = channel.startsWith(kWatchPrefix) ? channel.mid(kWatchPrefix.size()) : QString();
    const std::optional<PartyRow> party
        = isUpperUuid(partyId) ? _relay.party(partyId) : std::nullopt;
    // The seat points into the party itself: a loop over a copy of its members would leave it
    // dangling once the copy goes.
    const PartyMember *seat = nullptr;
    if (party) {
        for (const PartyMember &member : party->members) {
            if (member.userId == owner->userId)
                seat = &member;
        }
    }
    if (!seat)
        return u"not a member of this party"_s;
    if (seat->state != kJoined)
        return u"invited, not joined"_s;
    // Compared with a JSON true, so a missing value or the text "true" does not pass.
    if (field(config, "private") != Json(true))
        return u"the channel must be private"_s;
    // Presence states and diffs are keyed by user id, so a client that joined under another key
    // would not find itself in them.
    if (textOf(field(field(config, "presence"), "key")) != owner->userId)
        return u"the presence key is not the user"_s;
    return std::nullopt;
}

// Takes a join through its gates in order: a fault set by a test, the right to the topic, the
// share limit and the user's entry budget. Only then does it change the socket's members. Each way
// out logs the outcome, and the gates that refuse also see to the answer, so nothing is left to do
// after an early return.
void RealtimeService::join(quint64 socketId, const Json &frame)
{
    const QString topic = textOf(frame.at("topic"));
    const Json &ref = field(frame, "ref");
    // A frame whose join_ref is not a string uses its own ref as the join reference for everything
    // sent on this channel.
    const Json &joinRef = field(frame, "join_ref").is_string() ? field(frame, "join_ref") : ref;
    const Json &payload = frame.at("payload");
    const Json &config = field(payload, "config");
    const QString token = textOf(field(payload, "access_token"));
    const std::optional<TokenOwner> owner
        = token.isEmpty() ? std::nullopt : _store.accessTokenOwner(token);
    const QString userId = owner ? owner->userId : QString();
    Json entry = { { "kind", "join" },
                   { "socket", socketId },
                   { "topic", topic.toStdString() },
                   { "user", userId.toStdString() } };
    // Which sign-in the token belongs to (never the token itself).
    if (owner)
        entry["session"] = owner->sessionId.toStdString();

    // A count of 0 means no fault, a positive one is used up join by join, and a negative one
    // never runs out. With joinTimes at 2 and no user named, the next two joins fail, whoever
    // sends them.
    const bool faulted
        = _faults.joinTimes != 0 && (_faults.joinUser.isEmpty() || _faults.joinUser == userId);
    if (faulted) {
        if (_faults.joinTimes > 0)
            --_faults.joinTimes;
        entry["ok"] = false;
        entry["reason"] = "test fault: " + _faults.join.toStdString();
        log(entry);
        // In any other mode the join gets no reply at all, which lets a test see how a client
        // deals with silence.
        if (_faults.join == u"refuse"_s)
            reply(socketId, topic, ref, joinRef, false, u"refused for a test"_s);
        return;
    }
    std::optional<QString> refusal = refusalOfJoin(topic, config, owner);
    if (!refusal)
        refusal = refusalOfShare(socketId, topic, userId);
    if (refusal) {
        refuse(socketId, topic, ref, joinRef, std::move(entry), refusal->toStdString(), *refusal);
        return;
    }
    if (!admitEntry(socketId, userId, topic, "join", ref, joinRef))
        return;
    // A second join of the topic on one socket replaces the first.
    if (memberOf(socketId, topic))
        dropMember(socketId, topic, false);
    const Json &broadcast = field(config, "broadcast");
    // Keeps join times strictly rising, even for two joins in the same millisecond or after the
    // clock steps back: when the last was 5000 and the clock says 5000, this one gets 5001.
    _lastJoinedAt = std::max(_store.nowMs(), _lastJoinedAt + 1);
    // Has to come after the drop above, which starts this timer when it removes the socket's last
    // member.
    _sockets[socketId].unjoinedSince.reset();
    _sockets[socketId].members.push_back(Member { topic,
                                                  textOf(joinRef),
                                                  userId,
                                                  token,
                                                  field(broadcast, "self") == Json(true),
                                                  field(broadcast, "ack") == Json(true),
                                                  _lastJoinedAt,
                                                  std::nullopt });
    entry["ok"] = true;
    log(entry);
    reply(socketId, topic, ref, joinRef, true);
    // Follows the reply, so the client knows that it has joined before it gets the state. The
    // newcomer has no entry of its own in it until it tracks one.
    send(socketId, topic, u"presence_state"_s, presenceState(topic), nullptr, joinRef);
}

void RealtimeService::leave(quint64 socketId, const Json &frame)
{
    const QString topic = textOf(frame.at("topic"));
    const Json ref = field(frame, "ref");
    const Json joinRef = field(frame, "join_ref");
    // Does nothing when the socket is not on the topic; the leave is still answered with ok, so
    // repeating one does no harm.
    dropMember(socketId, topic, false);
    log({ { "kind", "leave" }, { "socket", socketId }, { "topic", topic.toStdString() } });
    reply(socketId, topic, ref, joinRef, true);
}

void RealtimeService::partyLeft(const QString &partyId, const std::optional<QString> &userId)
{
    const QString topic = kTopicPrefix.toString() + kWatchPrefix + partyId;
    // Collected first and dropped afterwards, because dropMember erases from the very member lists
    // this loop walks. Without a user id everyone on the topic is collected.
    std::vector<std::pair<quint64, QString>> leaving;
    for (const auto &[id, socket] : _sockets) {
        for (const Member &member : socket.members) {
            if (member.topic == topic && (!userId || member.userId == *userId))
                leaving.emplace_back(id, member.userId);
        }
    }
    for (const auto &[id, user] : leaving) {
        log({ { "kind", "party left" },
              { "socket", id },
              { "topic", topic.toStdString() },
              { "user", user.toStdString() } });
        dropMember(id, topic, true);
    }
}

Reply RealtimeService::forgetEntries(const Request &request)
{
    const Json body = readJsonBody(request, { { "user", JsonType::string } });
    const QString user = textField(body, "user");
    int forgotten = 0;
    for (auto &[id, socket] : _sockets) {
        for (Member &member : socket.members) {
            if (member.userId != user || !member.meta)
                continue;
            // Only the presence entry is taken. The member stays joined and is sent no refusal;
            // the topic is told with a leave diff, as if the user had untracked.
            const Json old = *std::exchange(member.meta, std::nullopt);
            log({ { "kind", "forgotten" }, { "socket", id }, { "user", user.toStdString() } });
            sendDiff(member.topic, user, nullptr, &old);
            ++forgotten;
        }
    }
    return Reply::json(200, { { "forgotten", forgotten } });
}

Reply RealtimeService::closeChannels(const Request &request)
{
    const Json body = readJsonBody(request, { { "user", JsonType::string } });
    const QString user = textField(body, "user");
    // Gathered before anything is dropped, for the same reason as in partyLeft. One socket can
    // appear several times, once for each topic the user has joined on it.
    std::vector<std::pair<quint64, QString>> closing;
    for (const auto &[id, socket] : _sockets) {
        for (const Member &member : socket.members) {
            if (member.userId == user)
                closing.emplace_back(id, member.topic);
        }
    }
    for (const auto &[id, topic] : closing) {
        log({ { "kind", "closed by test" },
              { "socket", id },
              { "topic", topic.toStdString() },
              { "user", user.toStdString() } });
        dropMember(id, topic, true);
    }
    return Reply::json(200, { { "closed", closing.size() } });
}

// One budget per user, shared by all of their sockets, so opening more connections gains nothing.
// It is refilled on use from the time that has passed rather than by a timer: at 2 a second, a
// balance of -3 stands at 1 after two seconds. A new user starts with full balances, and no
// balance grows past its burst. The balances are fractions, so frequent calls lose nothing to
// rounding.
RealtimeService::Allowance &RealtimeService::allowanceOf(const QString &userId)
{
    const Millis now = _clock.elapsed();
    Allowance &allowance
        = _allowances
              .try_emplace(userId,
                           Allowance { kBroadcastBurst, kBroadcastBurstBytes, kEntryBurst, now })
              .first->second;
    const double seconds = double(std::max<qint64>(0, (now - allowance.at).count())) / 1000.0;
    allowance.messages
        = std::min(kBroadcastBurst, allowance.messages + seconds * kBroadcastsPerSecond);
    allowance.bytes
        = std::min(kBroadcastBurstBytes, allowance.bytes + seconds * kBroadcastBytesPerSecond);
    allowance.entries = std::min(kEntryBurst, allowance.entries + seconds * kEntriesPerSecond);
    allowance.at = now;
    return allowance;
}

// Ends a whole connection, not just the channel that went over. Callers send no refusal of their
// own after it.
void RealtimeService::closeOverBudget(quint64 socketId,
                                      const QString &userId,
                                      const QString &topic,
                                      const char *kind,
                                      const char *doing)
{
    log({ { "kind", kind },
          { "socket", socketId },
          { "topic", topic.toStdString() },
          { "user", userId.toStdString() } });
    std::fprintf(stderr,
                 "df-standin: realtime socket %llu closed: it kept on %s past its budget\n",
                 static_cast<unsigned long long>(socketId),
                 doing);
    if (const auto found = _sockets.find(socketId); found != _sockets.end())
        found->second.connection->closeWith(kPolicyViolation);
}

// Charges one message and its bytes, and tells three cases apart: within budget, refused, or so
// deep in debt that the socket is closed. Both balances have to cover the charge. With half a
// message left, the next one is refused and the balance falls to -0.5, so the sender has to wait
// longer before one passes again.
RealtimeService::Spent
RealtimeService::spend(quint64 socketId, const QString &userId, const QString &topic, double bytes)
{
    Allowance &allowance = allowanceOf(userId);
    const bool within = allowance.messages >= 1 && allowance.bytes >= bytes;
    // A refused one is taken too: a sender that keeps on past its budget runs into debt.
    allowance.messages = std::max(-kBroadcastBurst, allowance.messages - 1);
    // The floor limits the debt to one burst below zero. Reaching it on either balance is what
    // closes the socket.
    allowance.bytes = std::max(-kBroadcastBurstBytes, allowance.bytes - bytes);
    if (within) {
        // Ends the run of refusals, so the next refusal counts as the first of a new run.
        allowance.refusing = false;
        return Spent::within;
    }
    if (allowance.messages > -kBroadcastBurst && allowance.bytes > -kBroadcastBurstBytes)
        return Spent::refused;
    closeOverBudget(socketId, userId, topic, "flood", "broadcasting");
    return Spent::closed;
}

// Charges a join or a track to the user's entry budget. On false the refusal or the closing has
// already been dealt with here, so the caller just returns.
bool RealtimeService::admitEntry(quint64 socketId,
                                 const QString &userId,
                                 const QString &topic,
                                 const char *kind,
                                 const Json &ref,
                                 const Json &joinRef)
{
    Allowance &allowance = allowanceOf(userId);
    const bool within = allowance.entries >= 1;
    allowance.entries = std::max(-kEntryBurst, allowance.entries - 1);
    if (within) {
        allowance.refusingEntries = false;
        return true;
    }
    // The balance was floored just above, so this holds exactly when the debt has reached its
    // limit.
    if (allowance.entries <= -kEntryBurst) {
        closeOverBudget(socketId, userId, topic, "churn", "joining and tracking");
        return false;
    }
    // The exchange sets the flag and hands over its old value negated, so the last argument is
    // true for the first refusal of a run and false for the rest.
    refuse(socketId,
           topic,
           ref,
           joinRef,
           { { "kind", kind },
             { "socket", socketId },
             { "topic", topic.toStdString() },
             { "user", userId.toStdString() } },
           "over budget",
           u"Too many joins and tracks: at most %1 a second."_s.arg(kEntriesPerSecond),
           !std::exchange(allowance.refusingEntries, true));
    return false;
}

bool RealtimeService::admitBroadcast(
    quint64 socketId, const Member &sender, qsizetype size, const Json &ref, const Json &joinRef)
{
    const Spent spent = spend(socketId, sender.userId, sender.topic, double(size));
    // Within budget gives true. A closed socket gives false without a refusal, as there is nobody
    // left to tell.
    if (spent != Spent::refused)
        return spent == Spent::within;
    refuse(socketId,
           sender.topic,
           ref,
           joinRef,
           { { "kind", "broadcast" },
             { "socket", socketId },
             { "topic", sender.topic.toStdString() },
             { "from", sender.userId.toStdString() } },
           "over budget",
           u"Too many broadcasts: at most %1 and %2 KiB a second."_s.arg(kBroadcastsPerSecond)
               .arg(kBroadcastBytesPerSecond / 1024),
           !std::exchange(allowanceOf(sender.userId).refusing, true));
    return false;
}

// Checks the message's shape and its sender, then passes it to the topic's other sockets and logs
// how many got it. The budget is not looked at here; that is admitBroadcast's part.
void RealtimeService::broadcast(quint64 socketId,
                                const Member &sender,
                                const Json &frame,
                                qsizetype size,
                                const std::optional<UserBroadcast> &binary)
{
    const Json &payload = frame.at("payload");
    Json entry = { { "kind", "broadcast" },
                   { "socket", socketId },
                   { "topic", sender.topic.toStdString() },
                   { "from", sender.userId.toStdString() },
                   { "t", kindOf(payload) } };
    if (field(payload, "type") != Json("broadcast") || !field(payload, "event").is_string()) {
        refuse(socketId,
               sender.topic,
               field(frame, "ref"),
               field(frame, "join_ref"),
               std::move(entry),
               "not a broadcast",
               u"A broadcast needs its type and event."_s);
        return;
    }
    // Nobody may speak in another user's name. The message is dropped with a log entry only; the
    // sender gets no reply, even when it asked for acks.
    if (senderOf(payload) != sender.userId) {
        entry["ok"] = false;
        entry["reason"] = "from is not the sender";
        log(entry);
        return;
    }
    int delivered = 0;
    // What the log and the reply need after the loop is copied here, so nothing below reads sender
    // again.
    const QString topic = sender.topic;
    const bool self = sender.self;
    const bool ack = sender.ack;
    const Json ref = field(frame, "ref");
    const Json joinRef = field(frame, "join_ref");
    // A binary push reaches "2.0.0" sockets as it came, the others as the JSON it holds.
    QByteArray passedOn;
    if (binary) {
        // Taken as bytes, because the header counts the encoded length and not characters. The
        // layout is the kind, the three lengths, the encoding, then the parts in the order of
        // their lengths. Each length has one byte, so a part can have at most 255; a topic of 50
        // bytes, an event of 4 and no metadata begin with 4, 50, 4, 0.
        const QByteArray topicBytes = topic.toUtf8();
        passedOn.append(char(kUserBroadcast))
            .append(char(topicBytes.size()))
            .append(char(binary->event.size()))
            .append(char(binary->metadata.size()))
            .append(char(binary->encoding))
            .append(topicBytes)
            .append(binary->event)
            .append(binary->metadata)
            .append(binary->payload);
    }
    // A running total over all sockets, raised with each delivery so that later receivers are
    // judged with what this broadcast has already queued. With 10000 bytes waiting and a message
    // of 500, the third receiver is judged at 11000.
    qsizetype waiting = unsentInAll();
    int skipped = 0;
    for (auto &[id, socket] : _sockets) {
        if (id == socketId && !self)
            continue;
        if (!memberOf(id, topic) || socket.connection->closed())
            continue;
        // Behind, a socket loses broadcasts rather than its place.
        if (passedOver(socket.connection->unsent(), waiting, size)) {
            ++skipped;
            continue;
        }
        waiting += size;
        if (binary && socket.wire == Wire::arrays) {
            socket.connection->sendBinary(passedOn, deliveryDelay());
            keepWithinBudget();
        } else
            send(id, topic, u"broadcast"_s, payload, nullptr, nullptr);
        ++delivered;
    }
    entry["ok"] = true;
    entry["to"] = delivered;
    if (skipped > 0)
        entry["skipped"] = skipped;
    log(entry);
    if (ack)
        reply(socketId, topic, ref, joinRef, true);
}

// Handles track and untrack for one member. A track goes through its checks from cheap to costly:
// a test fault, the entry's shape, its size and the number of connections, then the two budgets.
// Only an entry that passes them all replaces the old one and is announced, so a refused track
// leaves the earlier entry standing.
void RealtimeService::presence(quint64 socketId, Member &member, const Json &frame, qsizetype size)
{
    const Json &payload = frame.at("payload");
    const QString kind = textOf(field(payload, "event"));
    const QString topic = member.topic;
    const QString userId = member.userId;
    const Json ref = field(frame, "ref");
    const Json joinRef = field(frame, "join_ref");
    // A reference, so counting down changes the fault itself. An event that is neither kind would
    // pick the track counter, but the condition below keeps it from using one up. As with joins, a
    // negative count refuses without end.
    int &refusals = kind == u"untrack"_s ? _faults.untrackRefusals : _faults.trackRefusals;
    if ((kind == u"untrack"_s || kind == u"track"_s) && refusals != 0) {
        if (refusals > 0)
            --refusals;
        log({ { "kind", kind.toStdString() },
              { "socket", socketId },
              { "user", userId.toStdString() },
              { "ok", false },
              { "reason", "test fault: refuse" } });
        reply(socketId, topic, ref, joinRef, false, u"refused for a test"_s);
        return;
    }
    if (kind == u"untrack"_s) {
        // Taking the entry out tells whether there was one. Untracking twice is answered with ok
        // both times, but only the first sends a diff.
        const std::optional<Json> old = std::exchange(member.meta, std::nullopt);
        log({ { "kind", "untrack" }, { "socket", socketId }, { "user", userId.toStdString() } });
        reply(socketId, topic, ref, joinRef, true);
        if (old)
            sendDiff(topic, userId, nullptr, &*old);
        return;
    }
    const Json &entry = field(payload, "payload");
    const Json &since = field(entry, "since");
    // The type is checked before the value is read as a number, since reading another type would
    // throw. The id has to be the member's own, so nobody can show another user as present.
    if (kind != u"track"_s || textOf(field(entry, "id")) != userId || !since.is_number()
        || !std::isfinite(since.get<double>())) {
        log({ { "kind", "track" },
              { "socket", socketId },
              { "user", userId.toStdString() },
              { "ok", false } });
        reply(socketId,
              topic,
              ref,
              joinRef,
              false,
              u"A presence entry carries the user's id and a since."_s);
        return;
    }
    // This socket is left out: an update of an entry it already holds adds no connection, and the
    // limit below applies only when it has none yet.
    int trackedElsewhere = 0;
    for (const auto &[id, socket] : _sockets) {
        for (const Member &other : socket.members)
            trackedElsewhere += id != socketId && other.topic == topic && other.userId == userId
                && other.meta.has_value();
    }
    const bool tooLarge = entry.dump().size() > kMaxPresenceEntryBytes;
    if (tooLarge || (!member.meta && trackedElsewhere >= kMaxTrackedPerUser)) {
        refuse(socketId,
               topic,
               ref,
               joinRef,
               { { "kind", "track" }, { "socket", socketId }, { "user", userId.toStdString() } },
               tooLarge ? "entry too large" : "too many connections",
               tooLarge ? u"A presence entry is at most %1 bytes."_s.arg(kMaxPresenceEntryBytes)
                        : u"One person is present in a room on at most %1 connections."_s.arg(
                            kMaxTrackedPerUser));
        return;
    }
    if (!admitEntry(socketId, userId, topic, "track", ref, joinRef))
        return;
    // Each socket on the topic is sent the entry.
    int receivers = 0;
    for (const auto &[id, socket] : _sockets)
        receivers += memberOf(id, topic) != nullptr;
    // A track costs its size once for each socket on the topic, the tracker's own included: 300
    // bytes in a room of five cost 1500. The message balance still falls by just one.
    const Spent spent = spend(socketId, userId, topic, double(size) * std::max(1, receivers));
    if (spent != Spent::within) {
        // When the socket was closed instead, no refusal is sent.
        if (spent == Spent::refused) {
            refuse(
                socketId,
                topic,
                ref,
                joinRef,
                { { "kind", "track" }, { "socket", socketId }, { "user", userId.toStdString() } },
                "over budget",
                u"Too many broadcasts: a presence entry costs its bytes for each member."_s);
        }
        return;
    }
    // The service's own keys go last: no entry sets them.
    Json meta = entry;
    // Each track gets a fresh reference, even when it only updates an entry, so clients can tell
    // the new version from the old. The join time stays that of the member.
    meta["phx_ref"] = std::to_string(++_nextRef);
    meta["phx_joined"] = member.joinedAt;
    const std::optional<Json> old = std::exchange(member.meta, meta);
    log({ { "kind", "track" },
          { "socket", socketId },
          { "user", userId.toStdString() },
          { "ok", true } });
    reply(socketId, topic, ref, joinRef, true);
    // A first track is announced as a join alone. An update carries the new entry as a join and
    // the old one as a leave in the same diff.
    sendDiff(topic, userId, &meta, old ? &*old : nullptr);
}

// Swaps the member's token for a renewed one. It has to be valid and belong to the user who
// joined, so a channel cannot change hands; otherwise the client is told and the channel is
// closed.
void RealtimeService::pushToken(quint64 socketId, Member &member, const Json &frame)
{
    const QString token = textOf(field(frame.at("payload"), "access_token"));
    const std::optional<TokenOwner> owner
        = token.isEmpty() ? std::nullopt : _store.accessTokenOwner(token);
    const bool ok = owner && owner->userId == member.userId;
    log({ { "kind", "token" },
          { "socket", socketId },
          { "user", member.userId.toStdString() },
          { "ok", ok } });
    // Copied because dropMember erases the member and still uses the topic afterwards; a reference
    // to the member's own text would dangle.
    const QString topic = member.topic;
    reply(socketId,
          topic,
          field(frame, "ref"),
          field(frame, "join_ref"),
          ok,
          ok ? QString() : u"invalid or expired token"_s);
    if (ok)
        member.token = token;
    else
        dropMember(socketId, topic, true);
}

// The one way a member goes, whether by leaving, rejoining, a bad token or a party's end. An
// unknown socket or topic is ignored. With close set, the client is sent phx_close under the join
// reference it used.
void RealtimeService::dropMember(quint64 socketId, const QString &topic, bool close)
{
    const auto found = _sockets.find(socketId);
    if (found == _sockets.end())
        return;
    std::vector<Member> &members = found->second.members;
    const auto member = std::find_if(
        members.begin(), members.end(), [&topic](const Member &m) { return m.topic == topic; });
    if (member == members.end())
        return;
    // Copied before the erase, because the close message and the diff below still need its join
    // reference, user and entry.
    const Member gone = *member;
    members.erase(member);
    // Starts the time without any channel once the last one is gone; the next successful join
    // clears it.
    if (members.empty())
        found->second.unjoinedSince = _clock.elapsed();
    if (close)
        send(socketId, topic, u"phx_close"_s, Json::object(), nullptr, gone.joinRef.toStdString());
    // Sent once the member is off the list, so the socket that left does not hear of its own leave
    // on this topic.
    if (gone.meta)
        sendDiff(topic, gone.userId, nullptr, &*gone.meta);
}

void RealtimeService::sendDiff(const QString &topic,
                               const QString &key,
                               const Json *joins,
                               const Json *leaves)
{
    // A side without an entry becomes an empty object, so both keys are present in the message
    // whichever way presence changed.
    const auto side = [&key](const Json *meta) {
        Json out = Json::object();
        if (meta)
            out[key.toStdString()] = { { "metas", Json::array({ *meta }) } };
        return out;
    };
    const Json diff = { { "joins", side(joins) }, { "leaves", side(leaves) } };
    const qsizetype size = qsizetype(diff.dump().size());
    qsizetype waiting = unsentInAll();
    for (auto &[id, socket] : _sockets) {
        Member *member = memberOf(id, topic);
        if (!member || socket.connection->closed())
            continue;
        // Behind, a socket loses diffs rather than its place, and is owed the state for them.
        if (passedOver(socket.connection->unsent(), waiting, size)) {
            member->owedState = true;
            continue;
        }
        waiting += size;
        const std::string joinRef = member->joinRef.toStdString();
        // A socket that missed diffs gets the whole state in place of this one. Callers change the
        // members before they call, so that state already contains the change and sending the diff
        // as well would apply it twice.
        if (std::exchange(member->owedState, false))
            send(id, topic, u"presence_state"_s, presenceState(topic), nullptr, joinRef);
        else
            send(id, topic, u"presence_diff"_s, diff, nullptr, joinRef);
    }
}

// Pays owed states to sockets that have caught up, without waiting for the next change in the
// room. One that is still behind keeps its flag and is tried again at the next call.
void RealtimeService::settlePresence()
{
    for (auto &[id, socket] : _sockets) {
        for (Member &member : socket.members) {
            if (!member.owedState || socket.connection->closed())
                continue;
            const Json state = presenceState(member.topic);
            // The total is read anew for each member, because the states sent earlier in this loop
            // add to it.
            if (passedOver(
                    socket.connection->unsent(), unsentInAll(), qsizetype(state.dump().size())))
                continue;
            member.owedState = false;
            send(id,
                 member.topic,
                 u"presence_state"_s,
                 state,
                 nullptr,
                 member.joinRef.toStdString());
        }
    }
}

// Groups entries by user: someone tracked on two sockets appears under one key with two metas.
// Members who have joined but not tracked are left out.
Json RealtimeService::presenceState(const QString &topic) const
{
    Json state = Json::object();
    for (const auto &[id, socket] : _sockets) {
        for (const Member &member : socket.members) {
            if (member.topic != topic || !member.meta)
                continue;
            Json &entry = state[member.userId.toStdString()];
            if (!entry.contains("metas"))
                entry["metas"] = Json::array();
            entry["metas"].push_back(*member.meta);
        }
    }
    return state;
}

// The pointer leads into the socket's member vector, so adding or dropping a member of that socket
// can leave it dangling; look it up again afterwards. Null means an unknown socket or one that is
// not on the topic.
RealtimeService::Member *RealtimeService::memberOf(quint64 socketId, const QString &topic)
{
    const auto found = _sockets.find(socketId);
    if (found == _sockets.end())
        return nullptr;
    for (Member &member : found->second.members) {
        if (member.topic == topic)
            return &member;
    }
    return nullptr;
}

} // namespace df::standin

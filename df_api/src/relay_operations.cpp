// Every relay operation: a thin call of the JSON or the picture transport.

#include "df_api/message_sealer.h"
#include "df_api/relay_client.h"
#include "df_api/reply_text.h"
#include "json_read.h"
#include "relay_text.h"

#include <QRegularExpression>
#include <QUrl>

namespace df::api {
namespace {

using namespace Qt::StringLiterals;

// The HTTP method names as QByteArray values, so handing one by value to a coroutine shares the
// literal's data instead of copying it.
const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPost = QByteArrayLiteral("POST");
const QByteArray kPut = QByteArrayLiteral("PUT");
const QByteArray kDelete = QByteArrayLiteral("DELETE");

// An id or name from outside as one path segment: its form checked first, so nothing can add a
// segment, climb up or start a query, then percent-encoded.
QString segment(const QString &id)
{
    static const QRegularExpression form(u"^[A-Za-z0-9_.~-]{1,128}$"_s);
    // The form admits dots, as in "a.b", so the two names that mean "here" and "one level up" in a
    // path have to be refused by themselves.
    if (!form.match(id).hasMatch() || id == "."_L1 || id == ".."_L1)
        throw DfFailure(QString::fromUtf8(kBadId));
    // The characters in the form are all unreserved in a URL, so encoding leaves them as they are;
    // it matters again if the form is ever widened.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// A query component: percent-encoded, with spaces as "+".
QString queryComponent(const QString &text)
{
    // The order matters: a plus sign in the text is already "%2B" when the spaces become "+", so
    // the two stay apart. "a b+c" gives "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

Json textList(const QStringList &values)
{
    // Starting from an explicit array makes an empty list go out as [] and not as null.
    Json list = Json::array();
    for (const QString &value : values)
        list.push_back(toJson(value));
    return list;
}

const char *toneName(MomentTone tone)
{
    return tone == MomentTone::partner ? "partner" : "friendly";
}

// The last enumerator leaves the switch and meets the final return, so the function returns on
// every path. Without a default label, a compiler can warn when a new enumerator is not handled
// here.
const char *decisionName(RequestDecision decision)
{
    switch (decision) {
    case RequestDecision::accept:
        return "accept";
    case RequestDecision::decline:
        return "decline";
    case RequestDecision::cancel:
        break;
    }
    return "cancel";
}

// Chosen over the function above by the argument's type. Both enums have a decline, and both send
// the same word for it.
const char *decisionName(WatchDecision decision)
{
    switch (decision) {
    case WatchDecision::join:
        return "join";
    case WatchDecision::decline:
        return "decline";
    case WatchDecision::leave:
        break;
    }
    return "leave";
}

// The same shape as decisionName: approve falls out of the switch to the last return.
const char *actionName(DeviceLinkAction action)
{
    switch (action) {
    case DeviceLinkAction::create:
        return "create";
    case DeviceLinkAction::claim:
        return "claim";
    case DeviceLinkAction::find:
        return "find";
    case DeviceLinkAction::approve:
        break;
    }
    return "approve";
}

// The party's path: its id lower-cased, then `action`.
QString watchPath(const QString &partyId, const char *action)
{
    // With "AB12" and "end" this gives "v2/watch/ab12/end". segment() throws on a bad id, so
    // callers build the path before they make the request. `action` goes in unchecked and must be
    // a fixed word of this code.
    return u"v2/watch/"_s + segment(partyId.toLower()) + u'/' + QLatin1String(action);
}

// The parties of a watch reply.
QList<WatchParty> partiesOf(const SharedJson &reply)
{
    // A reply without "parties" is read as a null value and not refused here.
    const Json *parties = member(*reply, "parties");
    return WatchParty::listFrom(parties ? *parties : Json());
}

// The object under `key`; nothing when absent or null.
std::optional<Json> optionalObject(const Json &reply, const char *key)
{
    const Json *value = member(reply, key);
    if (!value || value->is_null())
        return std::nullopt;
    // A value of the wrong kind is an error and not "nothing": otherwise a caller would take a
    // malformed reply for one that says there are no keys or no backup.
    if (!value->is_object())
        throw ReplyReadError(std::string("The reply's \"") + key + "\" is not an object");
    return *value;
}

// The reply's own list under `key`, for views that point into it; nothing when it is no list.
Json *listIn(Json &reply, const char *key)
{
    // The pointer leads into the caller's reply and holds only while that reply lives and the list
    // is not replaced.
    if (!reply.is_object())
        return nullptr;
    const auto it = reply.find(key);
    return it != reply.end() && it->is_array() ? &*it : nullptr;
}

// An envelope the sealer gave, if it gave one.
bool sealed(const std::optional<Json> &envelope)
{
    // A null envelope counts as none, so the senders then take their unsealed route.
    return envelope && !envelope->is_null();
}

// The body of a successful picture call as JSON; an error of reading when it is not JSON.
Json jsonBody(const BinaryReply &reply)
{
    // An empty body passes as an empty object, because readReplyJson turns empty text into one.
    // Bytes that are invalid in their encoding do not fail here by themselves; only text that does
    // not parse does.
    std::optional<Json> value
        = readReplyJson(decodeReplyText(reply.header("Content-Type"), reply.body));
    if (!value)
        throw ReplyReadError("The relay's reply is not JSON");
    return std::move(*value);
}

} // namespace

// The common way of all operations that answer with a snapshot: make the request, reuse the last
// snapshot if the reply is the same one, otherwise read it. Only a reply that is also _lastSync is
// remembered, so snapshots from other calls are returned but never displace the one kept for sync.
QCoro::Task<Snapshot> RelayClient::snapshotCall(QString path,
                                                QByteArray method,
                                                std::optional<Json> body,
                                                std::shared_ptr<AbortHook> abort)
{
    const SharedJson reply
        = co_await _request(std::move(path), std::move(method), std::move(body), std::move(abort));
    // An unchanged sync gives back the very reply read last time: read once, log once.
    if (_lastSnapshot && _lastSnapshot->reply == reply) {
        Snapshot same = *_lastSnapshot; // co_return moves from what it is given
        co_return same;
    }
    std::optional<Snapshot> snapshot;
    try {
        snapshot = Snapshot::fromJson(reply);
    } catch (const ReplyReadError &) {
        // An unreadable reply must not come back as the answer to every later 304.
        if (reply == _lastSync)
            resetSync();
        // Passes the same error on to the caller; the catch exists for the reset and does not
        // swallow anything. After it, `snapshot` is sure to hold a value.
        throw;
    }
    // The copy has to be kept before the next statement moves the snapshot out. _lastSync is
    // compared after the request has finished, so this sees the value it has by then.
    if (reply == _lastSync)
        _lastSnapshot = snapshot;
    co_return std::move(*snapshot);
}

// Not a coroutine itself: it hands back the task of snapshotCall, whose parameters are taken by
// value and so outlive this function. The other one-line operations below work the same way.
QCoro::Task<Snapshot> RelayClient::sync()
{
    return snapshotCall(u"v2/sync"_s, kGet, std::nullopt);
}

QCoro::Task<Snapshot> RelayClient::registerProfile(Json profile)
{
    return snapshotCall(u"v2/register"_s, kPost, std::move(profile));
}

// Posts an empty object, not an absent body. The abort hook is handed on to the request, which
// lets the caller give up waiting.
QCoro::Task<Snapshot> RelayClient::offline(std::shared_ptr<AbortHook> abort)
{
    return snapshotCall(u"v2/offline"_s, kPost, Json::object(), std::move(abort));
}

QCoro::Task<std::optional<QString>> RelayClient::myHandle()
{
    const SharedJson reply = co_await _request(u"v2/handle"_s, kGet, std::nullopt);
    co_return optionalText(*reply, "handle");
}

// Returns the handle as the relay's reply states it, not the argument, so a caller should keep the
// returned text. Unlike in myHandle, the reply has to contain one.
QCoro::Task<QString> RelayClient::setHandle(QString handle)
{
    Json body = { { "handle", toJson(handle) } };
    const SharedJson reply = co_await _request(u"v2/handle"_s, kPut, std::move(body));
    co_return requiredText(*reply, "handle");
}

// Trims the query before encoding it, so " ann lee " asks for "v2/people?q=ann+lee". A reply
// without a list of people gives an empty result, not an error.
QCoro::Task<QList<PersonResult>> RelayClient::findPeople(QString query)
{
    const SharedJson reply = co_await _request(
        u"v2/people?q="_s + queryComponent(query.trimmed()), kGet, std::nullopt);
    QList<PersonResult> people;
    if (Json *list = listIn(*reply, "people")) {
        for (Json &item : *list) {
            try {
                // The person is built on a part of the reply, which is why the loop takes the
                // items by non-const reference. The try is inside the loop so that one unreadable
                // entry costs only itself.
                people.append(PersonResult(within(reply, item)));
            } catch (const ReplyReadError &) {
                // Someone the search cannot show is no one to offer.
            }
        }
    }
    co_return people;
}

// The code is sent as given, without trimming. Like the two calls after it, this one sends
// "partner" as false.
QCoro::Task<Snapshot> RelayClient::connectCode(QString code)
{
    return snapshotCall(
        u"v2/connect"_s, kPost, Json { { "code", toJson(code) }, { "partner", false } });
}

// Trims the handle, which connectCode and connectEmail do not do with their text. It shares its
// path with connectEmail; the key in the body tells the two apart.
QCoro::Task<Snapshot> RelayClient::connectHandle(QString handle)
{
    return snapshotCall(u"v2/friends"_s,
                        kPost,
                        Json { { "handle", toJson(handle.trimmed()) }, { "partner", false } });
}

QCoro::Task<Snapshot> RelayClient::connectEmail(QString email)
{
    return snapshotCall(
        u"v2/friends"_s, kPost, Json { { "email", toJson(email) }, { "partner", false } });
}

// The id travels in the body as JSON text, so it does not go through segment() as an id in a path
// must.
QCoro::Task<Snapshot> RelayClient::answerRequest(QString requestId, RequestDecision decision)
{
    return snapshotCall(
        u"v2/requests"_s,
        kPost,
        Json { { "id", toJson(requestId) }, { "decision", decisionName(decision) } });
}

// A coroutine, unlike the one-line calls, because segment() can throw: the failure is then kept in
// the task and reaches the caller at co_await, like any failure of the request itself.
QCoro::Task<Snapshot> RelayClient::disconnect(QString friendId)
{
    const QString path = u"v2/connections/"_s + segment(friendId);
    co_return co_await snapshotCall(path, kDelete, std::nullopt);
}

// "reason" is left out altogether when none is given, while an empty reason is sent as an empty
// string. No snapshot comes back, so the caller's view of its people does not change through this
// call.
QCoro::Task<> RelayClient::block(QString personId, std::optional<QString> reason)
{
    Json body = { { "id", toJson(personId) } };
    if (reason)
        body["reason"] = toJson(*reason);
    co_await _request(u"v2/block"_s, kPost, std::move(body));
}

QCoro::Task<Snapshot> RelayClient::setNickname(QString friendId, QString nickname)
{
    return snapshotCall(u"v2/nicknames"_s,
                        kPut,
                        Json { { "id", toJson(friendId) }, { "nickname", toJson(nickname) } });
}

// Both flags go out each time, so a caller that wants to change one must pass the current value of
// the other.
QCoro::Task<Snapshot> RelayClient::setChatPreference(bool partner, bool pinned, QString friendId)
{
    return snapshotCall(u"v2/chat-preferences"_s,
                        kPut,
                        Json { { "kind", "friend" },
                               { "target", toJson(friendId) },
                               { "partner", partner },
                               { "pinned", pinned } });
}

// The body is made from the profile and the changes before the request starts, so neither has to
// live on while it runs.
QCoro::Task<Snapshot> RelayClient::saveProfile(Profile profile, Json changes)
{
    return snapshotCall(u"v2/profile"_s, kPut, profile.saveBody(changes));
}

QCoro::Task<Snapshot> RelayClient::saveCircle(Json circle)
{
    return snapshotCall(u"v2/circles"_s, kPut, std::move(circle));
}

QCoro::Task<Snapshot> RelayClient::removeCircle(QString circleId)
{
    const QString path = u"v2/circles/"_s + segment(circleId);
    co_return co_await snapshotCall(path, kDelete, std::nullopt);
}

// Tries the sealed route first and falls back to the plain one. The payload holds what may be
// sealed; the body starts with the id and the recipient, which stay outside the envelope on both
// routes. sendCircle and remindFriend follow the same pattern, so a change to one usually concerns
// all three.
QCoro::Task<> RelayClient::send(QString gesture,
                                QString momentId,
                                QString recipientId,
                                QString text,
                                MomentTone tone,
                                std::optional<QString> sparkId)
{
    // Comes before the payload is built, so that this check precedes both sealing and posting.
    _mustBeUnlocked();
    Json payload
        = { { "gesture", toJson(gesture) }, { "text", toJson(text) }, { "tone", toneName(tone) } };
    // The two extra keys belong to the payload, so they are sealed along with the text when there
    // is an envelope.
    if (sparkId) {
        payload["surprise"] = toJson(*sparkId);
        payload["duration"] = 4;
    }
    Json body = { { "id", toJson(momentId) }, { "recipient", toJson(recipientId) } };
    if (_sealer) {
        // The payload is not moved here because the plain route still needs it. The ids given to
        // the sealer are the same ones that go in the body.
        std::optional<Json> envelope = co_await _sealer->sealDirect(payload, momentId, recipientId);
        if (sealed(envelope)) {
            body["envelope"] = std::move(*envelope);
            co_await _request(u"v2/sealed-moments"_s, kPost, std::move(body));
            // Ends the sealed route here; going on would post the same moment a second time, with
            // its text in the open.
            co_return;
        }
    }
    // Without a sealer or an envelope, the payload's keys are merged beside the id and recipient:
    // {id, recipient} becomes {id, recipient, gesture, text, tone}. A payload key named like a
    // body key would overwrite it.
    body.update(payload);
    co_await _request(u"v2/moments"_s, kPost, std::move(body));
}

QCoro::Task<>
RelayClient::sendCircle(QString circleId, QString gesture, QString momentId, QString text)
{
    // The same steps as in send(), but sealed for a circle through sealCircle, with no tone or
    // spark, and with separate paths for the sealed and the plain form.
    _mustBeUnlocked();
    Json payload = { { "gesture", toJson(gesture) }, { "text", toJson(text) } };
    Json body = { { "id", toJson(momentId) }, { "circle", toJson(circleId) } };
    if (_sealer) {
        std::optional<Json> envelope = co_await _sealer->sealCircle(circleId, payload, momentId);
        if (sealed(envelope)) {
            body["envelope"] = std::move(*envelope);
            co_await _request(u"v2/sealed-circle-moments"_s, kPost, std::move(body));
            co_return;
        }
    }
    body.update(payload);
    co_await _request(u"v2/circle-moments"_s, kPost, std::move(body));
}

// Works in two passes over the same list: the sealer first gets the items as parts of the reply,
// then the reminders are read from that list. Reading first would miss whatever the sealer writes
// into the items.
QCoro::Task<QList<FriendReminder>> RelayClient::reminders()
{
    const SharedJson reply = co_await _request(u"v2/reminders"_s, kGet, std::nullopt);
    Json *list = listIn(*reply, "reminders");
    if (!list)
        co_return QList<FriendReminder>();
    if (_sealer) {
        std::vector<SharedJson> items;
        for (Json &item : *list) {
            // Entries that are not objects are skipped in both passes, so one odd entry does not
            // spoil the rest.
            if (item.is_object())
                items.push_back(within(reply, item));
        }
        co_await _sealer->openReminders(std::move(items));
    }
    QList<FriendReminder> reminders;
    for (const Json &item : *list) {
        if (item.is_object())
            reminders.append(FriendReminder::fromJson(item));
    }
    co_return reminders;
}

QCoro::Task<>
RelayClient::remindFriend(QDateTime due, QString recipientId, QString reminderId, QString text)
{
    _mustBeUnlocked();
    Json payload = { { "text", toJson(text) } };
    // The due time is in the body and not in the payload, so the relay can read it even for a
    // sealed reminder. It goes out as seconds with a fraction: 1500 ms becomes 1.5.
    Json body = { { "id", toJson(reminderId) },
                  { "recipient", toJson(recipientId) },
                  { "at", double(due.toMSecsSinceEpoch()) / 1000.0 } };
    if (_sealer) {
        std::optional<Json> envelope
            = co_await _sealer->sealDirect(payload, reminderId, recipientId);
        if (sealed(envelope)) {
            body["envelope"] = std::move(*envelope);
            co_await _request(u"v2/sealed-reminders"_s, kPost, std::move(body));
            co_return;
        }
    }
    body.update(payload);
    co_await _request(u"v2/reminders"_s, kPost, std::move(body));
}

QCoro::Task<> RelayClient::reminderDone(QString reminderId)
{
    // The id is checked while the path is built, so a bad one ends the call before any request.
    const QString path = u"v2/reminders/"_s + segment(reminderId) + u"/done"_s;
    co_await _request(path, kPost, Json::object());
}

QCoro::Task<DeviceList> RelayClient::devices()
{
    const SharedJson reply = co_await _request(u"v2/devices"_s, kGet, std::nullopt);
    co_return DeviceList::fromJson(*reply);
}

QCoro::Task<> RelayClient::removeDevice(QString deviceId)
{
    const QString path = u"v2/devices/"_s + segment(deviceId);
    co_await _request(path, kDelete, std::nullopt);
}

QCoro::Task<> RelayClient::deleteAccount()
{
    co_await _request(u"v2/account"_s, kDelete, std::nullopt);
}

// The caller supplies the new party's id. The result is the list of parties in the reply, not just
// the one started.
QCoro::Task<QList<WatchParty>> RelayClient::startWatchParty(QStringList invited, QString partyId)
{
    Json body = { { "id", toJson(partyId) }, { "invite", textList(invited) } };
    const SharedJson reply = co_await _request(u"v2/watch"_s, kPost, std::move(body));
    co_return partiesOf(reply);
}

// Adds people to a party that is named in the path; the body carries only the new user ids.
QCoro::Task<QList<WatchParty>> RelayClient::inviteToWatchParty(QString partyId, QStringList userIds)
{
    const QString path = watchPath(partyId, "invite");
    Json body = { { "invite", textList(userIds) } };
    const SharedJson reply = co_await _request(path, kPost, std::move(body));
    co_return partiesOf(reply);
}

QCoro::Task<QList<WatchParty>> RelayClient::answerWatchParty(QString partyId,
                                                             WatchDecision decision)
{
    const QString path = watchPath(partyId, "respond");
    Json body = { { "decision", decisionName(decision) } };
    const SharedJson reply = co_await _request(path, kPost, std::move(body));
    co_return partiesOf(reply);
}

// The reply is not read, so unlike the other party calls this one gives the caller no fresh list.
QCoro::Task<> RelayClient::endWatchParty(QString partyId)
{
    const QString path = watchPath(partyId, "end");
    co_await _request(path, kPost, Json::object());
}

// Returns the servers, the relay's time and how long the call took. The clock is read right before
// and right after the request, so reading the servers does not count: 1000 ms before and 1240 ms
// after give 240.
QCoro::Task<WatchIceReply> RelayClient::watchIce()
{
    const QDateTime before = _clock.now();
    const SharedJson reply = co_await _request(u"v2/watch/ice"_s, kGet, std::nullopt);
    const QDateTime after = _clock.now();

    WatchIce ice;
    // A missing or malformed list leaves iceServers empty, and entries that are not objects are
    // dropped.
    if (const Json *servers = member(*reply, "iceServers"); servers && servers->is_array()) {
        for (const Json &server : *servers) {
            if (server.is_object())
                ice.iceServers.append(server);
        }
    }
    // The relay's clock comes in milliseconds.
    const std::optional<double> now = optionalNumber(*reply, "now");
    const std::optional<qint64> nowMillis = now ? wholeMillis(*now) : std::nullopt;
    // Without a usable "now" in the reply, this device's own time at the reply's arrival stands
    // in, so serverNow is set either way.
    ice.serverNow = nowMillis ? localAt(*nowMillis) : after;
    co_return WatchIceReply { std::move(ice), Millis(before.msecsTo(after)) };
}

// Missing or null keys come back as an empty object, so the caller cannot tell them from an empty
// set. Any other value that is not an object throws.
QCoro::Task<Json> RelayClient::keys(std::shared_ptr<AbortHook> abort)
{
    const SharedJson reply = co_await _request(u"v2/keys"_s, kGet, std::nullopt, std::move(abort));
    co_return optionalObject(*reply, "keys").value_or(Json::object());
}

// Mind the order of the arguments: all three are strings, so the compiler cannot notice when two
// are swapped.
QCoro::Task<>
RelayClient::publishKeys(QString enc, QString kid, QString sig, std::shared_ptr<AbortHook> abort)
{
    Json body = { { "kid", toJson(kid) }, { "enc", toJson(enc) }, { "sig", toJson(sig) } };
    co_await _request(u"v2/keys"_s, kPut, std::move(body), std::move(abort));
}

// Absent and null both mean that there is no backup; unlike keys(), this keeps "none" distinct
// from an empty object.
QCoro::Task<std::optional<Json>> RelayClient::keyBackup(std::shared_ptr<AbortHook> abort)
{
    const SharedJson reply
        = co_await _request(u"v2/keys/backup"_s, kGet, std::nullopt, std::move(abort));
    co_return optionalObject(*reply, "backup");
}

QCoro::Task<> RelayClient::saveKeyBackup(Json backup, std::shared_ptr<AbortHook> abort)
{
    Json body = { { "backup", std::move(backup) } };
    co_await _request(u"v2/keys/backup"_s, kPut, std::move(body), std::move(abort));
}

// Sends all the link actions through one path, told apart by "action". The optional parts are left
// out when not given, and nothing here checks that they suit the action. The reply is returned
// whole for the caller to read.
QCoro::Task<SharedJson> RelayClient::deviceLink(DeviceLinkAction action,
                                                QString lookup,
                                                std::optional<QString> tempPub,
                                                std::optional<Json> payload,
                                                std::shared_ptr<AbortHook> abort)
{
    Json body = { { "action", actionName(action) }, { "lookup", toJson(lookup) } };
    if (tempPub)
        body["tempPub"] = toJson(*tempPub);
    if (payload)
        body["payload"] = std::move(*payload);
    co_return co_await _request(u"v2/devices/link"_s, kPost, std::move(body), std::move(abort));
}

// The result is what the reply says under "sealed", so a call that succeeds can still return
// false; callers need to look at it. A kind other than circle goes out as "direct".
QCoro::Task<bool> RelayClient::sealHistory(Json envelope,
                                           QString itemId,
                                           HistoryKind kind,
                                           std::shared_ptr<AbortHook> abort)
{
    Json body = { { "kind", kind == HistoryKind::circle ? "circle" : "direct" },
                  { "id", toJson(itemId) },
                  { "envelope", std::move(envelope) } };
    const SharedJson reply
        = co_await _request(u"v2/sealed-history"_s, kPost, std::move(body), std::move(abort));
    co_return isTrue(*reply, "sealed");
}

// Pictures

QCoro::Task<QMap<QString, QMap<QString, QString>>> RelayClient::avatarIndex()
{
    const BinaryReply reply
        = co_await _binary(u"v2/avatars"_s, kGet, std::nullopt, {}, qint64(kJsonMaxBytes));
    // The picture transport hands back the status for the caller to judge, so each picture call
    // has to test it before using the body.
    if (reply.status != 200)
        throw _problem(reply);
    const Json index = jsonBody(reply);
    if (!index.is_object())
        throw DfFailure(QString::fromUtf8(kUnreadable));

    // Person id in upper case, then picture name, then version. {"ab12": {"main": "v1"}} becomes
    // "AB12" → "main" → "v1". Ids that differ only in case share one entry, and the later one
    // replaces the earlier.
    QMap<QString, QMap<QString, QString>> out;
    for (const auto &[person, pictures] : index.items()) {
        if (!pictures.is_object())
            continue;
        QMap<QString, QString> versions;
        for (const auto &[name, version] : pictures.items()) {
            if (version.is_string())
                versions.insert(QString::fromStdString(name), toQString(version));
        }
        // Someone without a single text version is left out, so a person found in the index has at
        // least one picture.
        if (!versions.isEmpty())
            out.insert(QString::fromStdString(person).toUpper(), versions);
    }
    co_return out;
}

// The id is lower-cased for the path, so a key from avatarIndex, which is in upper case, can be
// passed directly. A 404 means there is no such picture and gives nothing; other statuses than 200
// throw. The limit is the one for pictures, as the reply is the image itself.
QCoro::Task<std::optional<QByteArray>> RelayClient::fetchAvatar(QString userId, QString pictureName)
{
    const QString path = u"v2/avatar/"_s + segment(userId.toLower()) + u'/' + segment(pictureName);
    BinaryReply reply = co_await _binary(path, kGet, std::nullopt, {}, kPictureMaxBytes);
    if (reply.status == 404)
        co_return std::nullopt;
    if (reply.status != 200)
        throw _problem(reply);
    co_return std::move(reply.body);
}

// Sends raw image bytes, but the answer is JSON, hence the JSON size limit for the reply. Returns
// the reply's "sha" text, which must be there.
QCoro::Task<QString> RelayClient::putAvatar(QString pictureName, QByteArray png)
{
    const QString path = u"v2/avatar/"_s + segment(pictureName);
    HeaderList headers = { { "Content-Type", "image/png" } };
    const BinaryReply reply
        = co_await _binary(path, kPut, std::move(png), std::move(headers), qint64(kJsonMaxBytes));
    if (reply.status != 200)
        throw _problem(reply);
    co_return requiredText(jsonBody(reply), "sha");
}

// Removes the picture named "main"; there is no way to name another here.
QCoro::Task<> RelayClient::deleteAvatar()
{
    const BinaryReply reply
        = co_await _binary(u"v2/avatar/main"_s, kDelete, std::nullopt, {}, qint64(kJsonMaxBytes));
    if (reply.status != 200)
        throw _problem(reply);
}

} // namespace df::api

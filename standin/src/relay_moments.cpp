// Moments to friends and circles, plain or sealed; circles; reminders set for friends. Sealed
// items keep their envelope exactly as given: the relay never reads it. The relay dates every
// item itself.

#include "relay_checks.h"
#include "relay_service.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// In UTF-16 units, because saveCircle checks it with boundedText: an emoji outside the basic plane
// takes two of the 60.
constexpr qsizetype kMaxCircleName = 60;
// The owner included.
constexpr qsizetype kMaxCircleMembers = 50;
// Circles one person owns or is in: everyone's sync carries all of theirs.
constexpr int kMaxCirclesPerPerson = 64;
// The year 3000 in seconds: later than any reminder anyone means.
constexpr double kLatestReminder = 32503680000.0;
// A sealed moment to a full circle (51 readers) with the longest text is about 15 KB.
constexpr std::size_t kMaxEnvelopeBytes = 16 * 1024;
// Reminders one person has set for friends and that are not done yet.
constexpr int kMaxPendingReminders = 100;

// The relay never reads an envelope, but everyone it goes to downloads it with each sync.
const Json &envelope(const Json &body)
{
    const Json &value = body.at("envelope");
    // Measures the envelope written out again without indentation, so spaces in the request do not
    // count. Invalid UTF-8 is replaced, where the default handler would throw. Exactly 16384 bytes
    // pass and 16385 are refused.
    if (value.dump(-1, ' ', false, Json::error_handler_t::replace).size() > kMaxEnvelopeBytes)
        refuse(413, "too_large", u"This is too large to send. Try a shorter text."_s);
    // The reference points into `body`, which must outlive its use. The callers copy the value
    // into their own data at once.
    return value;
}

// Checks only the form: not empty, at most 64 UTF-16 units, trimmed. The name is not compared with
// a list of known gestures.
QString gesture(const Json &body)
{
    return boundedText(body, "gesture", 64, false);
}

// Keeps the milliseconds as a fraction: 1700000000250 becomes 1700000000.25. Dividing by an
// integer would cut them off.
double secondsOf(qint64 ms)
{
    return double(ms) / 1000.0;
}

// Reminder ids are made in lower case; either case is taken as it comes.
QString reminderId(const Json &body)
{
    // The id is returned as sent, not folded to one case, so a client must use the same spelling
    // when it retries or marks the reminder done. Moment ids differ: they must be in upper case.
    const QString id = textField(body, "id");
    if (!isUuid(id))
        refuse(400, "bad_id", u"Field id must be an id"_s);
    return id;
}

// Both ends of the range pass, and a time already gone by is not refused.
Json reminderTime(const Json &body)
{
    const double at = body.at("at").get<double>();
    if (at < 0 || at > kLatestReminder)
        refuse(400, "bad_body", u"Field at must be a time in seconds since 1970"_s);
    // Hands back the JSON value and not the double read from it, so a whole number such as
    // 1700000000 is stored as a whole number.
    return body.at("at");
}

} // namespace

// The guard for sending to a circle. saveCircle keeps the owner out of the member list, so owner
// and members must both be asked; testing the list alone would shut the owner out.
CircleRow RelayService::requireMemberOf(const QString &circleId, const QString &userId)
{
    const std::optional<CircleRow> circle = _relay.circle(circleId);
    // A circle one is not in looks the same whether it exists or not.
    if (!circle || (circle->owner != userId && !circle->members.contains(userId)))
        refuse(403, "not_member", u"You are not a member of this circle."_s);
    return *circle;
}

// The common end of the four send methods. They check the fields and the audience, then pass a row
// without a sender; this method fills in the sender and the date. Either recipient or circleId is
// set, and the other stays empty.
Reply RelayService::storeMoment(const Call &call, MomentRow row)
{
    if (const std::optional<MomentRow> earlier = _relay.moment(row.id)) {
        // The same moment sent again (a retry) is already here; another one under its id is not.
        if (earlier->sender != call.userId || earlier->recipient != row.recipient
            || earlier->circleId != row.circleId)
            refuse(409, "duplicate_id", u"A moment with this id already exists."_s);
        // A retry gets the date stored the first time, so the client ends up with the same date
        // whether or not the first answer reached it. Only sender, recipient and circle are
        // compared: changed text under the same id is neither noticed nor saved.
        return Reply::json(
            200, { { "id", row.id.toStdString() }, { "date", earlier->data.at("date") } });
    }
    // The clock is read once, so the row, its data and the reply carry the same time.
    const qint64 nowMs = _relay.nowMs();
    row.sender = call.userId;
    // Must be set before the insert: a later retry and sealHistory both read "date" with at(),
    // which throws if the key is missing.
    row.data["date"] = secondsOf(nowMs);
    _relay.insertMoment(row, nowMs);
    return Reply::json(200, { { "id", row.id.toStdString() }, { "date", secondsOf(nowMs) } });
}

// Builds a plain direct moment. The stored data takes its sender from the call and its other
// values from checked fields; the request body is not stored as it came.
Reply RelayService::sendMoment(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "recipient", JsonType::string },
                                  { "gesture", JsonType::string },
                                  { "text", JsonType::string },
                                  { "tone", JsonType::string },
                                  { "surprise", JsonType::string, false },
                                  { "duration", JsonType::integer, false } });
    const QString id = upperUuidField(body, "id");
    const QString recipient = upperUuidField(body, "recipient");
    const QString tone = textField(body, "tone");
    if (tone != u"partner"_s && tone != u"friendly"_s)
        refuse(400, "bad_body", u"Field tone must be partner or friendly"_s);
    // Both or neither: a surprise without a duration gives true != false and is refused. The block
    // below can therefore test for surprise alone and read duration without asking.
    if (body.contains("surprise") != body.contains("duration"))
        refuse(400, "bad_body", u"A spark needs both surprise and duration"_s);
    // `surprise` starts as null and is replaced below when one was sent, so the key is present
    // either way. `duration` appears only along with a surprise.
    Json data = { { "id", id.toStdString() },
                  { "sender", call.userId.toStdString() },
                  { "recipient", recipient.toStdString() },
                  { "gesture", gesture(body).toStdString() },
                  { "text", momentText(body, "text", true).toStdString() },
                  { "tone", tone.toStdString() },
                  { "surprise", nullptr } };
    if (body.contains("surprise")) {
        // 1 and 60 are both allowed. Read as a wide integer, so that a large number is refused by
        // the range check and not first cut down to a small one.
        const long long duration = body.at("duration").get<long long>();
        if (duration < 1 || duration > 60)
            refuse(400, "bad_body", u"Field duration must be from 1 to 60"_s);
        data["surprise"] = boundedText(body, "surprise", 64, false).toStdString();
        data["duration"] = duration;
    }
    if (!_relay.areFriends(call.userId, recipient))
        refuse(403, "not_friends", u"You can only send moments to friends."_s);
    return storeMoment(call, { id, {}, recipient, {}, std::move(data) });
}

Reply RelayService::sendSealedMoment(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "recipient", JsonType::string },
                                  { "envelope", JsonType::object } });
    const QString id = upperUuidField(body, "id");
    const QString recipient = upperUuidField(body, "recipient");
    if (!_relay.areFriends(call.userId, recipient))
        refuse(403, "not_friends", u"You can only send moments to friends."_s);
    // Outside the envelope stand only the ids needed to deliver the moment. The presence of the
    // "envelope" key is also what tells sealHistory that a moment is sealed.
    Json data = { { "id", id.toStdString() },
                  { "sender", call.userId.toStdString() },
                  { "recipient", recipient.toStdString() },
                  { "envelope", envelope(body) } };
    return storeMoment(call, { id, {}, recipient, {}, std::move(data) });
}

// One row is stored for the whole circle, under the circle's id and with no recipient, however
// many members it has. Tone and surprise belong to direct moments and are not taken here.
Reply RelayService::sendCircleMoment(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "circle", JsonType::string },
                                  { "gesture", JsonType::string },
                                  { "text", JsonType::string } });
    const QString id = upperUuidField(body, "id");
    const QString circleId = upperUuidField(body, "circle");
    Json data = { { "id", id.toStdString() },
                  { "circle", circleId.toStdString() },
                  { "sender", call.userId.toStdString() },
                  { "gesture", gesture(body).toStdString() },
                  { "text", momentText(body, "text", true).toStdString() } };
    requireMemberOf(circleId, call.userId);
    return storeMoment(call, { id, {}, {}, circleId, std::move(data) });
}

Reply RelayService::sendSealedCircleMoment(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "circle", JsonType::string },
                                  { "envelope", JsonType::object } });
    const QString id = upperUuidField(body, "id");
    const QString circleId = upperUuidField(body, "circle");
    // Comes before the envelope is measured, so someone outside the circle is told that and not
    // that the text is too large.
    requireMemberOf(circleId, call.userId);
    Json data = { { "id", id.toStdString() },
                  { "circle", circleId.toStdString() },
                  { "sender", call.userId.toStdString() },
                  { "envelope", envelope(body) } };
    return storeMoment(call, { id, {}, {}, circleId, std::move(data) });
}

// Lets a sender swap a stored plain moment for a sealed one while its id, people and date stay the
// same. It can run again over the same history: moments already sealed are left as they are.
Reply RelayService::sealHistory(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "kind", JsonType::string },
                                  { "id", JsonType::string },
                                  { "envelope", JsonType::object } });
    const QString kind = textField(body, "kind");
    if (kind != u"direct"_s && kind != u"circle"_s)
        refuse(400, "bad_body", u"Field kind must be direct or circle"_s);
    const QString id = upperUuidField(body, "id");
    // A direct moment has an empty circleId. The last test compares that with the kind named: a
    // circle moment asked for as "direct" gives false != true and is refused. This also makes the
    // at() reads of recipient or circle below fit the row.
    const std::optional<MomentRow> moment = _relay.moment(id);
    // Only the sender may replace a moment, and only with its own kind.
    if (!moment || moment->sender != call.userId
        || moment->circleId.isEmpty() != (kind == u"direct"_s))
        refuse(404, "not_found", u"You sent no such moment."_s);
    // Answers 200 with sealed false, so a repeated request is no error and an envelope once stored
    // is not overwritten.
    if (moment->data.contains("envelope"))
        return Reply::json(200, { { "sealed", false } });
    // The data is built afresh from the few fields to keep. Adding the envelope to the old object
    // would leave the gesture and the text readable beside it.
    Json data = { { "id", moment->data.at("id") } };
    if (kind == u"direct"_s) {
        data["sender"] = moment->data.at("sender");
        data["recipient"] = moment->data.at("recipient");
    } else {
        data["circle"] = moment->data.at("circle");
        data["sender"] = moment->data.at("sender");
    }
    data["envelope"] = envelope(body);
    // The original date is carried over; the time of sealing is not recorded.
    data["date"] = moment->data.at("date");
    _relay.replaceMomentData(id, data);
    return Reply::json(200, { { "sealed", true } });
}

// Creates a circle, or changes one the caller owns. `members` is the full new list, not a list of
// changes. All checks come before the single write, so a refusal leaves the circle as it was.
Reply RelayService::saveCircle(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "name", JsonType::string },
                                  { "members", JsonType::array } });
    const QString id = upperUuidField(body, "id");
    const QString name = boundedText(body, "name", kMaxCircleName, false);
    const Json &list = body.at("members");
    const auto full = [] {
        refuse(409, "limit_reached", u"A circle has room for %1 people."_s.arg(kMaxCircleMembers));
    };
    // The owner may be listed too; anything longer is over the limit whatever it repeats.
    if (list.size() > std::size_t(kMaxCircleMembers) + 1)
        full();
    QStringList members;
    for (const Json &item : list) {
        // Anything that is not a string becomes an empty text, which fails the id check. It is
        // thus refused as a bad id, where get would throw on the wrong type.
        const QString member
            = item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString();
        if (!isUpperUuid(member))
            refuse(400, "bad_id", u"Field members must hold ids in upper case"_s);
        // The owner is a member by owning it; the client may list them too.
        if (member != call.userId && !members.contains(member))
            members.append(member);
    }
    // The owner is not in `members`, hence the 1: 49 others make 50 and pass, 50 others make 51
    // and are refused. The check on the raw list cannot do this, as it runs before repeats and the
    // owner are taken out.
    if (members.size() + 1 > kMaxCircleMembers)
        full();

    const std::optional<CircleRow> existing = _relay.circle(id);
    if (existing && existing->owner != call.userId)
        refuse(403, "not_owner", u"Only the circle's owner can change it."_s);
    // Empty for a new circle, so each person listed counts as new and goes through both checks
    // below.
    const QStringList before = existing ? existing->members : QStringList();
    for (const QString &member : members) {
        // People already in stay when a friendship ends; new ones must be friends.
        if (!before.contains(member) && !_relay.areFriends(call.userId, member))
            refuse(403, "not_friends", u"You can only add friends to a circle."_s);
    }
    // Only a new circle adds to the owner's count. With 63 circles one more is allowed; with 64
    // none is, but the existing ones can still be changed.
    if (!existing && _relay.circleCountOf(call.userId) >= kMaxCirclesPerPerson)
        refuse(409,
               "limit_reached",
               u"You are in %1 circles, as many as one person can be in. Leave one first."_s.arg(
                   kMaxCirclesPerPerson));
    // Only newcomers are counted, since saving does not add a circle for those already in. Without
    // that, one member at the limit would block every later change, even a new name.
    for (const QString &member : members) {
        if (!before.contains(member) && _relay.circleCountOf(member) >= kMaxCirclesPerPerson)
            refuse(409,
                   "limit_reached",
                   u"Someone you chose is already in as many circles as one person can be."_s);
    }
    // The caller can be written as owner without changing hands: the circle is either new or was
    // found above to be theirs.
    _relay.saveCircle({ id, call.userId, name, members });
    return snapshotReply(call.userId);
}

Reply RelayService::removeCircle(const Call &call)
{
    requireNoBody(call.request);
    const QString id = call.params.value(0);
    if (!isUpperUuid(id))
        refuse(400, "bad_id", u"The circle's id must be in upper case"_s);
    // Looked up here and not through requireMemberOf, because this operation answers 404 where
    // sending to a circle answers 403.
    const std::optional<CircleRow> circle = _relay.circle(id);
    if (!circle || (circle->owner != call.userId && !circle->members.contains(call.userId)))
        refuse(404, "not_found", u"You are not in this circle."_s);
    // The owner's leaving hands the circle to the member who joined earliest; the last one's
    // leaving ends it.
    if (circle->owner != call.userId)
        _relay.leaveCircle(id, call.userId);
    else if (!circle->members.isEmpty())
        _relay.handOverCircle(id, circle->members.first());
    else
        _relay.deleteCircle(id);
    return snapshotReply(call.userId);
}

// The common end of both reminder methods. Friendship is checked here, so the callers do not; they
// pass the row without a sender.
Reply RelayService::storeReminder(const Call &call, ReminderRow row)
{
    // Must come before the friendship and limit checks. If the answer to someone's hundredth
    // reminder is lost and the client retries, the pending count is already 100, and the limit
    // would refuse a reminder that is in fact stored.
    if (const std::optional<ReminderRow> earlier = _relay.reminder(row.id)) {
        if (earlier->sender != call.userId || earlier->recipient != row.recipient)
            refuse(409, "duplicate_id", u"A reminder with this id already exists."_s);
        return Reply::json(200, { { "id", row.id.toStdString() } });
    }
    if (!_relay.areFriends(call.userId, row.recipient))
        refuse(403, "not_friends", u"You can only set reminders for friends."_s);
    // With 99 pending one more is stored; with 100 it is refused.
    if (_relay.pendingRemindersFrom(call.userId) >= kMaxPendingReminders)
        refuse(409,
               "limit_reached",
               u"You have set too many reminders for friends. Wait until some are done."_s);
    row.sender = call.userId;
    _relay.insertReminder(row);
    return Reply::json(200, { { "id", row.id.toStdString() } });
}

// Unlike a moment, a reminder needs some text, and its data names the sender "from" and gets no
// date of its own.
Reply RelayService::remindFriend(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "recipient", JsonType::string },
                                  { "at", JsonType::number },
                                  { "text", JsonType::string } });
    const QString id = reminderId(body);
    const QString recipient = upperUuidField(body, "recipient");
    Json data = { { "id", id.toStdString() },
                  { "from", call.userId.toStdString() },
                  { "at", reminderTime(body) },
                  { "text", momentText(body, "text", false).toStdString() } };
    return storeReminder(call, { id, {}, recipient, std::move(data), false });
}

Reply RelayService::remindFriendSealed(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "id", JsonType::string },
                                  { "recipient", JsonType::string },
                                  { "at", JsonType::number },
                                  { "envelope", JsonType::object } });
    const QString id = reminderId(body);
    const QString recipient = upperUuidField(body, "recipient");
    // The time stays outside the envelope, where the relay can check its range; only what the
    // envelope holds is hidden from it.
    Json data = { { "id", id.toStdString() },
                  { "from", call.userId.toStdString() },
                  { "at", reminderTime(body) },
                  { "envelope", envelope(body) } };
    return storeReminder(call, { id, {}, recipient, std::move(data), false });
}

Reply RelayService::reminders(const Call &call)
{
    requireNoBody(call.request);
    // Reminders whose sender is not a friend now are left out of the reply. Their rows are not
    // touched here.
    const QStringList friends = _relay.friendsOf(call.userId);
    // Starts as an array, so a user with no reminders gets an empty list and not null.
    Json out = Json::array();
    for (const ReminderRow &row : _relay.remindersFor(call.userId)) {
        if (friends.contains(row.sender))
            out.push_back(row.data);
    }
    return Reply::json(200, { { "reminders", std::move(out) } });
}

Reply RelayService::reminderDone(const Call &call)
{
    // Called for its check alone: no fields are listed and the result is dropped. The operations
    // that use requireNoBody refuse a body instead.
    relayBody(call.request, {});
    const QString id = call.params.value(0);
    if (!isUuid(id))
        refuse(400, "bad_id", u"The reminder's id is not an id"_s);
    // Only the recipient can mark a reminder done. The sender, or anyone else, gets the same
    // answer as for an id that does not exist.
    const std::optional<ReminderRow> row = _relay.reminder(id);
    if (!row || row->recipient != call.userId)
        refuse(404, "not_found", u"No such reminder for you."_s);
    _relay.markReminderDone(id);
    return Reply::json(200, { { "done", true } });
}

} // namespace df::standin

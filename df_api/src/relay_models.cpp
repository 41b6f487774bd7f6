/*
 * Reads relay JSON into views and plain records. A view shares ownership of the reply and points
 * at its own object inside it; its constructor checks the id and the types of chosen fields and
 * throws ReplyReadError, and its accessors read the JSON anew on each call, with defaults for
 * absent values. Records such as WatchParty and Device copy what they need. Snapshot::fromJson
 * puts a sync reply together: a bad profile, or a non-list under a key read by optionalList,
 * refuses the whole reply, while a single bad view, chat preference or nickname is left out and
 * counted in one log line.
 */
#include "df_api/relay_models.h"

#include "json_read.h"

#include <cmath>
#include <df_core/clock.h>
#include <df_core/log.h>
#include <df_core/text.h>
#include <limits>

namespace df::api {
namespace {

// A text someone wrote, as every view shows it: nothing in it turns the text around.
QString writtenText(const Json &json, const char *key)
{
    return withoutDirectionControls(optionalText(json, key).value_or(QString()));
}

// A message: no longer than a moment may be either, whatever the sender's program let through.
QString peerMessage(const QString &text)
{
    // The cut comes before the controls are removed, so the controls count toward both limits and
    // the result may be shorter than they allow.
    return withoutDirectionControls(cutToFit(text, kMomentCharacters, kMomentUnits));
}

const Json &emptyObject()
{
    // Lives until the program ends, so objectOrEmpty can return a reference to it when there is no
    // object under the key.
    static const Json empty = Json::object();
    return empty;
}

// The result refers into `json` itself or to the shared empty object, so it must not be kept
// longer than the reply it came from.
const Json &objectOrEmpty(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    return value && value->is_object() ? *value : emptyObject();
}

// A number read as a whole number (the fraction dropped); nothing when absent or out of range.
std::optional<int> wholeNumber(const Json &json, const char *key)
{
    const std::optional<double> number = optionalNumber(json, key);
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 3.9 becomes 3 and -3.9 becomes -3, while 3000000000 reads as nothing.
    if (!number || std::abs(*number) > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(std::trunc(*number));
}

bool presentAndNotNull(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    return value && !value->is_null();
}

// The text of an id that may come as a number; "" when it is neither.
QString idText(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        return {};
    if (value->is_string())
        return toQString(*value);
    // The number keeps its JSON spelling: 42 becomes "42", but 42.0 becomes "42.0".
    if (value->is_number())
        return QString::fromStdString(value->dump());
    return {};
}

// The object's own value under `key`, for views that point into it.
Json *ownMember(Json &json, const char *key)
{
    // Gives null for anything but an object, so callers need not test the type first. The pointer
    // is into the caller's JSON and can be written through.
    if (!json.is_object())
        return nullptr;
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

// Joins the parts into one sentence, such as: A moment's "id" is missing or not text.
[[noreturn]] void refuse(const char *what, const char *key, const char *problem)
{
    throw ReplyReadError(std::string(what) + "'s \"" + key + "\" " + problem);
}

void needText(const Json &json, const char *key, const char *what)
{
    const Json *value = member(json, key);
    if (!value || !value->is_string())
        refuse(what, key, "is missing or not text");
}

// Absent and null read as the accessor's default; anything else must be of its type.
bool absentOrNull(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    return !value || value->is_null();
}

void mayBeText(const Json &json, const char *key, const char *what)
{
    // The second lookup cannot be null, since absentOrNull has already ruled that out.
    if (!absentOrNull(json, key) && !member(json, key)->is_string())
        refuse(what, key, "is not text");
}

void mayBeNumber(const Json &json, const char *key, const char *what)
{
    if (absentOrNull(json, key))
        return;
    const Json *value = member(json, key);
    if (!value->is_number() || !std::isfinite(value->get<double>()))
        refuse(what, key, "is not a number");
}

// The list under `key`: nothing when absent or null; throws when it is something else.
Json *optionalList(Json &json, const char *key)
{
    Json *value = ownMember(json, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_array())
        throw ReplyReadError(std::string("The reply's \"") + key + "\" is not a list");
    return value;
}

// What a reading left out, told in one log line.
class LeftOut
{
public:
    // Only the first problem is kept in words; later ones just raise the count. With moments 2 and
    // 5 unreadable, the log line says 2 items and names moments[2].
    void note(const char *key, std::size_t index, const std::exception &problem)
    {
        if (_count++ == 0)
            _first = QStringLiteral("%1[%2]: %3")
                         .arg(QString::fromUtf8(key))
                         .arg(index)
                         .arg(QString::fromUtf8(problem.what()));
    }
    void log() const
    {
        // The first problem is put in last, so a percent sign in its text is not taken for a
        // placeholder. Nothing is logged when no item was left out.
        if (_count > 0)
            logLine(QStringLiteral("Left %1 unreadable item(s) out of a relay reply, first %2")
                        .arg(_count)
                        .arg(_first));
    }

private:
    int _count = 0;
    QString _first;
};

// An item whose constructor throws ReplyReadError is noted and skipped, so five items with one bad
// give four views, and positions no longer match the reply. A value that is not a list throws
// outside the try and reaches the caller.
template<typename View>
QList<View> viewsOf(const SharedJson &reply, const char *key, LeftOut &leftOut)
{
    QList<View> views;
    // Views keep the addresses of the array's elements, so the array must not grow or shrink once
    // they exist.
    if (Json *list = optionalList(*reply, key)) {
        views.reserve(qsizetype(list->size()));
        // The views point into the reply itself, which stays alive with them.
        for (std::size_t i = 0; i < list->size(); ++i) {
            try {
                views.append(View(within(reply, (*list)[i])));
            } catch (const ReplyReadError &problem) {
                leftOut.note(key, i, problem);
            }
        }
    }
    return views;
}

} // namespace

// Runs before the body of each derived constructor, which is why those can use _json without
// testing it.
JsonView::JsonView(SharedJson object)
    : _json(std::move(object))
{
    if (!_json || !_json->is_object())
        throw ReplyReadError("A reply item is not an object");
}

// Profile

Profile::Profile(SharedJson object)
    : JsonView(std::move(object))
{
    // Only the id is required. The other fields checked here may be absent or null, but one of the
    // wrong type refuses the person, so a broken profile does not pass for one with defaults.
    const char *what = "A person";
    needText(*_json, "id", what);
    for (const char *key : { "name", "email", "mood", "availability" })
        mayBeText(*_json, key, what);
    for (const char *key : { "birthdayMonth", "birthdayDay" })
        mayBeNumber(*_json, key, what);
    if (!absentOrNull(*_json, "avatar")) {
        if (!_json->at("avatar").is_object())
            refuse(what, "avatar", "is not an object");
        for (const char *key : { "character", "url" })
            mayBeText(_json->at("avatar"), key, "An avatar");
    }
}

QString Profile::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString Profile::name() const
{
    return writtenText(*_json, "name");
}

std::optional<QString> Profile::email() const
{
    return optionalText(*_json, "email");
}

const Json &Profile::avatar() const
{
    return objectOrEmpty(*_json, "avatar");
}

QString Profile::character() const
{
    return optionalText(avatar(), "character").value_or(QStringLiteral("fox"));
}

std::optional<QString> Profile::avatarUrl() const
{
    return optionalText(avatar(), "url");
}

QString Profile::moodKey() const
{
    return optionalText(*_json, "mood").value_or(QStringLiteral("default"));
}

QString Profile::status() const
{
    return optionalText(*_json, "availability").value_or(QStringLiteral("online"));
}

bool Profile::online() const
{
    return isTrue(*_json, "online");
}

// The value is not checked against the calendar: a month of 13 is returned as 13 and simply never
// matches a date.
std::optional<int> Profile::birthdayMonth() const
{
    return wholeNumber(*_json, "birthdayMonth");
}

std::optional<int> Profile::birthdayDay() const
{
    return wholeNumber(*_json, "birthdayDay");
}

bool Profile::privatePreview() const
{
    return isTrue(*_json, "privatePreview");
}

bool Profile::shareOnline() const
{
    return isTrue(*_json, "shareOnline");
}

bool Profile::paused() const
{
    return isTrue(*_json, "paused");
}

bool Profile::nameChosen() const
{
    return isTrue(*_json, "nameChosen");
}

// The relay's flag is enough by itself. Without it both month and day are needed, and a birthday
// on 29 February matches only in leap years.
bool Profile::isBirthdayToday(const Clock &clock) const
{
    if (isTrue(*_json, "birthdayToday"))
        return true;
    const std::optional<int> month = birthdayMonth();
    const std::optional<int> day = birthdayDay();
    if (!month || !day)
        return false;
    // The day is that of this computer's time zone: at 23:30 UTC on 4 May, a computer two hours
    // ahead already has 5 May.
    const QDate today = clock.now().toLocalTime().date();
    return *month == today.month() && *day == today.day();
}

// Builds the full set of fields from the current profile with the changes laid over it, so
// changing only "paused" still sends the present name and avatar. The merge is one level deep: a
// changed avatar replaces the old one whole. Changed keys that are not picked out below are not
// sent.
Json Profile::saveBody(const Json &changes) const
{
    // A copy, because _json points into the shared reply that other views read too.
    Json merged = *_json;
    if (changes.is_object()) {
        for (const auto &[key, value] : changes.items())
            merged[key] = value;
    }
    // A missing value becomes an explicit null, so "name" and "avatar" are present in the body
    // either way.
    const auto valueOf = [&merged](const char *key) {
        const Json *value = member(merged, key);
        return value ? *value : Json(nullptr);
    };

    Json body = Json::object();
    body["name"] = valueOf("name");
    body["avatar"] = valueOf("avatar");
    body["paused"] = isTrue(merged, "paused");
    body["privatePreview"] = isTrue(merged, "privatePreview");
    const Json *state = member(merged, "state");
    body["state"] = state && state->is_string() ? *state : Json("Awake");
    const Json *until = member(merged, "stateUntil");
    body["stateUntil"] = until && until->is_number() ? *until : Json(0);
    // Recipients that are not text are dropped one by one; a missing list goes out as an empty
    // one.
    Json recipients = Json::array();
    if (const Json *list = member(merged, "stateRecipients"); list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_string())
                recipients.push_back(item);
        }
    }
    body["stateRecipients"] = std::move(recipients);
    body["shareOnline"] = isTrue(merged, "shareOnline");
    body["nameChosen"] = isTrue(merged, "nameChosen");
    // Unlike the name and avatar, these are left out when absent or null.
    for (const char *key : { "availability", "mood" }) {
        if (presentAndNotNull(merged, key))
            body[key] = merged[key];
    }
    // The birthday travels whole or not at all: a month without a day sends neither, and setting
    // either to null in the changes leaves out both. The time zone goes along only with a complete
    // pair, as UTC when none is known.
    if (presentAndNotNull(merged, "birthdayMonth") && presentAndNotNull(merged, "birthdayDay")) {
        body["birthdayMonth"] = merged["birthdayMonth"];
        body["birthdayDay"] = merged["birthdayDay"];
        const Json *zone = member(merged, "birthdayTimeZone");
        body["birthdayTimeZone"] = zone && zone->is_string() ? *zone : Json("UTC");
    }
    return body;
}

// Moments and circles

Moment::Moment(SharedJson object)
    : JsonView(std::move(object))
{
    // The gesture is required even of a sealed moment; RelayClient::markLocked writes one in for
    // items it could not open. The text may be absent and then reads as empty.
    const char *what = "A moment";
    for (const char *key : { "id", "sender", "recipient", "gesture" })
        needText(*_json, key, what);
    for (const char *key : { "text", "surprise", "tone", "circleID" })
        mayBeText(*_json, key, what);
    mayBeNumber(*_json, "date", what);
}

QString Moment::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString Moment::sender() const
{
    return optionalText(*_json, "sender").value_or(QString());
}

QString Moment::recipient() const
{
    return optionalText(*_json, "recipient").value_or(QString());
}

QString Moment::gesture() const
{
    return optionalText(*_json, "gesture").value_or(QString());
}

// The limit is applied on reading, so the JSON behind the view still holds the full text.
QString Moment::text() const
{
    return peerMessage(optionalText(*_json, "text").value_or(QString()));
}

std::optional<QString> Moment::spark() const
{
    return optionalText(*_json, "surprise");
}

bool Moment::partnerTone() const
{
    return optionalText(*_json, "tone") == QLatin1String("partner");
}

double Moment::date() const
{
    return optionalNumber(*_json, "date").value_or(0.0);
}

// A missing date counts as 0 seconds, and one that yields no milliseconds counts as 0 too, so the
// caller gets a time in either case.
QDateTime Moment::at() const
{
    return localAt(millisFromSeconds(date()).value_or(0));
}

std::optional<QString> Moment::circleId() const
{
    return optionalText(*_json, "circleID");
}

// The flag that RelayClient::markLocked sets on a sealed item it marks instead of opening.
bool Moment::locked() const
{
    return isTrue(*_json, "locked");
}

CircleMoment::CircleMoment(SharedJson object)
    : JsonView(std::move(object))
{
    // Looser than Moment: only the id is required, and the sender and text are not checked at all.
    // Missing ones read as empty.
    const char *what = "A circle moment";
    needText(*_json, "id", what);
    mayBeText(*_json, "circle", what);
    mayBeNumber(*_json, "date", what);
}

QString CircleMoment::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString CircleMoment::circleId() const
{
    return optionalText(*_json, "circle").value_or(QString());
}

QString CircleMoment::sender() const
{
    return optionalText(*_json, "sender").value_or(QString());
}

QString CircleMoment::text() const
{
    return peerMessage(optionalText(*_json, "text").value_or(QString()));
}

double CircleMoment::date() const
{
    return optionalNumber(*_json, "date").value_or(0.0);
}

FriendCircle::FriendCircle(SharedJson object)
    : JsonView(std::move(object))
{
    const char *what = "A circle";
    needText(*_json, "id", what);
    needText(*_json, "name", what);
    const Json *list = member(*_json, "members");
    if (!list || !list->is_array())
        refuse(what, "members", "is missing or not a list");
    // One member that is not text refuses the whole circle, so a circle is not shown with part of
    // its members silently gone.
    for (const Json &item : *list) {
        if (!item.is_string())
            refuse(what, "members", "holds an item that is not text");
    }
}

QString FriendCircle::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString FriendCircle::name() const
{
    return writtenText(*_json, "name");
}

QStringList FriendCircle::members() const
{
    QStringList members;
    if (const Json *list = member(*_json, "members"); list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_string())
                members.append(toQString(item));
        }
    }
    return members;
}

bool FriendCircle::isOwner() const
{
    return isTrue(*_json, "isOwner");
}

namespace {

// Checks the sender ahead of its Profile, so the problem is told in terms of the request. The
// result shares ownership of the request's JSON.
SharedJson requestSender(const SharedJson &request)
{
    Json *sender = ownMember(*request, "sender");
    if (!sender || !sender->is_object())
        refuse("A friend request", "sender", "is missing or not an object");
    return within(request, *sender);
}

} // namespace

// The sender is read from _json because `object` has already been moved into the base. An
// unreadable sender refuses the whole request, before the checks in the body run.
FriendRequest::FriendRequest(SharedJson object)
    : JsonView(std::move(object))
    , _sender(requestSender(_json))
{
    needText(*_json, "id", "A friend request");
    needText(*_json, "direction", "A friend request");
}

QString FriendRequest::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString FriendRequest::direction() const
{
    return optionalText(*_json, "direction").value_or(QString());
}

PersonResult::PersonResult(SharedJson object)
    : JsonView(std::move(object))
{
    needText(*_json, "id", "A person found");
}

QString PersonResult::id() const
{
    return optionalText(*_json, "id").value_or(QString());
}

QString PersonResult::name() const
{
    return writtenText(*_json, "name");
}

QString PersonResult::handle() const
{
    return optionalText(*_json, "handle").value_or(QString());
}

// Without a status, the person found reads as "none".
QString PersonResult::status() const
{
    return optionalText(*_json, "status").value_or(QStringLiteral("none"));
}

const Json &PersonResult::avatar() const
{
    return objectOrEmpty(*_json, "avatar");
}

// Records

ChatPreference ChatPreference::fromJson(const Json &json)
{
    // A preference without its kind or target cannot be applied to a chat, so these two are
    // required, while the flags may be absent. Snapshot::fromJson catches the ReplyReadError and
    // leaves out just that entry.
    return { requiredText(json, "kind"),
             requiredText(json, "target"),
             isTrue(json, "partner"),
             isTrue(json, "pinned") };
}

// Nothing without both an id and a host. The ids are put in capitals, so "ab12" and "AB12" compare
// as equal later on.
std::optional<WatchParty> WatchParty::fromJson(const Json &json)
{
    const std::optional<QString> id = optionalText(json, "id");
    const std::optional<QString> host = optionalText(json, "host");
    if (!id || !host)
        return std::nullopt;
    WatchParty party { id->toUpper(),
                       host->toUpper(),
                       optionalText(json, "me").value_or(QStringLiteral("invited")),
                       {} };
    if (const Json *members = member(json, "members"); members && members->is_array()) {
        for (const Json &item : *members) {
            // A member without a text id is skipped, and the party is kept.
            if (const std::optional<QString> memberId = optionalText(item, "id"))
                party.members.append({ memberId->toUpper() });
        }
    }
    return party;
}

// Forgiving where other lists are strict: a value that is not an array gives no parties, and an
// unreadable party is dropped without a note in the log.
QList<WatchParty> WatchParty::listFrom(const Json &json)
{
    QList<WatchParty> parties;
    if (!json.is_array())
        return parties;
    for (const Json &item : json) {
        if (std::optional<WatchParty> party = fromJson(item))
            parties.append(std::move(*party));
    }
    return parties;
}

// Ids may come as text or as numbers. "Reminder" stands in only for an absent text, and the text
// obeys the same limits as a moment's.
FriendReminder FriendReminder::fromJson(const Json &json)
{
    const double at = optionalNumber(json, "at").value_or(0.0);
    return { idText(json, "id"),
             idText(json, "from"),
             peerMessage(optionalText(json, "text").value_or(QStringLiteral("Reminder"))),
             localAt(millisFromSeconds(at).value_or(0)) };
}

Device Device::fromJson(const Json &json)
{
    std::optional<QDateTime> lastSeen;
    if (const std::optional<QString> text = optionalText(json, "lastSeen")) {
        // A time that cannot be parsed leaves lastSeen unset, so callers do not meet an invalid
        // QDateTime.
        const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (parsed.isValid())
            lastSeen = parsed;
    }
    return { idText(json, "id"),
             optionalText(json, "name").value_or(QStringLiteral("Device")),
             optionalText(json, "platform").value_or(QString()),
             lastSeen,
             isTrue(json, "current") };
}

// A reply without a list gives an empty one, and entries that are not objects are skipped.
DeviceList DeviceList::fromJson(const Json &json)
{
    DeviceList list;
    if (const Json *devices = member(json, "devices"); devices && devices->is_array()) {
        for (const Json &item : *devices) {
            if (item.is_object())
                list.devices.append(Device::fromJson(item));
        }
    }
    return list;
}

// Throws ReplyReadError when there is no reply or no profile object. The snapshot keeps the reply
// itself, which its views point into and which sameReply compares.
Snapshot Snapshot::fromJson(const SharedJson &reply)
{
    if (!reply)
        throw ReplyReadError("There is no reply");
    Json *profile = ownMember(*reply, "profile");
    if (!profile || !profile->is_object())
        throw ReplyReadError("The reply's \"profile\" is missing or not an object");
    const Json *parties = member(*reply, "watchParties");

    LeftOut leftOut;
    // The values are matched by position, so their order has to follow the fields of Snapshot. A
    // braced list is evaluated from left to right, so the lists add to leftOut in the order
    // written here. The profile is read outside any try, so an unreadable one refuses the whole
    // reply.
    Snapshot snapshot { Profile(within(reply, *profile)),
                        WatchParty::listFrom(parties ? *parties : Json()),
                        viewsOf<Profile>(reply, "connections", leftOut),
                        viewsOf<Moment>(reply, "moments", leftOut),
                        viewsOf<FriendCircle>(reply, "circles", leftOut),
                        viewsOf<Profile>(reply, "groupPeople", leftOut),
                        viewsOf<CircleMoment>(reply, "groupMoments", leftOut),
                        viewsOf<FriendRequest>(reply, "requests", leftOut),
                        {},
                        {},
                        reply };

    // Unlike the views, these are copied out of the reply. Each entry has its own try, so a bad
    // one does not cost the others.
    if (const Json *preferences = optionalList(*reply, "chatPreferences")) {
        for (std::size_t i = 0; i < preferences->size(); ++i) {
            try {
                snapshot.chatPreferences.append(ChatPreference::fromJson((*preferences)[i]));
            } catch (const ReplyReadError &problem) {
                leftOut.note("chatPreferences", i, problem);
            }
        }
    }
    if (const Json *nicknames = member(*reply, "nicknames"); nicknames && !nicknames->is_null()) {
        if (!nicknames->is_object())
            throw ReplyReadError("The reply's \"nicknames\" is not an object");
        // Counts good and bad entries alike and serves only the log, which therefore names a
        // position and not the key.
        std::size_t i = 0;
        for (const auto &[key, value] : nicknames->items()) {
            if (value.is_string())
                snapshot.nicknames.insert(QString::fromStdString(key), toQString(value));
            else
                leftOut.note("nicknames", i, ReplyReadError("A nickname is not text"));
            ++i;
        }
    }
    leftOut.log();
    return snapshot;
}

// Comparing pointers first makes the common case cheap: after a 304, RelayClient hands out the
// same object again. Two separate replies are compared by content, and two missing ones count as
// the same.
bool Snapshot::sameReply(const Snapshot &other) const
{
    return reply == other.reply || (reply && other.reply && *reply == *other.reply);
}

// Matches without regard to case, and the first match wins. A friend without an entry gets one
// that is neither partner nor pinned, with the id spelled as the caller gave it.
ChatPreference Snapshot::preference(const QString &friendId) const
{
    const QString wanted = friendId.toUpper();
    for (const ChatPreference &preference : chatPreferences) {
        if (preference.kind == QLatin1String("friend") && preference.target.toUpper() == wanted)
            return preference;
    }
    return { QStringLiteral("friend"), friendId, false, false };
}

} // namespace df::api

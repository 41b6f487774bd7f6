#include "df_api/relay_models.h"

#include "json_read.h"

#include <cmath>
#include <df_core/clock.h>
#include <limits>

namespace df::api {
namespace {

const Json &emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

const Json &objectOrEmpty(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    return value && value->is_object() ? *value : emptyObject();
}

// A number read as a whole number (the fraction dropped); nothing when absent or out of range.
std::optional<int> wholeNumber(const Json &json, const char *key)
{
    const std::optional<double> number = optionalNumber(json, key);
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
    if (value->is_number())
        return QString::fromStdString(value->dump());
    return {};
}

// The object's own value under `key`, for views that point into it.
Json *ownMember(Json &json, const char *key)
{
    if (!json.is_object())
        return nullptr;
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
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

template<typename View> QList<View> viewsOf(const SharedJson &reply, const char *key)
{
    QList<View> views;
    if (Json *list = optionalList(*reply, key)) {
        // The views point into the reply itself, which stays alive with them.
        for (Json &item : *list) {
            if (!item.is_object())
                throw ReplyReadError(std::string("An item of \"") + key + "\" is not an object");
            views.append(View(within(reply, item)));
        }
    }
    return views;
}

} // namespace

JsonView::JsonView(SharedJson object)
    : _json(std::move(object))
{
    if (!_json || !_json->is_object())
        throw ReplyReadError("A reply item is not an object");
}

// Profile

QString Profile::id() const
{
    return requiredText(*_json, "id");
}

QString Profile::name() const
{
    return optionalText(*_json, "name").value_or(QString());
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

bool Profile::isBirthdayToday(const Clock &clock) const
{
    if (isTrue(*_json, "birthdayToday"))
        return true;
    const std::optional<int> month = birthdayMonth();
    const std::optional<int> day = birthdayDay();
    if (!month || !day)
        return false;
    const QDate today = clock.now().toLocalTime().date();
    return *month == today.month() && *day == today.day();
}

Json Profile::saveBody(const Json &changes) const
{
    Json merged = *_json;
    if (changes.is_object()) {
        for (const auto &[key, value] : changes.items())
            merged[key] = value;
    }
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
    for (const char *key : { "availability", "mood" }) {
        if (presentAndNotNull(merged, key))
            body[key] = merged[key];
    }
    if (presentAndNotNull(merged, "birthdayMonth") && presentAndNotNull(merged, "birthdayDay")) {
        body["birthdayMonth"] = merged["birthdayMonth"];
        body["birthdayDay"] = merged["birthdayDay"];
        const Json *zone = member(merged, "birthdayTimeZone");
        body["birthdayTimeZone"] = zone && zone->is_string() ? *zone : Json("UTC");
    }
    return body;
}

// Moments and circles

QString Moment::sender() const
{
    return requiredText(*_json, "sender");
}

QString Moment::recipient() const
{
    return requiredText(*_json, "recipient");
}

QString Moment::gesture() const
{
    return requiredText(*_json, "gesture");
}

double Moment::date() const
{
    return optionalNumber(*_json, "date").value_or(0.0);
}

QDateTime Moment::at() const
{
    return localAt(millisFromSeconds(date()).value_or(0));
}

std::optional<QString> Moment::circleId() const
{
    return optionalText(*_json, "circleID");
}

QString CircleMoment::id() const
{
    return requiredText(*_json, "id");
}

double CircleMoment::date() const
{
    return optionalNumber(*_json, "date").value_or(0.0);
}

QString FriendCircle::name() const
{
    return requiredText(*_json, "name");
}

QStringList FriendCircle::members() const
{
    QStringList members;
    const Json *list = member(*_json, "members");
    if (!list)
        return members;
    if (!list->is_array())
        throw ReplyReadError("A circle's \"members\" is not a list");
    for (const Json &item : *list) {
        if (!item.is_string())
            throw ReplyReadError("A circle member is not text");
        members.append(toQString(item));
    }
    return members;
}

bool FriendCircle::isOwner() const
{
    return isTrue(*_json, "isOwner");
}

QString FriendRequest::id() const
{
    return requiredText(*_json, "id");
}

QString FriendRequest::direction() const
{
    return requiredText(*_json, "direction");
}

Profile FriendRequest::sender() const
{
    Json *sender = ownMember(*_json, "sender");
    if (!sender || !sender->is_object())
        throw ReplyReadError("A friend request's \"sender\" is missing or not an object");
    return Profile(within(_json, *sender));
}

QString PersonResult::id() const
{
    return requiredText(*_json, "id");
}

const Json &PersonResult::avatar() const
{
    return objectOrEmpty(*_json, "avatar");
}

// Records

ChatPreference ChatPreference::fromJson(const Json &json)
{
    return { requiredText(json, "kind"),
             requiredText(json, "target"),
             isTrue(json, "partner"),
             isTrue(json, "pinned") };
}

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
            if (const std::optional<QString> memberId = optionalText(item, "id"))
                party.members.append({ memberId->toUpper() });
        }
    }
    return party;
}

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

FriendReminder FriendReminder::fromJson(const Json &json)
{
    const double at = optionalNumber(json, "at").value_or(0.0);
    return { idText(json, "id"),
             idText(json, "from"),
             optionalText(json, "text").value_or(QStringLiteral("Reminder")),
             localAt(millisFromSeconds(at).value_or(0)) };
}

Device Device::fromJson(const Json &json)
{
    std::optional<QDateTime> lastSeen;
    if (const std::optional<QString> text = optionalText(json, "lastSeen")) {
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

Snapshot Snapshot::fromJson(const SharedJson &reply)
{
    Json *profile = ownMember(*reply, "profile");
    if (!profile || !profile->is_object())
        throw ReplyReadError("The reply's \"profile\" is missing or not an object");
    const Json *parties = member(*reply, "watchParties");

    Snapshot snapshot { Profile(within(reply, *profile)),
                        WatchParty::listFrom(parties ? *parties : Json()),
                        viewsOf<Profile>(reply, "connections"),
                        viewsOf<Moment>(reply, "moments"),
                        viewsOf<FriendCircle>(reply, "circles"),
                        viewsOf<Profile>(reply, "groupPeople"),
                        viewsOf<CircleMoment>(reply, "groupMoments"),
                        viewsOf<FriendRequest>(reply, "requests"),
                        {},
                        {} };

    if (const Json *preferences = optionalList(*reply, "chatPreferences")) {
        for (const Json &item : *preferences)
            snapshot.chatPreferences.append(ChatPreference::fromJson(item));
    }
    if (const Json *nicknames = member(*reply, "nicknames"); nicknames && !nicknames->is_null()) {
        if (!nicknames->is_object())
            throw ReplyReadError("The reply's \"nicknames\" is not an object");
        for (const auto &[key, value] : nicknames->items()) {
            if (!value.is_string())
                throw ReplyReadError("A nickname is not text");
            snapshot.nicknames.insert(QString::fromStdString(key), toQString(value));
        }
    }
    return snapshot;
}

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

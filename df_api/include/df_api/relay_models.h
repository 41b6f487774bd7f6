#pragma once
// How the rest of the program reads the relay's replies.
//
// Views (Profile, Moment, CircleMoment, FriendCircle, FriendRequest, PersonResult) hold the very
// object received, shared with the reply it came in: keys a view does not know survive for whoever
// sends them back. Each view checks its object once, when it is made, and throws ReplyReadError
// there for an object it cannot read; after that no accessor throws, and a value of the wrong
// type reads as its default. Records (Snapshot, ChatPreference, WatchParty, WatchIce,
// FriendReminder, DeviceList, Device) are read into fields once, with defaults.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace df {
class Clock;
}

namespace df::api {

// A reply that breaks the shape the models read. Not a DfFailure: the call itself succeeded.
class ReplyReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A JSON value inside a reply, keeping the whole reply alive.
using SharedJson = std::shared_ptr<Json>;

// `item` (which lives inside `*owner`) shared with its owner.
inline SharedJson within(const SharedJson &owner, Json &item)
{
    return SharedJson(owner, &item);
}

class JsonView
{
public:
    // Throws ReplyReadError unless `object` holds a JSON object.
    explicit JsonView(SharedJson object);

    const Json &json() const { return *_json; }
    const SharedJson &shared() const { return _json; }

protected:
    SharedJson _json;
};

// A person: the user's own profile, a friend, a member of a circle.
class Profile : public JsonView
{
public:
    // Throws ReplyReadError unless "id" is text and "name", "email", "mood", "availability",
    // the avatar's "character" and "url" and the birthday's numbers are absent, null or of
    // their type.
    explicit Profile(SharedJson object);

    QString id() const;
    // "" when absent. This and every other text a person wrote comes without the characters that
    // force a direction (withoutDirectionControls), so no view shows it turned around.
    QString name() const;
    std::optional<QString> email() const;
    // The avatar object; an empty object when absent.
    const Json &avatar() const;
    QString character() const; // "fox" when absent
    std::optional<QString> avatarUrl() const;
    QString moodKey() const; // "default" when absent
    // "online", "afk" or "dnd"; "online" when absent.
    QString status() const;
    // The relay sees the person connected now; false when absent.
    bool online() const;
    std::optional<int> birthdayMonth() const;
    std::optional<int> birthdayDay() const;
    bool privatePreview() const;
    bool shareOnline() const;
    // The user paused moments: nothing arrives while paused.
    bool paused() const;
    bool nameChosen() const;
    // Whether the relay says so, or the birthday falls on today's local date by `clock`.
    bool isBirthdayToday(const Clock &clock) const;

    // The body of a profile save: this profile with `changes` written over it, in the keys the
    // relay takes. The profile itself is not changed.
    Json saveBody(const Json &changes) const;

    // The same object, key for key: views compare what they were given, not just the id.
    friend bool operator==(const Profile &a, const Profile &b) { return a.json() == b.json(); }
};

// A direct moment to or from the user.
class Moment : public JsonView
{
public:
    // Throws ReplyReadError unless "id", "sender", "recipient" and "gesture" are text, "date" is
    // absent, null or a number, and "text", "surprise", "tone" and "circleID" are absent, null or
    // text.
    explicit Moment(SharedJson object);

    QString id() const;
    QString sender() const;
    QString recipient() const;
    QString gesture() const;
    // "" when absent; cut to what a moment may hold (kMomentCharacters within kMomentUnits), as
    // a sender's program might not have.
    QString text() const;
    // The catalogue id of the spark it brings, if any.
    std::optional<QString> spark() const;
    // Sent in the partner tone.
    bool partnerTone() const;
    // Seconds since the epoch; 0 when absent.
    double date() const;
    // date() as a local date-time to the millisecond.
    QDateTime at() const;
    std::optional<QString> circleId() const;
    // Sealed for the user and not opened on this device: its text is not to be shown.
    bool locked() const;

    friend bool operator==(const Moment &a, const Moment &b) { return a.json() == b.json(); }
};

class CircleMoment : public JsonView
{
public:
    // Throws ReplyReadError unless "id" is text, "circle" absent, null or text and "date"
    // absent, null or a number.
    explicit CircleMoment(SharedJson object);

    QString id() const;
    QString circleId() const; // "" when absent
    QString sender() const; // "" when absent or not text
    QString text() const; // "" when absent or not text; cut as a direct moment's is
    double date() const; // 0 when absent
};

class FriendCircle : public JsonView
{
public:
    // Throws ReplyReadError unless "id" and "name" are text and "members" a list of text.
    explicit FriendCircle(SharedJson object);

    QString id() const;
    QString name() const;
    QStringList members() const;
    bool isOwner() const;

    friend bool operator==(const FriendCircle &a, const FriendCircle &b)
    {
        return a.json() == b.json();
    }
};

class FriendRequest : public JsonView
{
public:
    // Throws ReplyReadError unless "id" and "direction" are text and "sender" a readable profile.
    explicit FriendRequest(SharedJson object);

    QString id() const;
    // "incoming" or "outgoing".
    QString direction() const;
    // The other person, whichever side sent it.
    const Profile &sender() const { return _sender; }

    friend bool operator==(const FriendRequest &a, const FriendRequest &b)
    {
        return a.json() == b.json();
    }

private:
    Profile _sender;
};

// One person found by a people search.
class PersonResult : public JsonView
{
public:
    // Throws ReplyReadError unless "id" is text.
    explicit PersonResult(SharedJson object);

    QString id() const;
    QString name() const; // "" when absent
    QString handle() const; // without "@"; "" when absent
    // "friend", "requested" or another value; "none" when absent.
    QString status() const;
    const Json &avatar() const; // empty when absent
};

// The user's settings for one friend's chat.
struct ChatPreference
{
    QString kind; // "friend"
    QString target; // the friend's id
    bool partner = false;
    bool pinned = false;

    // Throws ReplyReadError unless "kind" and "target" are text.
    static ChatPreference fromJson(const Json &json);
    bool operator==(const ChatPreference &) const = default;
};

struct WatchMember
{
    QString id; // upper case
    bool operator==(const WatchMember &) const = default;
};

// A watch-together party the user belongs to or is invited to.
struct WatchParty
{
    QString id; // upper case
    QString host; // upper case
    QString me; // the user's own state; "invited" when not given
    QList<WatchMember> members;

    // Nothing unless `json` is an object whose "id" and "host" are text.
    static std::optional<WatchParty> fromJson(const Json &json);
    // Every party of a list, the unreadable ones dropped; empty for anything but a list.
    static QList<WatchParty> listFrom(const Json &json);
    bool operator==(const WatchParty &) const = default;
};

// Servers for a live call and the relay's clock.
struct WatchIce
{
    QList<Json> iceServers;
    QDateTime serverNow;
};

// A reminder a friend set for the user.
struct FriendReminder
{
    QString id;
    QString from;
    QString text; // "Reminder" when not given; cut as a moment's text is
    QDateTime at; // local time; the epoch when not given

    static FriendReminder fromJson(const Json &json);
};

// One signed-in device of the account.
struct Device
{
    QString id;
    QString name; // "Device" when not given
    QString platform;
    std::optional<QDateTime> lastSeen;
    bool current = false; // the device making the call

    static Device fromJson(const Json &json);
};

struct DeviceList
{
    QList<Device> devices;

    // Items of "devices" that are not objects are skipped.
    static DeviceList fromJson(const Json &json);
};

// The relay's picture of the user's world.
struct Snapshot
{
    Profile profile;
    QList<WatchParty> watchParties;
    QList<Profile> connections;
    QList<Moment> moments;
    QList<FriendCircle> circles;
    QList<Profile> groupPeople;
    QList<CircleMoment> groupMoments;
    QList<FriendRequest> requests;
    QMap<QString, QString> nicknames; // friend id to nickname
    QList<ChatPreference> chatPreferences;
    // The reply it was read from.
    SharedJson reply;

    // Reads a reply; the views share its objects. Throws ReplyReadError when "profile" is not a
    // readable profile, a list is neither a list nor absent nor null, or "nicknames" is neither
    // an object nor absent nor null. An item of a list (or a nickname) that cannot be read is
    // left out, and one log line tells what was left out of the reply.
    static Snapshot fromJson(const SharedJson &reply);

    // The same reply: nothing a view reads can differ.
    bool sameReply(const Snapshot &other) const;

    // The stored preference for a friend (ids compared upper-cased), else a fresh default one
    // that is not added to the snapshot.
    ChatPreference preference(const QString &friendId) const;
};

} // namespace df::api

#pragma once
// How the rest of the program reads the relay's replies.
//
// Views (Profile, Moment, CircleMoment, FriendCircle, FriendRequest, PersonResult) hold the very
// object received, shared with the reply it came in, and read its keys when asked: the encryption
// engine rewrites sealed items in place, and keys a view does not know survive for whoever reads
// them directly. Records (Snapshot, ChatPreference, WatchParty, WatchIce, FriendReminder,
// DeviceList, Device) are read into fields once, with defaults.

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
    using JsonView::JsonView;

    QString id() const; // required
    QString name() const; // "" when absent
    std::optional<QString> email() const;
    // The avatar object; an empty object when absent.
    const Json &avatar() const;
    QString character() const; // "fox" when absent
    std::optional<QString> avatarUrl() const;
    QString moodKey() const; // "default" when absent
    // "online", "afk" or "dnd"; "online" when absent.
    QString status() const;
    std::optional<int> birthdayMonth() const;
    std::optional<int> birthdayDay() const;
    bool privatePreview() const;
    bool shareOnline() const;
    // Whether the relay says so, or the birthday falls on today's local date by `clock`.
    bool isBirthdayToday(const Clock &clock) const;

    // The body of a profile save: this profile with `changes` written over it, in the keys the
    // relay takes. The profile itself is not changed.
    Json saveBody(const Json &changes) const;
};

// A direct moment to or from the user.
class Moment : public JsonView
{
public:
    using JsonView::JsonView;

    QString sender() const; // required
    QString recipient() const; // required
    QString gesture() const; // required
    // Seconds since the epoch; 0 when absent.
    double date() const;
    // date() as a local date-time to the millisecond.
    QDateTime at() const;
    std::optional<QString> circleId() const;
};

class CircleMoment : public JsonView
{
public:
    using JsonView::JsonView;

    QString id() const; // required
    double date() const; // 0 when absent
};

class FriendCircle : public JsonView
{
public:
    using JsonView::JsonView;

    QString name() const; // required
    // Every member id, each required to be text; empty when absent.
    QStringList members() const;
    bool isOwner() const;
};

class FriendRequest : public JsonView
{
public:
    using JsonView::JsonView;

    QString id() const; // required
    // "incoming" or "outgoing"; required.
    QString direction() const;
    // The other person, whichever side sent it; required.
    Profile sender() const;
};

// One person found by a people search.
class PersonResult : public JsonView
{
public:
    using JsonView::JsonView;

    QString id() const; // required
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
    QString text; // "Reminder" when not given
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

    // Reads a reply; the views share its objects. Throws ReplyReadError when "profile" is not an
    // object, an item of a view list is not an object, a chat preference lacks a text "kind" or
    // "target", or a nickname entry is not text to text.
    static Snapshot fromJson(const SharedJson &reply);

    // The stored preference for a friend (ids compared upper-cased), else a fresh default one
    // that is not added to the snapshot.
    ChatPreference preference(const QString &friendId) const;
};

} // namespace df::api

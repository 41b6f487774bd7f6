#pragma once
// The relay's part of the database: profiles, friendships and requests, blocks, nicknames and
// chat preferences, moments, circles, reminders, devices, watch parties, keys, device links and
// pictures. Every row that belongs to a user goes when the user goes (ON DELETE CASCADE). What
// the client shapes or seals (moments, reminders, backups, link payloads) is kept as the JSON
// given; the store never looks inside.

#include "store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <df_core/json_limits.h>
#include <optional>
#include <utility>
#include <vector>

namespace df::standin {

struct ProfileRow
{
    QString userId;
    Json data; // the keys the client saves
    QString handle; // lower-case
    QString inviteCode;
    std::optional<qint64> onlineAtMs; // the last call, until the user said it went offline
};

struct FriendRequestRow
{
    QString id;
    QString sender;
    QString recipient;
    bool partner = false; // the sender marks the recipient as partner once they are friends
};

struct ChatPreferenceRow
{
    QString target;
    bool partner = false;
    bool pinned = false;
};

// A direct moment (recipient set) or a circle moment (circle set), as it is shown.
struct MomentRow
{
    QString id;
    QString sender;
    QString recipient;
    QString circleId;
    Json data;
};

// Where a moment stands among the others, and what it weighs, without its data: enough to
// choose a snapshot's window and to tell whether anything in it changed.
struct MomentRef
{
    QString id;
    qint64 dateMs = 0;
    qint64 order = 0; // among moments of the same millisecond
    qint64 bytes = 0; // of its data as kept
    qint64 revision = 0; // grows when its data is replaced
};

struct CircleRow
{
    QString id;
    QString owner;
    QString name;
    QStringList members; // without the owner, in the order they joined
};

struct ReminderRow
{
    QString id;
    QString sender;
    QString recipient;
    Json data;
    bool done = false;
};

struct DeviceRow
{
    QString id;
    QString installId;
    QString name;
    QString platform;
    qint64 lastSeenMs = 0;
};

struct PartyMember
{
    QString userId;
    QString state; // "joined" or "invited"
};

struct PartyRow
{
    QString id;
    QString host;
    qint64 createdAtMs = 0;
    std::vector<PartyMember> members; // in the order they were invited, its starter first
};

struct KeyRecord
{
    QString kid;
    QString enc;
    QString sig;
};

struct KeyDirectoryEntry
{
    std::optional<KeyRecord> current;
    std::vector<KeyRecord> previous; // oldest first
};

struct LinkRow
{
    QString tempPub;
    std::optional<Json> payload; // once an existing device approved
};

struct Picture
{
    QByteArray bytes;
    QString sha;
};

class RelayStore
{
public:
    // Creates the relay's tables in `store`'s database.
    explicit RelayStore(Store &store);

    qint64 nowMs() const { return _store.nowMs(); }

    // Profiles.
    std::optional<ProfileRow> profile(const QString &userId);
    void insertProfile(const ProfileRow &row);
    void saveProfileData(const QString &userId, const Json &data);
    void setHandle(const QString &userId, const QString &handle);
    std::optional<QString> userWithHandle(const QString &handle);
    std::optional<QString> userWithInviteCode(const QString &code);
    // Profiles whose handle begins with `prefix`, by handle.
    std::vector<ProfileRow> handlesStartingWith(const QString &prefix, int limit);
    void noteOnline(const QString &userId);
    void noteOffline(const QString &userId);

    // Friends, requests and blocks. Friendships are kept in both directions.
    bool areFriends(const QString &a, const QString &b);
    // In the order the friendships began.
    QStringList friendsOf(const QString &userId);
    // Also drops the requests between the two.
    void befriend(const QString &a, const QString &b);
    // Also drops what each kept about the other (nickname, chat preference).
    void unfriend(const QString &a, const QString &b);
    std::optional<FriendRequestRow> friendRequest(const QString &id);
    std::optional<FriendRequestRow> pendingRequest(const QString &sender, const QString &recipient);
    void insertRequest(const FriendRequestRow &row);
    void deleteRequest(const QString &id);
    // Sent and received, oldest first.
    std::vector<FriendRequestRow> requestsOf(const QString &userId);
    bool blockedEitherWay(const QString &a, const QString &b);
    // Ends the friendship, the requests and shared circle seats of the two, and records the block.
    void block(const QString &blocker, const QString &blocked, const QString &reason);
    // An empty nickname removes it.
    void setNickname(const QString &owner, const QString &friendId, const QString &nickname);
    std::vector<std::pair<QString, QString>> nicknames(const QString &owner);
    void setChatPreference(const QString &owner, const ChatPreferenceRow &row);
    std::vector<ChatPreferenceRow> chatPreferences(const QString &owner);

    // Moments, direct and in circles. Ids are unique over both kinds.
    std::optional<MomentRow> moment(const QString &id);
    void insertMoment(const MomentRow &row, qint64 dateMs);
    void replaceMomentData(const QString &id, const Json &data);
    // The newest `limit` moments between two people, or in a circle: newest first as references,
    // oldest first with their data.
    std::vector<MomentRef> directMomentRefs(const QString &one, const QString &other, int limit);
    std::vector<MomentRef> circleMomentRefs(const QString &circleId, int limit);
    std::vector<MomentRow> directMoments(const QString &one, const QString &other, int limit);
    std::vector<MomentRow> circleMoments(const QString &circleId, int limit);

    // Circles.
    std::optional<CircleRow> circle(const QString &id);
    // Circles the user owns or is a member of, oldest first.
    std::vector<CircleRow> circlesOf(const QString &userId);
    // How many there are, without reading them.
    int circleCountOf(const QString &userId);
    // Creates the circle or replaces its name and members; members who stay keep their place.
    void saveCircle(const CircleRow &row);
    // Makes a member the owner.
    void handOverCircle(const QString &id, const QString &newOwner);
    void deleteCircle(const QString &id);
    void leaveCircle(const QString &id, const QString &userId);

    // Reminders set for friends.
    std::optional<ReminderRow> reminder(const QString &id);
    void insertReminder(const ReminderRow &row);
    // Not yet done, oldest first.
    std::vector<ReminderRow> remindersFor(const QString &recipient);
    // How many of the reminders `sender` set are not yet done.
    int pendingRemindersFrom(const QString &sender);
    void markReminderDone(const QString &id);

    // Devices: a user and an install, with the sessions seen from it. Removing one keeps a note,
    // so that the install's sessions from before the removal are refused, and gives the
    // sessions that were the device's alone, for the caller to end.
    DeviceRow noteDevice(const QString &userId,
                         const QString &installId,
                         const QString &sessionId,
                         const QString &name,
                         const QString &platform,
                         const QString &newId);
    std::vector<DeviceRow> devices(const QString &userId);
    std::optional<DeviceRow> device(const QString &userId, const QString &deviceId);
    QStringList removeDevice(const QString &userId, const DeviceRow &device);
    std::optional<qint64> installRemovedAtMs(const QString &userId, const QString &installId);

    // Watch parties.
    std::optional<PartyRow> party(const QString &id);
    // Parties the user is in or invited to, oldest first.
    std::vector<PartyRow> partiesOf(const QString &userId);
    void insertParty(const PartyRow &row);
    // Parties the user hosts, and parties the user is invited to and has not answered.
    int partiesHostedBy(const QString &userId);
    int invitationsWaitingFor(const QString &userId);
    // Adds the member or changes its state.
    void setPartyMember(const QString &partyId, const PartyMember &member);
    void dropPartyMember(const QString &partyId, const QString &userId);
    void setPartyHost(const QString &partyId, const QString &userId);
    void deleteParty(const QString &id);

    // The key directory, backups and device links.
    KeyDirectoryEntry keys(const QString &userId);
    // The record becomes current; the one before joins the previous keys.
    void publishKey(const QString &userId, const KeyRecord &record);
    std::optional<Json> keyBackup(const QString &userId);
    void saveKeyBackup(const QString &userId, const Json &backup);
    // A new request under the lookup replaces an older one.
    void putLink(const QString &userId,
                 const QString &lookup,
                 const QString &tempPub,
                 qint64 expiresAtMs);
    // The request while it has not expired.
    std::optional<LinkRow> link(const QString &userId, const QString &lookup);
    void approveLink(const QString &userId, const QString &lookup, const Json &payload);
    void dropLink(const QString &userId, const QString &lookup);

    // Uploaded pictures, by name.
    std::optional<Picture> picture(const QString &userId, const QString &name);
    void putPicture(const QString &userId, const QString &name, const Picture &picture);
    // The user's pictures become this one alone, in one step.
    void startPictureSet(const QString &userId, const QString &name, const Picture &picture);
    void deletePicture(const QString &userId, const QString &name);
    void deletePictures(const QString &userId);
    // Name and version of each of the user's pictures.
    std::vector<std::pair<QString, QString>> pictureVersions(const QString &userId);

    // JSON as the store keeps it. Everything stored was parsed or built here, so it is valid.
    static QString jsonText(const Json &value);
    static Json readJson(const QVariant &value);

private:
    // The first column of each row the query gives.
    static QStringList column(QSqlQuery &query);
    // The first two columns of each row the query gives, as text.
    static std::vector<std::pair<QString, QString>> columnPairs(QSqlQuery &query);
    // A null QString binds as SQL NULL; these columns hold text, possibly empty.
    static QString textOrEmpty(const QString &text);

    Store &_store;
};

} // namespace df::standin

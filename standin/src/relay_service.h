#pragma once
// The relay under "/functions/v1/relay/v2/": profiles, friends, moments, circles, reminders,
// devices, watch parties, the key directory, device links and pictures. Every call carries an
// access token of the auth service; a device is the user together with the install id the client
// sends. Friendship is checked before anything reaches another person, circle membership before
// anything reaches a circle, and the host before a party ends. Refusals are {"error", "reason"}.

#include "http.h"
#include "relay_store.h"
#include "settings.h"
#include "store.h"

#include <QStringList>
#include <df_core/random_source.h>
#include <functional>
#include <optional>
#include <vector>

namespace df::standin {

class RelayService final : public Service
{
public:
    static constexpr QStringView kPrefix = u"/functions/v1/relay/";
    static constexpr qint64 kMaxPictureBytes = 1024 * 1024;

    // A user's part in a party ends: they left it, or it ended (then `userId` is none, for
    // everyone in it).
    using PartyLeft = std::function<void(const QString &partyId, std::optional<QString> userId)>;

    RelayService(Store &store, const Settings &settings, RandomSource &random);
    void addRoutes(Router &router) override;
    // Whoever carries a party's room beyond the relay hears when someone's part in it ends.
    void onPartyLeft(PartyLeft handler) { _partyLeft = std::move(handler); }

private:
    // One authorised call: who makes it, from which install, and the path's captured segments.
    struct Call
    {
        const Request &request;
        QString userId;
        QString installId; // empty when the client did not send one
        QStringList params;
    };
    using Handler = Reply (RelayService::*)(const Call &);
    struct Route
    {
        QByteArray method;
        QStringList pattern; // "{}" captures one segment
        Handler handler;
        bool needsProfile = true;
    };

    struct Caller
    {
        QString userId;
        QString installId;
    };

    Reply dispatch(const Request &request);
    Reply serve(const Request &request);
    Caller authorise(const Request &request);

    // Profiles and the snapshot (relay_profile.cpp; the sync in relay_window.cpp).
    Reply registerProfile(const Call &call);
    Reply sync(const Call &call);
    Reply offline(const Call &call);
    Reply saveProfile(const Call &call);
    Reply handle(const Call &call);
    Reply setHandle(const Call &call);
    Reply findPeople(const Call &call);
    Reply deleteAccount(const Call &call);
    // The snapshot with its two moment lists left empty, and the window of moments that fills
    // them, together within the sync's budget.
    struct MomentWindow
    {
        std::vector<std::pair<QString, std::vector<MomentRef>>> direct; // by friend
        std::vector<std::pair<QString, std::vector<MomentRef>>> circles; // by circle id
        // Ids and revisions of every moment in the window.
        QByteArray fingerprint() const;
    };
    Json snapshotFrame(const QString &userId, MomentWindow &window);
    Json snapshot(const QString &userId);
    Reply snapshotReply(const QString &userId);
    Json ownProfile(const ProfileRow &row);
    Json profileFor(const ProfileRow &row, const QString &viewer);
    Json profileOf(const QString &userId, const QString &viewer);
    Json checkedProfileBody(const Json &body, const Json &stored);
    QString freeHandle(const QString &name);
    QString newInviteCode();
    ProfileRow requireProfile(const QString &userId);

    // The budget of a snapshot and its moments (relay_window.cpp). fitFrame cuts the lists of a
    // snapshot without moments to the frame's part of the budget and gives the bytes it takes;
    // the window fills the rest.
    static qint64 fitFrame(Json &frame);
    MomentWindow momentWindow(const QString &userId,
                              const QStringList &friends,
                              const std::vector<CircleRow> &circles,
                              qint64 frameBytes);
    void fillMoments(Json &snapshot, const QString &userId, const MomentWindow &window);

    // Friends (relay_friends.cpp).
    Reply connectCode(const Call &call);
    Reply connectFriend(const Call &call);
    Reply answerRequest(const Call &call);
    Reply disconnect(const Call &call);
    Reply block(const Call &call);
    Reply setNickname(const Call &call);
    Reply setChatPreference(const Call &call);
    Reply askFriend(const Call &call, const QString &targetId, bool partner);
    void requireFriend(const QString &userId, const QString &otherId);

    // Moments, circles and reminders (relay_moments.cpp).
    Reply sendMoment(const Call &call);
    Reply sendSealedMoment(const Call &call);
    Reply sendCircleMoment(const Call &call);
    Reply sendSealedCircleMoment(const Call &call);
    Reply sealHistory(const Call &call);
    Reply saveCircle(const Call &call);
    Reply removeCircle(const Call &call);
    Reply reminders(const Call &call);
    Reply remindFriend(const Call &call);
    Reply remindFriendSealed(const Call &call);
    Reply reminderDone(const Call &call);
    Reply storeMoment(const Call &call, MomentRow row);
    Reply storeReminder(const Call &call, ReminderRow row);
    CircleRow requireMemberOf(const QString &circleId, const QString &userId);

    // Devices (relay_devices.cpp).
    Reply devices(const Call &call);
    Reply removeDevice(const Call &call);
    Reply deviceLink(const Call &call);
    Json deviceList(const Call &call);

    // Watch parties (relay_watch.cpp).
    Reply startParty(const Call &call);
    Reply inviteToParty(const Call &call);
    Reply answerParty(const Call &call);
    Reply endParty(const Call &call);
    Reply watchIce(const Call &call);
    PartyRow requireParty(const Call &call);
    QStringList checkedInvitees(const Json &body, const QString &inviter);
    // Refuses (409) when one of them has as many invitations waiting as a person may.
    void requireRoomForInvitations(const QStringList &invitees);
    Json partiesOf(const QString &userId);

    // Keys (relay_keys.cpp).
    Reply keys(const Call &call);
    Reply publishKeys(const Call &call);
    Reply keyBackup(const Call &call);
    Reply saveKeyBackup(const Call &call);

    // Pictures (relay_avatars.cpp).
    Reply avatarIndex(const Call &call);
    Reply fetchAvatar(const Call &call);
    Reply putAvatar(const Call &call);
    Reply deleteAvatar(const Call &call);
    static Reply pictureTooLarge();

    // The people whose profiles the user sees: friends first, then the people of the user's
    // circles, each once, the user not among them.
    QStringList visiblePeople(const QString &userId);

    Store &_store;
    RelayStore _relay;
    const Settings &_settings;
    RandomSource &_random;
    std::vector<Route> _routes;
    PartyLeft _partyLeft;
};

} // namespace df::standin

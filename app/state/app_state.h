#pragma once
// The central state: the signed-in user's world as the relay last described it, the sync loop
// that keeps it fresh and brings every moment in, the queue of spark shows, the moments that came
// while the app was closed, and every social and account operation the views call. Views listen
// to changed() and read; they never reach the relay themselves.

#include "state/account_operations.h"
#include "state/phase.h"
#include "state/snapshot_merge.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <df_api/account_auth.h>
#include <df_api/relay_client.h>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <df_core/clock.h>
#include <df_core/random_source.h>
#include <df_core/turns.h>
#include <df_core/waits.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

// Which variant this build is (DF_TABLET in the build): a tablet has no global shortcuts, no
// watch bridge, no updates and no Google sign-in, and lays out for touch.
inline constexpr bool kTabletBuild = DF_TABLET;

struct CallRules;
template<typename T> struct Called;

class AppState final : public AccountOperations
{
    Q_OBJECT
public:
    // Makes the relay client of one sign-in from the account's token getter.
    using RelayFactory = std::function<std::shared_ptr<api::RelayClient>(api::TokenGetter)>;

    static constexpr Millis kSyncPause { 1000 };
    static constexpr Millis kLongestBackOff { 30000 };
    static constexpr Millis kReplayGap { 7000 };
    static constexpr Millis kOfflineLimit { 2000 };
    // The longest a sign-out waits for beforeSignOut.
    static constexpr Millis kEndingLimit { 5000 };

    // `auth`, `clock` and `random` must outlive the state. Nothing runs until start().
    AppState(api::AccountAuth &auth,
             Catalogue catalogue,
             RelayFactory relayFactory,
             Clock &clock = Clock::system(),
             RandomSource &random = RandomSource::system(),
             QObject *parent = nullptr);
    // Stops the sync loop and ends every wait.
    ~AppState() override;

    // Policies that main sets once; an empty one is skipped. Whoever sets one clears it before
    // it goes.
    // Asked before a received or replayed spark is queued and before a preview.
    std::function<bool()> sparksAllowed;
    // The user's last-moment mark in seconds since the epoch, 0 when none is stored.
    std::function<double(const QString &)> lastMomentOf;
    std::function<void(const QString &, double)> setLastMoment;
    // The Google sign-in step: the new session, or nothing when the user did not finish.
    std::function<QCoro::Task<std::optional<api::AccountSession>>()> googleSignIn;
    // Awaited at the start of a sign-out, at most kEndingLimit, while the session and the relay
    // client still hold: what must end with the sign-in and tell the relay so (an open watch
    // room) does it here, as the relay refuses a token that is gone.
    std::function<QCoro::Task<>()> beforeSignOut;
    // Whether the views lay out for a tablet: the build's variant, which tests may play.
    bool tablet() const { return _tablet; }
    void setTablet(bool tablet) { _tablet = tablet; }

    // What views read.
    Phase phase() const { return _phase; }
    const std::optional<api::Snapshot> &snapshot() const { return _snapshot; }
    // A new mark for every snapshot stored, also for an unchanged reply; none without a
    // snapshot. Counts the relay's views for those that need each one (changed() skips the same).
    std::optional<quint64> snapshotMark() const
    {
        return _snapshot ? std::optional<quint64>(_snapshotMark) : std::nullopt;
    }
    // The relay client of the current sign-in; none while signed out.
    const std::shared_ptr<api::RelayClient> &relay() const { return _relay; }
    const std::optional<QString> &selectedId() const { return _selectedId; }
    const std::optional<QString> &selectedCircleId() const { return _selectedCircleId; }
    QString error() const override { return _error; }
    QString notice() const { return _notice; }
    bool busy() const override { return _busy; }
    const QList<SparkShow> &shows() const { return _shows; }
    // The show playing now: the head of the queue.
    std::optional<SparkShow> showing() const;
    const MissedMoments &missed() const { return _memory.missed; }
    QList<api::Moment> missedFrom(const QString &senderId) const;
    const QSet<QString> &seenIds() const { return _memory.seenIds; }
    // The latest moment between the user and this person that counts as new: arrived or sent
    // while the app ran, or replayed. None until one does.
    std::optional<FreshMoment> freshWith(const QString &personId) const;
    bool syncing() const { return _syncing; }
    bool nameSkipped() const { return _nameSkipped; }
    const std::optional<QString> &handle() const { return _handle; }
    const Catalogue &catalogue() const { return _catalogue; }
    api::AccountAuth &auth() const { return _auth; }

    // Lifecycle.
    // Restores the stored sign-in and, when there is one, enters the ready phase.
    QCoro::Task<> start();
    // Ends the current wait, so the next sync cycle (or replayed moment) comes at once.
    void wake();
    QCoro::Task<> signOut();
    // Stops the sync loop and tells the relay, waiting for it at most kOfflineLimit.
    QCoro::Task<> goOffline();
    // The spark player's done callback: the next show plays.
    void finishShow();
    // Replays one sender's missed moments, kReplayGap apart.
    QCoro::Task<> playMissed(QString senderId);

    // Moments.
    QCoro::Task<bool> send(api::Profile recipient,
                           Gesture gesture,
                           std::optional<Spark> spark = std::nullopt,
                           QString text = {});
    QCoro::Task<bool> sendToCircle(api::FriendCircle circle, Gesture gesture, QString text);
    // The assistant's sends: not guarded; failures go to the caller.
    QCoro::Task<> sendPlain(QString personId, QString text);
    // Plays a spark here only, as `sender` would see it.
    void preview(Spark spark, api::Profile sender, QString text);

    // Friends, requests and chat preferences.
    QCoro::Task<> addFriend(QString typed);
    QCoro::Task<bool> answerRequest(api::FriendRequest request, api::RequestDecision decision);
    QCoro::Task<bool> block(api::Profile person, std::optional<QString> reason = std::nullopt);
    QCoro::Task<bool> unfriend(api::Profile person);
    QCoro::Task<bool> setNickname(api::Profile person, QString nickname);
    QCoro::Task<> togglePin(api::Profile person);
    QCoro::Task<> setPartner(api::Profile person, bool partner);
    // `changes`: the profile keys to write over the user's own profile.
    QCoro::Task<bool> saveProfile(Json changes);

    // Circles.
    // A new circle when `id` is none; opens the circle's chat.
    QCoro::Task<bool> saveCircle(std::optional<QString> id, QStringList memberIds, QString name);
    QCoro::Task<> leaveCircle(api::FriendCircle circle);

    // Selection.
    void select(QString friendId);
    void selectCircle(QString circleId);
    std::optional<api::Profile> selected() const;
    std::optional<api::FriendCircle> selectedCircle() const;

    // Reminders for friends.
    QCoro::Task<QList<api::FriendReminder>> friendReminders();
    // Nothing on success, else the problem's message.
    QCoro::Task<std::optional<QString>>
    remindFriend(api::Profile person, QDateTime due, QString reminderText, QString waveText);
    QCoro::Task<> reminderDone(QString reminderId);

    // Devices, people and the handle.
    QCoro::Task<std::optional<api::DeviceList>> devices();
    QCoro::Task<OperationOutcome> removeDevice(QString deviceId);
    QCoro::Task<QList<api::PersonResult>> findPeople(QString query);
    // Nothing on success, else the problem's message.
    QCoro::Task<std::optional<QString>> setHandle(QString handle);
    QCoro::Task<> loadHandle();

    // Reads.
    // Pinned friends first, then by display name, case ignored.
    QList<api::Profile> friends() const;
    QString displayName(const api::Profile &person) const;
    // The direct moments between the friend and the user, oldest first.
    QList<api::Moment> conversation(const api::Profile &person) const;
    QList<api::CircleMoment> circleConversation(const api::FriendCircle &circle) const;
    std::optional<api::Profile> personById(const QString &id) const;
    QList<api::FriendRequest> outgoingRequests() const;
    QList<api::FriendRequest> incomingRequests() const;
    bool isPartner(const api::Profile &person) const;
    QList<Gesture> gesturesFor(const api::Profile &person) const;
    QList<Gesture> circleGestures() const;

    // Ids: an upper-case version-4 UUID for moments and circles, a lower-case one for reminders.
    QString newId();
    QString newLowerId();

    // Account operations. Those that sign in do nothing while another operation is busy.
    bool googleAvailable() const override;
    void clearError() override;
    void showError(const QString &message) override;
    QCoro::Task<bool> signIn(QString email, QString password) override;
    QCoro::Task<SignUpOutcome> signUp(QString email, QString password) override;
    QCoro::Task<bool> verify(QString email, QString code) override;
    QCoro::Task<bool> sendLoginCode(QString email) override;
    QCoro::Task<bool> verifyLoginCode(QString email, QString code) override;
    QCoro::Task<bool> signInWithGoogle() override;
    QCoro::Task<bool> changePassword(QString password);
    QCoro::Task<bool> deleteAccount();
    void skipNamePrompt();
    bool needsName() const;

Q_SIGNALS:
    // Events, for listeners connected with a context object of their own.
    // After entering the ready phase.
    void onSignedIn();
    // At the end of a sign-out.
    void onSignedOut();
    // After a successful send: the recipient, the gesture and the typed text, trimmed.
    void onSent(const api::Profile &recipient, const Gesture &gesture, const QString &text);
    // For each moment to the user that arrived just now or is replayed.
    void onArrival(const api::Moment &moment, const api::Profile &sender);
    // After every snapshot stored, changed or not (before changed(), when that follows).
    void snapshotStored();
    // The relay deleted the account of `userId`; the sign-out follows.
    void onAccountDeleted(const QString &userId);

private:
    // What one relay or account call answers: with the relay of the sign-in it started in (none
    // while signed out).
    template<typename T>
    using Work = std::function<QCoro::Task<T>(std::shared_ptr<api::RelayClient>)>;

    void notify();
    // Makes `moment` the fresh one of its conversation; the caller notifies.
    void markFresh(const api::Moment &moment);
    // Appends to the show queue with the show's id; the caller notifies.
    void queueShow(SparkShow show);
    // The one step every operation goes through (relay_call.h).
    template<typename T> QCoro::Task<Called<T>> call(CallRules rules, Work<T> work);
    // Whether anything a view reads changed.
    bool applySnapshot(api::Snapshot snapshot, bool live);
    double nowSeconds() const;

    // True when the ready phase was entered.
    QCoro::Task<bool> _enter();
    QCoro::Task<> _loop(Turns::Turn turn, std::shared_ptr<api::RelayClient> relay);
    QCoro::Task<> setPreference(api::Profile person, bool partner, bool pinned);
    // Stops the relay client of the sign-in that ended, so its calls still out end now, and
    // lets go of it.
    void dropRelay();
    // Clears the selection when it is this friend.
    void unselect(const QString &friendId);

    api::AccountAuth &_auth;
    const Catalogue _catalogue;
    const RelayFactory _relayFactory;
    Clock &_clock;
    RandomSource &_random;
    SharedSleep _sleep;

    Phase _phase = Phase::starting;
    std::optional<api::Snapshot> _snapshot;
    quint64 _snapshotMark = 0;
    // Snapshots a call (a save) stored: a sync sent before one may answer with an older world.
    quint64 _snapshotsFromCalls = 0;
    std::shared_ptr<api::RelayClient> _relay;
    std::optional<QString> _selectedId;
    std::optional<QString> _selectedCircleId;
    QString _error;
    QString _notice;
    bool _busy = false;
    QList<SparkShow> _shows;
    quint64 _lastShowId = 0;
    MergeMemory _memory;
    // Upper-cased id of the other side of a conversation to its fresh moment.
    QHash<QString, FreshMoment> _fresh;
    quint64 _lastFreshMark = 0;
    bool _syncing = false;
    bool _nameSkipped = false;
    bool _tablet = kTabletBuild;
    std::optional<QString> _handle;
    // Move on at every sign-in and sign-out: a reply that comes back after one (or after the
    // state is gone) belongs to nobody and is dropped.
    Turns _turns;
};

} // namespace df

#pragma once
// Watching together ("the Vezor"): the one entry point of the app. The centre holds at most one
// open room, starts, joins, declines, invites to and leaves parties through the relay, derives
// the pending invitations from the parties the relay reports, and closes a room whose party the
// relay stopped listing. It holds one busy flag and one error text for the whole feature and
// notifies changed() only when something the watch views read of it has changed (a new snapshot
// that lists the same parties is not such a change); the views read it and the open room.

#include "watch/room/last_seen.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <df_api/relay_client.h>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <df_core/shared_result.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df {

class AppState;
class BrowserBridge;
class WatchRoom;

class WatchCenter : public QObject
{
    Q_OBJECT
public:
    // A room whose party is missing from this many new snapshots in a row, once it has been open
    // longer than kMissingGrace, is closed: the party ended, or the user left it elsewhere.
    static constexpr int kMissesToClose = 2;
    static constexpr Millis kMissingGrace { 20000 };
    // A room opened while the last one is still being left waits for that at most this long.
    static constexpr Millis kLeavingBound { 10000 };

    // Shows or hides the floating call window.
    using FloatWindow = std::function<QCoro::Task<>(bool)>;
    // A new room for a party, the own id and the relay client of the sign-in.
    using RoomFactory = std::function<std::unique_ptr<WatchRoom>(
        const api::WatchParty &, const QString &, std::shared_ptr<api::RelayClient>)>;
    // Brings the application window forward.
    using OpenApp = std::function<QCoro::Task<>()>;

    // `bridge` and `floatWindow` are none on tablets. `bridge`, `state` and `clock` must outlive
    // the centre. The centre sets the state's beforeSignOut to leave its room.
    WatchCenter(BrowserBridge *bridge,
                FloatWindow floatWindow,
                RoomFactory roomFactory,
                OpenApp openApp,
                AppState &state,
                Clock &clock = Clock::system(),
                QObject *parent = nullptr);
    // Leaves an open room without waiting.
    ~WatchCenter() override;

    BrowserBridge *bridge() const { return _bridge; }
    // The open room, or none.
    WatchRoom *room() const { return _room.get(); }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // A word about a room that opened all the same (the camera asked for did not open); no
    // failure. The next action or clearError() takes it away, as it does the error.
    const std::optional<QString> &notice() const { return _notice; }
    // From the start of floating until the ordinary window is back.
    bool floating() const { return _floating; }
    // The call can float in its small window (desktop).
    bool canFloat() const { return bool(_floatWindow); }
    // The clock the centre and its views keep time by.
    Clock &clock() const { return _clock; }
    // The parties of the newest snapshot, or of the newest reply to a party action.
    const QList<api::WatchParty> &parties() const { return _parties; }
    // The invitations to show now; the first is the one the relay listed last.
    QList<api::WatchParty> invites() const;
    // Parties the relay still counts the user in whose room is not open here (the program ended
    // inside it): joining them again leads back in. A room just left here is not among them.
    QList<api::WatchParty> rejoinable() const;
    // Of `friends`, those an invitation into the open room would add: neither present nor in the
    // party's newest record. Empty without a room.
    QList<api::Profile> invitable(const QList<api::Profile> &friends) const;
    // Seats the open room has left, counting everyone present or in its newest record; 0 without
    // a room.
    int freeSeats() const;
    static constexpr int kSeats = 5;
    // Whether the user hosts that room's party, as the relay last listed it.
    bool isHost(const WatchRoom &room) const;

    // Invites the friend into the open room, or opens a new party with them, camera off. With a
    // room open only invitable() friends are invited, and nobody when they outnumber the seats.
    QCoro::Task<> start(api::Profile friendProfile);
    QCoro::Task<> startWith(QList<api::Profile> friends, bool camera = false);
    // Leaves an open room first.
    QCoro::Task<> accept(api::WatchParty party, bool camera = false);
    // Hides the invitation for the rest of the run; the relay's answer is not waited on for that.
    QCoro::Task<> decline(api::WatchParty party);
    QCoro::Task<> invite(api::Profile friendProfile);
    // With `forEveryone` the party ends for everyone. Completes once the rooms left before have
    // left too (leavingDone).
    QCoro::Task<> leave(bool forEveryone = false);
    QCoro::Task<> setFloating(bool on);
    void clearError();
    // Stops listening to the state (its sign-out no longer waits for the centre) and to the
    // centre, and leaves an open room without waiting.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    using Action = std::function<QCoro::Task<>()>;

    // What views read of the centre: changed() fires when it differs.
    struct Seen
    {
        const WatchRoom *room = nullptr;
        bool busy = false;
        std::optional<QString> error;
        std::optional<QString> notice;
        bool floating = false;
        QSet<QString> declined;
        QList<api::WatchParty> parties;
        std::optional<QString> me;
        bool operator==(const Seen &) const = default;
    };

    Seen seen() const;
    // Announces a change when what views read differs from what they read last.
    void notify();
    // The user's own id as the relay wrote it; none without a snapshot.
    std::optional<QString> me() const;
    // Frames one relay action: busy while it runs, its failure as the error text.
    QCoro::Task<> run(Action action);
    QCoro::Task<> startParty(std::shared_ptr<api::RelayClient> relay,
                             QString me,
                             QStringList friendIds,
                             bool camera);
    QCoro::Task<> joinParty(std::shared_ptr<api::RelayClient> relay,
                            QString me,
                            api::WatchParty party,
                            bool camera);
    QCoro::Task<>
    inviteToParty(std::shared_ptr<api::RelayClient> relay, QString partyId, QString friendId);
    QCoro::Task<>
    open(api::WatchParty party, std::shared_ptr<api::RelayClient> relay, QString me, bool camera);
    void stateChanged();
    QCoro::Task<> closeRoom();
    // The user signs out: the room must not outlive the sign-in.
    QCoro::Task<> leaveAtSignOut();
    // Ends floating and empties the slot; the room that was in it, or none.
    QCoro::Task<std::shared_ptr<WatchRoom>> dropRoom();
    // Leaves a room out of the slot; the next room waits for it (leavingDone).
    QCoro::Task<> leaveDropped(std::shared_ptr<WatchRoom> room, bool forEveryone);
    // Completes once every room being left has left, or after kLeavingBound: the last room's
    // call lets go of the microphone, the camera and the echo canceller's hold on the sound
    // output only as it closes, and the next call cannot have them before.
    QCoro::Task<> leavingDone();

    BrowserBridge *const _bridge;
    const FloatWindow _floatWindow;
    const RoomFactory _roomFactory;
    const OpenApp _openApp;
    AppState &_state;
    Clock &_clock;

    // Shared with the steps that still await it (entering, leaving), so it outlives the slot.
    std::shared_ptr<WatchRoom> _room;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<QString> _notice;
    bool _floating = false;
    bool _floatWanted = false; // where the window is headed
    // Parties the user said no to here: declined, or whose room they just left.
    QSet<QString> _declined;
    // For such a party whose answer the relay took: the snapshot mark at that moment.
    QHash<QString, quint64> _declineTaken;
    QList<api::WatchParty> _parties;
    // The mark of the snapshot handled last; none when that was no snapshot.
    std::optional<quint64> _lastMark;
    int _missing = 0;
    Millis _openedAt;
    LastSeen<Seen> _seen;
    QList<QMetaObject::Connection> _subscriptions;
    // One per room being left, settled when its leave ends.
    std::vector<std::shared_ptr<SharedResult<>>> _leaving;
};

} // namespace df

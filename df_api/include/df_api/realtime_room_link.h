#pragma once
// A room's connection to the realtime service: one client and one private channel per room, on
// which the room's messages travel as broadcasts under the event "m" and each person's seat is
// a presence entry keyed by the user id. The client keeps the channel's token fresh; the link joins
// again when the service closes the channel of a party that still lists the person, and turns the
// channel's subscription reports into the seats and sentences the room shows.

#include <QMap>
#include <QString>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/realtime_client.h>
#include <df_core/clock.h>
#include <df_core/json_limits.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df::api {

class RealtimeRoomLink
{
public:
    static constexpr Millis kOpenLimit { 20'000 };
    // A link the service closed that is not back in the room by then tells the room so.
    static constexpr Millis kBackLimit { 20'000 };
    static inline const QString kCouldNotOpen
        = QStringLiteral("Could not open the Vezor. Check your connection and try again.");
    static inline const QString kTookTooLong
        = QStringLiteral("The Vezor took too long to open. Please try again.");
    static inline const QString kDropped
        = QStringLiteral("The Vezor connection dropped. Trying again\u2026");
    static inline const QString kNoSeat
        = QStringLiteral("Your seat in the Vezor could not be taken. Trying again\u2026");
    static inline const QString kOut
        = QStringLiteral("You are out of the Vezor room. Trying to get back in\u2026");
    static inline const QString kGone = QStringLiteral("You are no longer in this Vezor room.");

    using MessageHandler = std::function<void(const Json &message)>;
    using PresenceHandler = std::function<void(const QMap<QString, qint64> &seats)>;
    // A sentence for what went wrong, or an empty one once the link is whole again.
    using ErrorHandler = std::function<void(const QString &sentence)>;
    // Whether the party still lists the person: asked before joining again after the service
    // closed the channel, which it also does when the party ended or the person left it.
    using MembershipCheck = std::function<QCoro::Task<bool>()>;

    // The clock must outlive the link.
    RealtimeRoomLink(BackendConfig config,
                     TokenGetter token,
                     Clock &clock,
                     RealtimeIntervals intervals = {});
    ~RealtimeRoomLink();
    RealtimeRoomLink(const RealtimeRoomLink &) = delete;
    RealtimeRoomLink &operator=(const RealtimeRoomLink &) = delete;

    // Connects, joins `topic` privately (broadcasts unacknowledged and not echoed, presence
    // keyed by the payload's "id"), tracks `presence` and completes once subscribed. Once open,
    // the entry is tracked again after every new subscription, after a track that failed (kNoSeat
    // meanwhile) and whenever the presence heard lacks it. Throws
    // DfFailure: the token getter's own failure, kCouldNotOpen when the join is refused,
    // unanswered or closed before the first subscription (or the link was closed meanwhile),
    // kTookTooLong after kOpenLimit. A failed open leaves its client for close() to end. Opened
    // once.
    // Once open, a channel the service closes (its token ran out or was refused, the party ended,
    // the person left) makes the room hear kDropped. Then, unless `stillIn` (when given) says the
    // party lists the person no more, the channel is joined again with a fresh token from the
    // getter and the entry tracked again; the room hears an empty sentence once seated, and kOut
    // with no seats (the person alone) when not back within kBackLimit, while the tries go on.
    // A party that lists the person no more is not joined again: no seats, and kGone.
    QCoro::Task<> open(Json presence,
                       MessageHandler onMessage,
                       PresenceHandler onPresence,
                       ErrorHandler onError,
                       QString topic,
                       MembershipCheck stillIn = {});
    // Broadcasts `message` under "m"; nothing when not open. Never waits, never fails. A service
    // that does not answer the heartbeat sent behind it within the client's heartbeatAnswer
    // counts as a dropped socket: the room hears kDropped.
    void send(const Json &message);
    // Untracks, removes the channel and disconnects: every step runs, whatever the one before
    // did, so the client always ends disconnected. Never fails.
    QCoro::Task<> close();

    // Presence payloads folded into seats, each id to when it joined: the time the service
    // stamps on an entry ("phx_joined", which no member can set), or where it stamps none the
    // member's own "since". Entries whose "id" is not a string or without a usable time are
    // left out; per id the earliest, as a whole number.
    static QMap<QString, qint64> seats(const std::vector<Json> &payloads);

    // The client while open (tests watch its socket), else null.
    RealtimeClient *client() const { return _client.get(); }

private:
    struct Opening;
    void onStatus(ChannelStatus status);
    QCoro::Task<> trackAndFinish(std::shared_ptr<Opening> opening);
    // Joins the closed channel again, unless the party lists the person no more.
    QCoro::Task<> comeBack();
    void subscribe();
    // Whether the channel's presence holds the entry this link tracks.
    bool seated() const;
    void tellError(const QString &sentence);

    BackendConfig _config;
    TokenGetter _token;
    Clock &_clock;
    RealtimeIntervals _intervals;
    std::unique_ptr<RealtimeClient> _client;
    RealtimeChannel *_channel = nullptr;
    std::unique_ptr<Timer> _openLimit;
    // Runs from the service's close until the entry is tracked again.
    std::unique_ptr<Timer> _backLimit;
    // Tracks again after a failed track, waiting the channel's rejoin steps.
    std::unique_ptr<Timer> _retrack;
    int _failedTracks = 0;
    bool _tracking = false;
    // The room was told of a fault (the last sentence told) and not yet that it passed.
    bool _faulted = false;
    QString _told;
    // Told kOut, with no seats, and not back since.
    bool _out = false;
    std::shared_ptr<Opening> _opening;
    Json _presence;
    PresenceHandler _onPresence;
    ErrorHandler _onError;
    MembershipCheck _stillIn;
    // The party lists the person no more: the link stays out.
    bool _gone = false;
    bool _opened = false;
    bool _closed = false;
    // Work that waits checks this afterwards: once it has expired, the link is gone.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

} // namespace df::api

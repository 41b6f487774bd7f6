#pragma once
// The room's sync engine, one in each peer: it sends and receives the room's messages, orders
// competing changes, lets the longest-present peer re-announce the state, and steers the attached
// player after the shared state. No server holds the state; every peer runs this same engine.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <df_watch/away_acts.h>
#include <df_watch/room_player.h>
#include <df_watch/room_records.h>
#include <df_watch/server_clock.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <span>

namespace df::watch {

class WatchSync : public QObject
{
    Q_OBJECT
public:
    // How far a player may stray before it is sought, while the room plays and while it waits.
    static constexpr Millis kInAppPlayingTolerance { 800 };
    static constexpr Millis kInAppPausedTolerance { 250 };
    static constexpr Millis kBrowserPlayingTolerance { 2500 };
    static constexpr Millis kBrowserPausedTolerance { 1500 };
    // A paused in-app film is placed this close whenever the shared state changes.
    static constexpr Millis kNudge { 50 };
    // The browser's player is sought at most this often by the periodic check.
    static constexpr Millis kBrowserSeekGap { 8000 };
    static constexpr Millis kAnnounceEvery { 10000 };
    static constexpr Millis kCountdownLead { 4000 };
    // A record numbered further above everything seen than a long evening of honest changes
    // could go is a peer using up the numbers, so that nobody could number above it: refused.
    static constexpr qint64 kSeqLeap = qint64(1) << 20;
    // The leader's numbering is taken however far above what one has seen, up to here: wherever
    // a leader puts the room, half the numbers are still left for everyone to number above it.
    static constexpr qint64 kTakeOverLimit = qint64(1) << 51;
    // A member's hello is answered at most this often, however often they come and go: one that
    // comes sooner is answered by the first tick after the gap.
    static constexpr Millis kHelloAnswerGap { 1000 };
    // Leader's records held back until another member's word comes, at most one of each kind.
    static constexpr int kHeldBackMost = 2;

    using Send = std::function<void(const Json &)>;

    WatchSync(ServerClock &clock, QString me, Send send, QObject *parent = nullptr);

    // Says hello once the channel is open; the leader answers with what the room watches.
    void start();
    // Says goodbye.
    void leave();
    // After this nothing is sent, emitted or received.
    QCoro::Task<> close();
    bool isClosed() const { return _closed; }

    // Once a second: the leader re-announces, the player is brought back in step.
    QCoro::Task<> tick();
    QCoro::Task<> receive(Json message);
    // Who says hello in `message`: a room just entered, never one whose link only came back.
    static std::optional<QString> greeter(const Json &message);
    // Everyone in the room, the own id included: id to since (server ms).
    void setPresent(const QMap<QString, qint64> &present);
    // Whether the room's link is out. The person's acts made meanwhile (or just before it was
    // found out) are carried out for everyone once it is back, unless a newer record won
    // meanwhile; one kept out long is told with ActNotShared.
    void setLinkOut(bool out);

    bool isLeader() const;
    // The longest-present member's id; empty while nobody is known present.
    QString leader() const;
    Millis countdownLeft() const;
    const std::optional<Playback> &playback() const { return _playback; }
    const std::optional<WatchMedia> &media() const { return _media; }
    const QMap<QString, qint64> &present() const { return _present; }
    RoomPlayer *player() const { return _player; }
    qint64 seq() const { return _seq; }

    QCoro::Task<> attach(RoomPlayer *player);
    // Stops steering the attached player; it keeps whatever it was doing.
    void release();

    // From where the room stands; a film that has run out starts over from its beginning.
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> seek(Millis position);
    // Starts the film for everyone at the same server moment, a few seconds from now.
    QCoro::Task<> countdown(Millis position);
    WatchMedia choose(MediaKind kind,
                      const QString &title,
                      std::optional<Millis> length = std::nullopt,
                      std::optional<QString> url = std::nullopt);

    void react(const QString &emoji);
    void signal(const QString &to, const Json &payload);
    // `ask`: the others answer with their own switches, which this side may have missed.
    void shareAv(bool cam, bool mic, bool screen, bool ask = false);

Q_SIGNALS:
    // Delivered after the step that raised it, in order.
    void happened(const df::watch::WatchEvent &event);

private:
    // The room's messages, each one row of the table in the source: its wire name and handler.
    enum class MessageType { hello, state, media, react, av, rtc, bye, seen };
    struct Message;
    static std::span<const Message> messages();
    static const char *wireName(MessageType type);

    QCoro::Task<> onHello(QString from, Json message);
    QCoro::Task<> onState(QString from, Json message);
    QCoro::Task<> onMedia(QString from, Json message);
    QCoro::Task<> onReact(QString from, Json message);
    QCoro::Task<> onAv(QString from, Json message);
    QCoro::Task<> onRtc(QString from, Json message);
    QCoro::Task<> onBye(QString from, Json message);
    QCoro::Task<> onSeen(QString from, Json message);

    void broadcast(MessageType type, Json body = Json::object());
    void emitEvent(WatchEvent event);
    qint64 next();
    void see(qint64 seq);
    // Counts a peer's record as seen; true when it outranks the one held. `from` is the sender
    // the realtime service names.
    // `message` is kept when its record waits for another member's word.
    template<typename Record>
    bool outranks(const QString &from,
                  const std::optional<Record> &record,
                  const std::optional<Record> &held,
                  const Json &message)
    {
        if (!record)
            return false;
        switch (believable(from, record->seq, record->by)) {
        case Belief::refused:
            return false;
        case Belief::awaitsWord:
            holdBack(message);
            return false;
        case Belief::taken:
            break;
        }
        see(record->seq);
        _settled = true;
        return record->isNewerThan(held);
    }
    enum class Belief { taken, refused, awaitsWord };
    Belief believable(const QString &from, qint64 seq, const QString &by) const;
    bool vouchedFor(qint64 seq) const;
    void holdBack(const Json &message);
    void announce();
    // Answers a hello: the leader announces, another member says how far it numbers.
    void answerHello();
    void answerOwedHellos();
    Millis currentPosition() const;
    // Where the film ends for the room: the chosen film's length, or the attached copy's when
    // that is shorter; none while neither is known.
    std::optional<Millis> filmEnd() const;
    QCoro::Task<>
    change(bool playing, Millis position, Millis lead = Millis(0), std::optional<OwnAct> act = {});
    // Shares `record` again, numbered above everything seen, as the room's state.
    QCoro::Task<> carryOut(Playback record);
    // Brings the attached player to the shared state; `force` after a change of that state.
    QCoro::Task<> apply(bool force);

    ServerClock &_clock;
    QString _me;
    AwayActs _away;
    Send _send;
    std::optional<Playback> _playback;
    std::optional<WatchMedia> _media;
    QPointer<RoomPlayer> _player;
    QMap<QString, qint64> _present;
    qint64 _seq = 0;
    qint64 _lastAnnounce = 0;
    qint64 _lastSeek = 0;
    QMap<QString, qint64> _helloAnswered; // member to when their hello was last answered
    QSet<QString> _helloOwed; // members whose hello came within the gap, still to be answered
    QMap<QString, qint64> _saidSeen; // member to the numbering they said they hold
    std::vector<Json> _heldBack; // the leader's records waiting for another member's word
    bool _settled = false; // has taken the room's numbering from another member or led it
    bool _applying = false;
    bool _closed = false;
};

} // namespace df::watch

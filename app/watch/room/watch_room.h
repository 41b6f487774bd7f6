#pragma once
// One open Vezor room: it enters in a fixed order, keeps who is present and what each shares,
// decides which player follows the shared state, carries out the user's choices of what to watch,
// turns actions in the browser into room changes, lowers the browser film while friends talk,
// shows reactions for a moment and leaves in a fixed order. It owns everything it runs on. Views
// read it through RoomReads: changed() only when something they read has changed, ticked() for
// the position and countdown that move every second. A room is entered once and left once.

#include "watch/room/last_seen.h"
#include "watch/room/room_browser.h"
#include "watch/room/room_call.h"
#include "watch/room/room_link.h"
#include "watch/room/room_reads.h"
#include "watch/room/room_relay.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <df_watch/room_player.h>
#include <df_watch/room_records.h>
#include <df_watch/server_clock.h>
#include <df_watch/watch_sync.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class WatchRoom : public RoomReads
{
    Q_OBJECT
public:
    static constexpr Millis kTick { 1000 };
    // How long after the playing film enters a new second the views hear of it.
    static constexpr Millis kSecondHandLate { 5 };
    static constexpr Millis kDuckCheck { 400 };
    static constexpr Millis kReactionStay { 2600 };
    static constexpr int kMaxReactions = 30;
    // Friends louder than this lower the browser film, for this long after they fall silent.
    static constexpr double kLoud = 0.04;
    static constexpr Millis kDuckHold { 1200 };
    static constexpr double kDuckedLevel = 0.35;
    // A seek in the browser closer than this to the room's position is the browser's own noise.
    static constexpr Millis kBrowserSeekSlack { 2000 };
    // Arrivals, and requests for the own switches, are answered together this long after the
    // first: however many come meanwhile, one announcement of the switches goes out, and only
    // those still present are met.
    static constexpr Millis kArrivalsGap { 250 };

    struct Parts
    {
        std::unique_ptr<RoomBrowser> browser; // none on tablets
        std::unique_ptr<RoomCall> call;
        std::unique_ptr<RoomLink> link;
        QString me;
        api::WatchParty party;
        std::unique_ptr<watch::RoomPlayer> video; // the in-app player
        std::unique_ptr<RoomRelay> relay;
        Clock *clock = nullptr; // the system clock when none
        // The in-app player's picture; none where the player has no picture (tests).
        std::function<QWidget *()> filmView;
    };

    explicit WatchRoom(Parts parts, QObject *parent = nullptr);
    ~WatchRoom() override;

    // What views read (RoomReads). The engine, the call and the players beneath stay inside;
    // RoomInsides opens them to tests and the test programs.
    watch::RoomStatus status() const override { return _status; }
    const std::optional<QString> &error() const override { return _error; }
    const api::WatchParty &party() const override { return _party; }
    const QString &me() const override { return _me; }
    const QList<FloatingReaction> &reactions() const override { return _reactions; }
    bool needsCopy() const override { return _needsCopy; }
    bool lengthMismatch() const override { return _lengthMismatch; }
    bool ducked() const override { return _ducked; }
    const std::optional<watch::WatchMedia> &media() const override { return _sync->media(); }
    const std::optional<watch::Playback> &playback() const override { return _sync->playback(); }
    bool playing() const override;
    Millis position() const override;
    std::optional<Millis> duration() const override;
    Millis countdownLeft() const override { return _sync->countdownLeft(); }
    QStringList people() const override;
    std::optional<QString> sharer() const override;
    Av avOf(const QString &id) const override;
    PlayerNow playerNow() const override;
    bool hasBrowser() const override { return bool(_browser); }
    bool browserConnected() const override { return _browser && _browser->connected(); }
    QWidget *filmView() const override { return _filmView ? _filmView() : nullptr; }
    std::optional<CallView> cameraOf(const QString &id) const override;
    std::optional<CallView> screenOf(const QString &id) const override;
    watch::CallLink linkTo(const QString &id) const override;
    bool soundMissing(const QString &id) const override;

    // The browser's film through the extension; none on tablets.
    const RoomBrowser *browser() const { return _browser.get(); }
    // What the call can share now, for the share picker.
    QCoro::Task<QList<ScreenChoice>> screens() { return _call->screens(); }

    QCoro::Task<> enter(bool camera);
    QCoro::Task<> leave(bool forEveryone = false);

    QCoro::Task<std::optional<QString>> chooseFile(QString path, QString title);
    QCoro::Task<std::optional<QString>> pickMyCopy(QString path);
    QCoro::Task<std::optional<QString>> chooseLink(QString text);
    QCoro::Task<std::optional<QString>> chooseStream();
    void chooseCountdown(const QString &title);

    QCoro::Task<> countdown(Millis position);
    QCoro::Task<> togglePlay();
    QCoro::Task<> seek(Millis position);
    QCoro::Task<> skip(Millis offset);
    void react(const QString &emoji);

    QCoro::Task<> setMic(bool on);
    QCoro::Task<> setCam(bool on);
    QCoro::Task<std::optional<QString>> shareScreen(QString sourceId);
    QCoro::Task<> stopSharing();
    QCoro::Task<> openInBrowser();
    // Tries the call's link to a friend again, after it failed.
    void redial(const QString &id);
    // The relay's newest record of the room's party: whoever it listed before and lists no
    // more has left, and the room no longer hears them (their seat, their messages) unless they
    // are listed again.
    void partyListed(const api::WatchParty &newest);

    // The title a link's film gets: its last path segment without the file extension.
    static QString linkTitle(const QString &link);

private:
    friend class RoomInsides;

    // The browser's player while the room watches a stream and a browser exists, else the
    // in-app one.
    watch::RoomPlayer &player() const;
    // The player while it follows the room; none for a friend's file before a copy is picked, and
    // for a countdown, which plays nothing.
    const watch::RoomPlayer *following() const;

    // What views read, the moving position and countdown aside: changed() fires when it differs.
    struct Seen
    {
        watch::RoomStatus status = watch::RoomStatus::joining;
        std::optional<QString> error;
        QMap<QString, qint64> present;
        QMap<QString, Av> av;
        Av own;
        QList<FloatingReaction> reactions;
        bool needsCopy = false;
        bool lengthMismatch = false;
        std::optional<QString> loaded;
        const watch::RoomPlayer *attached = nullptr;
        const watch::RoomPlayer *player = nullptr;
        PlayerNow playerNow;
        bool browserConnected = false;
        std::optional<Millis> duration;
        bool ducked = false;
        std::optional<watch::WatchMedia> media;
        std::optional<watch::Playback> playback;
        bool operator==(const Seen &) const = default;
    };

    bool isLeft() const { return _status == watch::RoomStatus::left; }
    Seen seen() const;
    // Announces a change when what views read differs from what they read last.
    void notify();
    // While the film plays, wakes the views as it enters its next whole second.
    void windSecondHand();
    // The call is a store of its own that announces only its changes.
    void callChanged();
    void listen();
    // Whether the room may join its channel again: not left, and its party still lists the user.
    static QCoro::Task<bool> stillIn(QPointer<WatchRoom> self);
    void onPresence(const QMap<QString, qint64> &present);
    // A member's seat went: for good after a goodbye or leaving the party, else perhaps for a
    // moment, when the call keeps what it can and the room keeps what they share.
    void unseat(const QString &id, bool forGood);
    // Starts the wait after which arrivals and requests for the switches are answered.
    void answerSoon();
    void answerArrivals();
    void callAgain();
    // Whether sound is due from the others with their microphone on: not while the link is out.
    void soundDue(bool known);
    void onEvent(const watch::WatchEvent &event);
    void onReaction(const QString &from, const QString &emoji);
    void onMediaChosen(const watch::WatchMedia &media);
    void onBrowserAction(TabAction action, Millis position);
    void shareAv();
    void playerChanged();
    QCoro::Task<> loadLink(QString url);
    QCoro::Task<> attach(watch::RoomPlayer *player);
    QCoro::Task<> tick();
    // Waits for `step`, then notifies (after announcing the own switches).
    QCoro::Task<> thenNotify(QCoro::Task<> step);
    QCoro::Task<> thenShareAv(QCoro::Task<> step);
    QCoro::Task<> duck();
    QCoro::Task<> shutdown();
    // Loads the user's own film into the in-app player, lets `share` tell the room, and attaches
    // it; the player's error or `failure` when it cannot play.
    QCoro::Task<std::optional<QString>>
    playOwn(QString source, QString failure, std::function<void()> share);
    // Loads `source` into the in-app player with nothing attached; true when it can play.
    QCoro::Task<bool> loadVideo(QString source);

    std::unique_ptr<RoomBrowser> _browser;
    std::unique_ptr<RoomCall> _call;
    std::unique_ptr<RoomLink> _link;
    QString _me;
    api::WatchParty _party;
    std::unique_ptr<watch::RoomPlayer> _video;
    std::unique_ptr<RoomRelay> _relay;
    std::function<QWidget *()> _filmView;
    Clock &_time;
    watch::ServerClock _clock;
    std::unique_ptr<watch::WatchSync> _sync;

    watch::RoomStatus _status = watch::RoomStatus::joining;
    std::optional<QString> _error;
    // The error line is the link's, which clears it once whole again.
    bool _linkFault = false;
    // Seats as the link last gave them, before those who left are taken out.
    QMap<QString, qint64> _heard;
    // Upper-case ids of the party's newest record, and of those who left it.
    QSet<QString> _listed;
    QSet<QString> _departed;
    QMap<QString, qint64> _present;
    // What each member shares, as they last said; kept while their seat is gone for a moment.
    QMap<QString, Av> _av;
    // Seats that came since the last answer, and whether someone asked for the switches.
    QSet<QString> _arrived;
    bool _switchesAsked = false;
    std::unique_ptr<Timer> _answer;
    QList<FloatingReaction> _reactions;
    int _nextReactionId = 0;
    bool _needsCopy = false;
    bool _lengthMismatch = false;
    std::optional<QString> _loaded;
    QPointer<watch::RoomPlayer> _attached;
    bool _ducked = false;
    std::optional<Millis> _lastLoud;

    LastSeen<Seen> _seen;

    QList<QMetaObject::Connection> _subscriptions;
    std::unique_ptr<Timer> _ticker;
    std::unique_ptr<Timer> _secondHand;
    std::unique_ptr<Timer> _duckTimer;
    std::map<int, std::unique_ptr<Timer>> _reactionTimers;
};

} // namespace df

#pragma once
// The room's live call as a full mesh: one peer connection per other person, each with one audio
// and one video transceiver in both directions, over the platform's WebRTC stack. Of each pair,
// the person whose id sorts first offers and, after a failed connection, retries after 2, 4 and
// 6 s; a fourth failure in a row gives that peer up. Both sides count, so both say when the link
// failed; a connection the stack cannot even make counts too. An offer that starts a new run of
// tries (the first, or Try again) says so, and the other side counts afresh with it. Only those
// the room has met get a connection: the others' offers wait for them to show, and their other
// signals are dropped. What the call knows of a peer is one record, made when met and erased
// whole when forgotten, so a friend who comes back starts afresh. A connection that is not up
// within kConnectBound (never connected, or lost and not back) counts as failed: ICE that never
// hears from the other side stays "connecting" for good and would never reach a retry otherwise.
// Every signalling step for one peer runs after the one before it, and only once the call has
// started. Switching the microphone, the camera or a shared screen swaps tracks on the senders
// and never renegotiates.

#include "watch/room/room_call.h"

#include <QPointer>
#include <QSet>
#include <deque>
#include <df_core/clock.h>
#include <df_core/shared_result.h>
#include <map>
#include <memory>

namespace df {

class WebRtcCall final : public RoomCall
{
    Q_OBJECT
public:
    static constexpr Millis kRetryStep { 2000 }; // the n-th retry waits n steps
    static constexpr int kMaxRetries = 3;
    // Far beyond what a call needs to connect, even through a relay.
    static constexpr Millis kConnectBound { 30000 };
    // Encoder limits per connection, for a shared screen and for the camera.
    static constexpr qint64 kScreenBitrate = 2'500'000;
    static constexpr double kScreenFramerate = 20;
    static constexpr qint64 kCameraBitrate = 600'000;
    static constexpr double kCameraFramerate = 24;
    static constexpr int kThumbnailWidth = 320;
    static constexpr int kThumbnailHeight = 180;
    // What one peer's signalling may leave with the call. A real candidate line is well under
    // 1 KB, a real description a few KB, and a connection gathers a few dozen candidates; an
    // honest peer never has more than a handful of steps waiting.
    static constexpr qsizetype kMaxLine = 1024;
    static constexpr qsizetype kMaxDescription = 64 * 1024;
    static constexpr qsizetype kMaxLines = 128;
    static constexpr std::size_t kMaxSteps = 64;
    // An offer can arrive before its sender shows in the room: it waits for them, up to
    // kConnectBound, for at most this many senders at once.
    static constexpr std::size_t kMaxHeld = 8;
    // How long a connection that stays up outlasts its peer's seat: the service drops seats when
    // it stalls (a room whose link is out for 20 s drops them all) and gives them back when it
    // returns, while the call's sound and pictures never pass through it. One that goes down, or a
    // goodbye, lets it go at once.
    static constexpr Millis kSeatGrace { 5 * 60 * 1000 };
    // A friend's open microphone sends a packet at least every 400 ms, silence included (Opus
    // DTX), so a connection up this long without one from a friend whose microphone is on lost
    // their sound on the way. Packets are counted this often while anyone's sound is due.
    static constexpr Millis kSoundBound { 8000 };
    static constexpr Millis kSoundCheck { 2000 };

    WebRtcCall(QString me,
               std::shared_ptr<WebRtcStack> stack,
               Clock &clock,
               QObject *parent = nullptr);
    ~WebRtcCall() override;

    void setSignalSink(SignalSink sink) override { _sink = std::move(sink); }
    // Throws when the self view's renderer cannot be made; the room then fails to enter.
    QCoro::Task<> start(bool camera, QList<Json> iceServers) override;
    // start(), telling whether the microphone and the asked-for camera opened.
    QCoro::Task<bool> startWithDevices(bool camera, QList<Json> iceServers);
    void meet(const QString &peer) override;
    void forget(const QString &peer) override;
    // Keeps a connection that is up for kSeatGrace, for the seat's return (meet), unless the peer
    // is forgotten meanwhile (a goodbye); any other connection is let go at once. Met again with
    // nothing kept, the side that answers asks the other to offer afresh.
    void miss(const QString &peer) override;
    // A kept connection to a peer whose room is new is let go; where this side calls, it offers
    // afresh.
    void greeted(const QString &peer) override;
    // Counts failures afresh and offers a new connection, even from the side that answers; the
    // other side counts afresh with that offer.
    void redial(const QString &peer) override;
    // A connection up for kSoundBound with no sound from a peer whose microphone is on says so
    // (soundMissing).
    void setPeerMic(const QString &peer, bool on) override;
    void handle(const QString &from, const Json &d) override;
    QCoro::Task<> close() override;

    bool micOn() const override { return _micOn && _micTrack; }
    bool hasMic() const override { return bool(_micTrack); }
    bool hasCam() const override { return bool(_camTrack); }
    bool hasScreen() const override { return bool(_screenTrack); }
    QCoro::Task<> setMic(bool on) override;
    QCoro::Task<> setCam(bool on) override;
    QCoro::Task<std::optional<QString>> shareScreen(QString sourceId) override;
    QCoro::Task<> stopSharing() override;
    QCoro::Task<double> friendsLoudness() override;
    QCoro::Task<QList<ScreenChoice>> screens() override;

    std::optional<CallView> viewOf(const QString &peer) const override;
    std::optional<CallView> screenOf(const QString &peer) const override;
    std::optional<CallView> selfView() const override;
    watch::CallLink linkTo(const QString &peer) const override;
    bool soundMissing(const QString &peer) const override;

    // Completes once every signalling step queued so far for `peer` has run.
    QCoro::Task<> settled(QString peer);
    // The peers with a connection now.
    QStringList peers() const;
    // Everyone the call keeps anything of: in the room, missed, with an offer waiting, or with
    // signalling steps still to end.
    QStringList known() const;
    bool closed() const { return _closed; }

private:
    // One connection to a peer; a retry or a new offer replaces it.
    struct Connection
    {
        std::shared_ptr<PeerConnection> pc;
        std::shared_ptr<VideoRenderer> renderer;
        std::shared_ptr<RtpSender> videoSender;
        bool remoteSet = false;
        bool hasVideo = false;
        watch::CallLink link = watch::CallLink::connecting;
        PeerState state = PeerState::fresh; // as the stack last reported it
        bool counted = false; // this connection's failure is counted already
        QList<IceCandidate> pending;
        // Every candidate line this connection took, so a line arriving twice (kept early and
        // sent again) is added once.
        QSet<QString> taken;
        std::shared_ptr<MediaStream> incoming;
        bool kept = false; // taken back after its peer's seat went
        // The peer's sound: audio packets counted so far, when the count last grew (or the
        // connection came up), and whether it has not for kSoundBound while it was due.
        qint64 packets = 0;
        Millis heardAt { 0 };
        bool soundless = false;
    };
    // Candidate lines that came before there was a connection to add them to, kept for at most
    // kConnectBound from the first of them.
    struct Early
    {
        QList<IceCandidate> lines;
        Millis since { 0 };
    };
    // The offer of someone not in the room yet, with the lines that came with it.
    struct Held
    {
        Json offer;
        Millis at;
        Early early;
    };
    using Step = std::function<QCoro::Task<>()>;
    struct Chain
    {
        std::deque<Step> steps;
        bool running = false;
        std::vector<std::shared_ptr<SharedResult<>>> idle;
    };
    enum class Phase {
        met, // in the room
        // Their seat went without a goodbye: the connection that was up then is kept until the
        // seat comes back or kSeatGrace passes; none when it was not up or went down since.
        missed,
        // Not in the room: not met yet (an offer of theirs may wait), or forgotten while their
        // signalling steps still end.
        unmet,
    };
    // Everything the call knows of one other person. What it knows of them in the room is made
    // when the room meets them and erased whole when their seat goes, so someone who comes back
    // starts afresh; the record itself goes once nothing is left in it.
    struct Person
    {
        Phase phase = Phase::unmet;
        // The connection now; while missed, the one kept.
        std::shared_ptr<Connection> connection;
        Early early;
        int attempts = 0; // failed connections in a row
        bool gaveUp = false;
        // The last try failed without a connection: none could be made, or no offer came.
        bool unmade = false;
        std::unique_ptr<Timer> retry;
        std::weak_ptr<Connection> retrying; // the failed one the retry replaces
        std::unique_ptr<Timer> bound; // the wait for the link to be up
        // Since when their microphone is on, as their room says: sound is due from then.
        std::optional<Millis> micOnSince;
        std::unique_ptr<Timer> grace; // while missed, the wait for the seat's return
        std::optional<Held> held;
        // Their signalling steps, one after another; it may outlive their time in the room.
        Chain chain;
    };

    void notify() { Q_EMIT changed(); }
    void send(const QString &peer, const Json &d);
    // The person if the room has met them, else null.
    Person *peerOf(const QString &id);
    const Person *peerOf(const QString &id) const;
    // The person's record in any phase, else null.
    Person *recordOf(const QString &id);
    const Person *recordOf(const QString &id) const;
    // Lets go of what the call knows of the person in the room and returns the connection it
    // held; their held offer and their chain stay.
    std::shared_ptr<Connection> vacate(Person &person);
    // Erases the record of someone not in the room once nothing is left in it.
    void eraseIfEmpty(const QString &id);
    static bool empty(const Person &person);
    std::shared_ptr<Connection> connectionTo(const QString &id) const;
    // Every connection now, for the media to reach each.
    QList<std::shared_ptr<Connection>> connections() const;
    bool isCurrent(const QString &id, const std::shared_ptr<Connection> &connection) const;
    void serial(const QString &peer, Step step);
    QCoro::Task<> runChain(QString peer);
    QCoro::Task<> meetStep(QString id);
    // Makes a connection to `id` and sends the offer.
    QCoro::Task<> offerStep(QString id);
    // The other side met this one afresh and waits for an offer: unless one is on its way, the
    // link is made again.
    QCoro::Task<> offerAsked(QString id);
    // Lets the connection to `id` go and offers a new one: a retry and Try again alike.
    QCoro::Task<> offerAfresh(QString id);
    // The retry of the connection that failed, unless another has taken its place since.
    QCoro::Task<> retryStep(QString id);
    QCoro::Task<> handleStep(QString from, Json d);
    QCoro::Task<> takeOffer(QString from, Json d);
    // A new connection to `id`, made the peer's own; none when the peer was forgotten or the call
    // closed meanwhile, or when the stack could not make one, which counts as a failed try.
    QCoro::Task<std::shared_ptr<Connection>> connection(QString id);
    // Tunes the sender, makes the offer or answer (`type`), sets it and sends it; false when the
    // call or that connection went meanwhile.
    QCoro::Task<bool> describe(QString id, std::shared_ptr<Connection> connection, QString type);
    // Whether this connection has not taken `line` yet and has room for it; from now on it has.
    static bool takeLine(Connection &connection, const QString &line);
    // Keeps a candidate from someone in the room (or whose offer is held) before there is a
    // connection to add it to, for at most kConnectBound.
    void keepEarly(const QString &from, const IceCandidate &candidate);
    // Keeps the offer of someone not in the room until they show, unless too many wait.
    void hold(const QString &from, const Json &offer);
    QCoro::Task<> flush(std::shared_ptr<Connection> connection);
    QCoro::Task<> tune(std::shared_ptr<Connection> connection);
    QCoro::Task<> onTrack(QString id, std::weak_ptr<Connection> connection, TrackEvent event);
    void onState(const QString &id, const std::weak_ptr<Connection> &connection, PeerState state);
    // Marks a failed connection to `id` and counts it.
    void
    onFailed(const QString &id, const std::weak_ptr<Connection> &connection, const QString &why);
    // Counts a failed try to reach `id`: retries it or gives the peer up.
    void countFailure(const QString &id, const QString &why);
    // (Re)starts the wait for the link to `id` to be up (on the answering side, for an offer
    // first).
    void awaitLink(const QString &id);
    void stopAwaiting(const QString &id);
    // Takes the connection from the peer's record and closes it in the background: a close that
    // takes long holds up nothing that follows.
    void dropConnection(const QString &id);
    QCoro::Task<> closeConnection(std::shared_ptr<Connection> connection);
    // Counts each due peer's audio packets every kSoundCheck while any connection to one is up.
    void listenForSound();
    // The peers whose microphone is on, since when.
    std::map<QString, Millis> micsOn() const;
    QCoro::Task<> checkSound();
    QCoro::Task<bool> cameraOn();
    // Puts `track` on every peer's video sender, each then tuned.
    QCoro::Task<> sendVideo(std::shared_ptr<MediaTrack> track);
    void releaseCapture(std::shared_ptr<MediaStream> &stream, std::shared_ptr<MediaTrack> &track);
    // Lets go of the microphone, the camera, the own stream and the self view's renderer.
    void releaseOwn();
    static std::shared_ptr<MediaTrack> firstTrack(const std::shared_ptr<MediaStream> &stream,
                                                  MediaKind kind);
    static void logFailure(const QString &what, const std::exception &e);

    QString _me;
    std::shared_ptr<WebRtcStack> _stack;
    Clock &_clock;
    SignalSink _sink;

    PeerConfiguration _configuration;
    std::shared_ptr<VideoRenderer> _renderer;
    bool _rendererReady = false;
    std::shared_ptr<MediaStream> _blankStream;
    std::shared_ptr<MediaStream> _micStream;
    std::shared_ptr<MediaTrack> _micTrack;
    bool _micOn = false;
    // Whether the microphone is to be on once it opens: a friend may mute before it does.
    bool _micWanted = true;
    std::shared_ptr<MediaStream> _camStream;
    std::shared_ptr<MediaTrack> _camTrack;
    std::shared_ptr<MediaStream> _screenStream;
    std::shared_ptr<MediaTrack> _screenTrack;
    bool _closed = false;
    std::shared_ptr<SharedResult<>> _ready = std::make_shared<SharedResult<>>();

    std::map<QString, Person> _people; // the others, one record each
    std::unique_ptr<Timer> _soundCheck;
};

} // namespace df

#pragma once
// Stand-ins for everything a room runs on, all on the fake clock, each writing what it is asked
// to do into one shared record so a test can read the order of calls across them. LinkHub joins
// several rooms' links into one channel that delivers after a seeded latency.

#include "watch/room/room_browser.h"
#include "watch/room/room_call.h"
#include "watch/room/room_link.h"
#include "watch/room/room_relay.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <map>
#include <random>

namespace df::testing {

using Record = std::shared_ptr<QStringList>;

// The relay: every timed request spends `up` before the server reads its clock (the fake clock's
// true time) and `down` after. A failure, when set, is thrown by every timed request.
class FakeRelay final : public RoomRelay
{
public:
    FakeRelay(FakeClock &clock, Record record)
        : _clock(clock)
        , _record(std::move(record))
    { }

    QCoro::Task<api::WatchIceReply> watchIce() override;
    QCoro::Task<> leaveParty(QString partyId) override;
    QCoro::Task<> endParty(QString partyId) override;
    QCoro::Task<bool> listsMe(QString partyId) override;

    Millis up { 20 };
    Millis down { 20 };
    std::function<Millis()> jitter = [] { return Millis(0); };
    std::optional<QString> failure; // thrown as a DfFailure
    bool failLeaving = false;
    bool listed = true; // what listsMe answers
    QList<Json> iceServers { Json { { "urls", "stun:stun.example" } } };
    QList<Millis> trips; // each timed request's round trip

private:
    FakeClock &_clock;
    Record _record;
};

class FakeCall final : public RoomCall
{
public:
    FakeCall(Clock &clock, Record record)
        : _clock(clock)
        , _record(std::move(record))
    { }

    void setSignalSink(SignalSink sink) override { sink_ = std::move(sink); }
    QCoro::Task<> start(bool camera, QList<Json> iceServers) override;
    void meet(const QString &peer) override { _record->append("call meets " + peer); }
    void forget(const QString &peer) override { _record->append("call forgets " + peer); }
    void miss(const QString &peer) override { _record->append("call misses " + peer); }
    void greeted(const QString &peer) override { _record->append("call greets " + peer); }
    void redial(const QString &peer) override { _record->append("call redials " + peer); }
    void setPeerMic(const QString &peer, bool on) override
    {
        if (on)
            micsOn.insert(peer);
        else
            micsOn.remove(peer);
    }
    void handle(const QString &from, const Json &d) override;
    QCoro::Task<> close() override;

    bool micOn() const override { return mic; }
    bool hasMic() const override { return micTrack; }
    bool hasCam() const override { return cam; }
    bool hasScreen() const override { return screen; }
    QCoro::Task<> setMic(bool on) override;
    QCoro::Task<> setCam(bool on) override;
    QCoro::Task<std::optional<QString>> shareScreen(QString sourceId) override;
    QCoro::Task<> stopSharing() override;
    QCoro::Task<double> friendsLoudness() override { co_return loudness; }
    QCoro::Task<QList<ScreenChoice>> screens() override;
    watch::CallLink linkTo(const QString &peer) const override
    {
        return links.value(peer, watch::CallLink::connecting);
    }
    bool soundMissing(const QString &peer) const override { return unheard.contains(peer); }

    SignalSink sink_;
    bool mic = true;
    bool micTrack = true;
    bool cam = false;
    bool noCamera = false; // the camera never opens
    bool screen = false;
    double loudness = 0.0;
    bool failClose = false;
    bool failStart = false;
    // While set, start() and close() wait until the test releases them.
    std::shared_ptr<bool> holdStart;
    std::shared_ptr<bool> holdClose;
    // What screens() lists, after `screensTake` on the clock; an error to answer each share with.
    QList<ScreenChoice> shareable;
    Millis screensTake { 0 };
    std::optional<QString> shareFailure;
    QMap<QString, watch::CallLink> links;
    QSet<QString> unheard; // the peers whose sound is missing
    QSet<QString> micsOn; // the peers whose microphone the room said is on

private:
    Clock &_clock;
    Record _record;
};

class LinkHub;

class FakeLink final : public RoomLink
{
public:
    FakeLink(Clock &clock, Record record, LinkHub *hub = nullptr)
        : _clock(clock)
        , _record(std::move(record))
        , _hub(hub)
    { }
    ~FakeLink() override;

    QCoro::Task<> open(Json presence, Handlers handlers, QString topic) override;
    void send(const Json &message) override;
    QCoro::Task<> close() override;

    bool isOpen() const { return _open; }
    const Handlers &handlers() const { return _handlers; }
    // The service closes the channel (or stands still): what the room sends or is sent is lost,
    // the others see its seat go (when `seatGoes`), and the room hears `sentence`. Its own seats
    // stay as they were.
    void dropOut(const QString &sentence, bool seatGoes = true);
    // Joined again: seated, and the room hears that the link is whole.
    void comeBack();
    // What went out while open, and what the channel delivered.
    QList<Json> sent;
    QList<Json> received;
    QString topic;
    Json seat;
    std::optional<QString> failure; // open throws it as a DfFailure
    std::shared_ptr<bool> holdOpen; // while set, open() waits

private:
    friend class LinkHub;
    Clock &_clock;
    Record _record;
    LinkHub *_hub;
    Handlers _handlers;
    bool _open = false;
};

// One channel: broadcasts reach the other open links after a seeded delay, in order per sender,
// never the sender; seats are announced to everyone after each change.
class LinkHub
{
public:
    LinkHub(FakeClock &clock, Millis latency, Millis jitter, unsigned seed = 1)
        : _clock(clock)
        , _latency(latency)
        , _jitter(jitter)
        , _random(seed)
    { }

    void join(FakeLink *link);
    void part(FakeLink *link);
    void broadcast(FakeLink *from, const Json &message);
    // A hostile member's message as the channel would carry it, to every open link.
    void inject(const Json &message);
    // The service stops answering, its sockets still open: what is sent meanwhile reaches
    // nobody, and nobody is told until tellDropped() (as the realtime link finds out a few
    // seconds after a send). back() tells every room its link is whole again.
    void goQuiet() { _quiet = true; }
    void tellDropped(const QString &sentence);
    void back();
    int openLinks() const { return int(_links.size()); }

private:
    friend class FakeLink;
    void announceSeats();
    Millis delay();

    FakeClock &_clock;
    Millis _latency;
    Millis _jitter;
    std::mt19937 _random;
    QList<FakeLink *> _links;
    std::map<FakeLink *, Millis> _lastDue;
    bool _quiet = false;
    QObject _deliveries; // parent of the pending deliveries' timers
};

class FakeVideo final : public watch::RoomPlayer
{
public:
    FakeVideo(Clock &clock, Record record)
        : _clock(clock)
        , _record(std::move(record))
    { }

    Kind kind() const override { return Kind::inApp; }
    bool ready() const override { return _ready; }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return _error; }
    std::optional<Millis> duration() const override { return _ready ? length : std::nullopt; }
    Millis position() const override;
    bool playing() const override { return _playing; }
    QCoro::Task<> load(QString source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Millis position) override;
    QCoro::Task<> dispose() override;

    std::function<void()> onDispose;
    std::optional<Millis> length = Millis(100000);
    // Sources that do not load, with the error they leave (empty: none given).
    std::map<QString, QString> failing;

private:
    Clock &_clock;
    Record _record;
    bool _ready = false;
    bool _playing = false;
    std::optional<QString> _error;
    Millis _base { 0 };
    Millis _since { 0 };
};

class FakeBrowser final : public RoomBrowser
{
public:
    FakeBrowser(Clock &clock, Record record)
        : _clock(clock)
        , _record(std::move(record))
    { }

    bool ready() const override { return film; }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<Millis> duration() const override { return length; }
    Millis position() const override;
    bool playing() const override { return _playing; }
    QCoro::Task<> load(QString source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Millis position) override;

    bool connected() const override { return socket; }
    bool hasFilm() const override { return film; }
    std::optional<QString> url() const override { return address; }
    std::optional<QString> title() const override { return name; }
    void duck(double level) override { levels.append(level); }

    // The extension reports a film: the bridge's state changes.
    void report(Millis position, bool playing);
    void act(TabAction action, Millis position) { Q_EMIT userAction(action, position); }

    bool socket = true;
    bool film = true;
    std::optional<QString> address = QString("https://www.netflix.com/watch/7");
    std::optional<QString> name = QString("Heist");
    std::optional<Millis> length = Millis(7200000);
    QList<double> levels;

private:
    Clock &_clock;
    Record _record;
    bool _playing = false;
    Millis _base { 0 };
    Millis _since { 0 };
};

// Runs a room's task while the fake clock moves on, until it ends.
template<typename T> T runOn(FakeClock &clock, QCoro::Task<T> task)
{
    auto started = start(std::move(task));
    for (int step = 0; step < 4000 && !started->done; ++step) {
        settle();
        if (!started->done)
            clock.advance(Millis(1));
    }
    settle();
    finish(started);
    if (started->error)
        std::rethrow_exception(started->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*started->value);
}

} // namespace df::testing

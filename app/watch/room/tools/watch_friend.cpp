// df-watch-friend: one friend with a watch centre and a live call, without a window. It signs in
// to a stand-in as a user, makes its rooms with the app's room factory over the GStreamer call
// stack fed by a test tone and a test pattern, takes one command a line on standard input and
// prints what a person in the call would notice: who is present, each link, how loud the friends
// are and how many pictures arrived from each. Several of them on one backend make a live mesh.
//
//   df-watch-friend --backend http://127.0.0.1:54321 --email ann@example.com
//                   [--tone 440] [--pattern 0] [--print-every-ms 200] [--skew-ms 5000]
//                   [--every-address] [--system-sound] [--no-calls] [--no-camera]
// The password comes from the environment (DF_WATCH_PASSWORD), never the command line.
// --skew-ms puts the program's wall clock that far ahead (behind when negative), as a computer
// whose clock is wrong; its monotonic clock stays true. --system-sound takes the system's
// microphone and speakers (PulseAudio), as the app does, instead of the tone and no sound out.
// --no-calls makes a stack that cannot make a single connection, as a computer where calls cannot
// work; its devices still open. --no-camera starts and joins rooms with the camera off.
//
// Commands: start ID [ID…] | accept [PARTY] | decline (the newest invitation) | mic on|off
//           | cam on|off | leave | signout | state
// In a room: file PATH | copy PATH | link URL | play | pause | seek MS | skip MS | react EMOJI
//            | tv TITLE (watch on a TV) | countdown SECONDS
//
// It prints "turned playing AT" or "turned paused AT" as the open room turns, AT the true time in
// ms since the epoch. A state line carries the room's error line as `notice` while it has one.
//
// Besides the state lines it prints "ready ID" once signed in, "signed out" when a sign-out has
// ended, every signalling message the call sends or handles ("sent offer to ID", "got ice from
// ID candidate:…") and how each room command ended ("done file", "error copy This file could
// not be played.").

#include "account/memory_session_store.h"
#include "command_input.h"
#include "state/app_state.h"
#include "watch/room/room_insides.h"
#include "watch/room/room_makers.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/room/webrtc_call.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <cstdio>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_core/async.h>
#include <df_core/catalogue.h>
#include <df_webrtc/webrtc_plugin.h>

namespace {

using df::tools::printLine;
using namespace Qt::Literals::StringLiterals;

// A link that is up but brings no sound from an open microphone reads "nosound".
QString linkName(const df::RoomCall &call, const QString &peer)
{
    switch (call.linkTo(peer)) {
    case df::watch::CallLink::connecting:
        return u"connecting"_s;
    case df::watch::CallLink::connected:
        return call.soundMissing(peer) ? u"nosound"_s : u"connected"_s;
    case df::watch::CallLink::failed:
        return u"failed"_s;
    }
    return {};
}

// The system's clock with its wall time moved by a fixed amount.
class SkewedClock final : public df::Clock
{
public:
    explicit SkewedClock(df::Millis skew)
        : _skew(skew)
    { }
    df::Millis elapsed() const override { return df::Clock::system().elapsed(); }
    QDateTime now() const override { return df::Clock::system().now().addMSecs(_skew.count()); }
    std::unique_ptr<df::Timer> createTimer(QObject *parent) override
    {
        return df::Clock::system().createTimer(parent);
    }

private:
    const df::Millis _skew;
};

// A call stack whose every connection fails to be made; the rest is the real one's.
class StackWithoutConnections final : public df::WebRtcStack
{
public:
    explicit StackWithoutConnections(std::shared_ptr<df::WebRtcStack> inner)
        : _inner(std::move(inner))
    { }

    QCoro::Task<std::shared_ptr<df::PeerConnection>> createPeerConnection(df::PeerConfiguration,
                                                                          df::PeerHandlers) override
    {
        throw df::WebRtcError("calls cannot be made on this computer");
        co_return std::shared_ptr<df::PeerConnection>();
    }
    QCoro::Task<std::shared_ptr<df::MediaStream>> userMedia(df::UserMediaRequest request) override
    {
        return _inner->userMedia(std::move(request));
    }
    QCoro::Task<std::shared_ptr<df::MediaStream>>
    displayMedia(df::DisplayMediaRequest request) override
    {
        return _inner->displayMedia(std::move(request));
    }
    QCoro::Task<QList<df::CaptureSource>>
    captureSources(QList<df::CaptureSourceKind> kinds, int width, int height) override
    {
        return _inner->captureSources(std::move(kinds), width, height);
    }
    QCoro::Task<std::shared_ptr<df::MediaStream>> createLocalStream(QString id) override
    {
        return _inner->createLocalStream(std::move(id));
    }
    std::shared_ptr<df::VideoRenderer> createRenderer() override
    {
        return _inner->createRenderer();
    }

private:
    std::shared_ptr<df::WebRtcStack> _inner;
};

// The room's call as the room uses it, printing each signalling message that passes.
class ShowingCall final : public df::RoomCall
{
public:
    explicit ShowingCall(std::unique_ptr<df::RoomCall> inner)
        : _inner(std::move(inner))
    {
        connect(_inner.get(), &df::RoomCall::changed, this, &df::RoomCall::changed);
    }

    df::RoomCall &inner() const { return *_inner; }

    void setSignalSink(SignalSink sink) override
    {
        if (!sink) {
            _inner->setSignalSink({});
            return;
        }
        _inner->setSignalSink([sink = std::move(sink)](const QString &to, const df::Json &d) {
            show(u"sent"_s, u"to"_s, to, d);
            sink(to, d);
        });
    }
    void handle(const QString &from, const df::Json &d) override
    {
        show(u"got"_s, u"from"_s, from, d);
        _inner->handle(from, d);
    }

    QCoro::Task<> start(bool camera, QList<df::Json> iceServers) override
    {
        return _inner->start(camera, std::move(iceServers));
    }
    void meet(const QString &peer) override { _inner->meet(peer); }
    void forget(const QString &peer) override { _inner->forget(peer); }
    void miss(const QString &peer) override { _inner->miss(peer); }
    void greeted(const QString &peer) override { _inner->greeted(peer); }
    void setPeerMic(const QString &peer, bool on) override { _inner->setPeerMic(peer, on); }
    void redial(const QString &peer) override { _inner->redial(peer); }
    QCoro::Task<> close() override { return _inner->close(); }
    bool micOn() const override { return _inner->micOn(); }
    bool hasMic() const override { return _inner->hasMic(); }
    bool hasCam() const override { return _inner->hasCam(); }
    bool hasScreen() const override { return _inner->hasScreen(); }
    QCoro::Task<> setMic(bool on) override { return _inner->setMic(on); }
    QCoro::Task<> setCam(bool on) override { return _inner->setCam(on); }
    QCoro::Task<std::optional<QString>> shareScreen(QString sourceId) override
    {
        return _inner->shareScreen(std::move(sourceId));
    }
    QCoro::Task<> stopSharing() override { return _inner->stopSharing(); }
    QCoro::Task<double> friendsLoudness() override { return _inner->friendsLoudness(); }
    QCoro::Task<QList<df::ScreenChoice>> screens() override { return _inner->screens(); }
    std::optional<df::CallView> viewOf(const QString &peer) const override
    {
        return _inner->viewOf(peer);
    }
    std::optional<df::CallView> screenOf(const QString &peer) const override
    {
        return _inner->screenOf(peer);
    }
    std::optional<df::CallView> selfView() const override { return _inner->selfView(); }
    df::watch::CallLink linkTo(const QString &peer) const override { return _inner->linkTo(peer); }
    bool soundMissing(const QString &peer) const override { return _inner->soundMissing(peer); }

private:
    static void
    show(const QString &way, const QString &preposition, const QString &peer, const df::Json &d)
    {
        if (!d.is_object())
            return;
        const auto kind = d.find("k");
        if (kind == d.end() || !kind->is_string())
            return;
        QString line = way + u' ' + QString::fromStdString(kind->get<std::string>()) + u' '
            + preposition + u' ' + peer;
        const auto candidate = d.find("c");
        if (candidate != d.end() && candidate->is_string())
            line += u' ' + QString::fromStdString(candidate->get<std::string>());
        printLine(line);
    }

    std::unique_ptr<df::RoomCall> _inner;
};

class Friend : public QObject
{
public:
    Friend(df::AppState &state, df::WatchCenter &centre)
        : _state(state)
        , _centre(centre)
    {
        connect(&_state, &df::AppState::onSignedOut, this, [] { printLine(u"signed out"_s); });
    }

    QCoro::Task<> signIn(QString email, QString password)
    {
        const QPointer<Friend> self(this);
        QCoro::Task<bool> signing = _state.signIn(email, password);
        const bool signedIn = co_await std::move(signing);
        if (!self)
            co_return;
        if (!signedIn || !_state.snapshot()) {
            printLine(u"failed: the sign-in did not work"_s);
            QCoreApplication::exit(1);
            co_return;
        }
        printLine(u"ready "_s + _state.snapshot()->profile.id().toUpper());
    }

    void startWithCamera(bool on) { _camera = on; }

    void printEvery(df::Millis interval)
    {
        _printer = df::tools::repeatEvery(this, interval, [this] { printState(); });
    }

    // Prints each turn of the open room between playing and paused, at the true time. It looks
    // when the centre or its room says it changed, and when a countdown runs out, which turns the
    // room by time alone: nothing wakes the program while the room stands still.
    void watchPlaying()
    {
        _countdownEnd = df::Clock::system().createTimer(this);
        connect(_countdownEnd.get(), &df::Timer::timeout, this, [this] { lookAtPlaying(); });
        connect(&_centre, &df::WatchCenter::changed, this, [this] {
            df::WatchRoom *room = _centre.room();
            if (room != _watched) {
                if (_watched)
                    disconnect(_watched, nullptr, this, nullptr);
                _watched = room;
                if (room)
                    connect(room, &df::RoomReads::changed, this, [this] { lookAtPlaying(); });
            }
            lookAtPlaying();
        });
    }

    void lookAtPlaying()
    {
        df::WatchRoom *room = _centre.room();
        const std::optional<bool> playing = room
            ? std::optional<bool>(room->playing() && room->countdownLeft().count() <= 0)
            : std::nullopt;
        if (playing && _playing && *playing != *_playing)
            printLine((*playing ? u"turned playing "_s : u"turned paused "_s)
                      + QString::number(QDateTime::currentMSecsSinceEpoch()));
        _playing = playing;
        if (room && room->playing() && room->countdownLeft().count() > 0)
            _countdownEnd->start(room->countdownLeft());
        else
            _countdownEnd->stop();
    }

    void command(const QString &line)
    {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString verb = words[0];
        df::WatchRoom *room = _centre.room();
        if (verb == u"start")
            run(_centre.startWith(friendsNamed(words.mid(1)), _camera));
        else if (verb == u"accept")
            accept(words.value(1).toUpper());
        else if (verb == u"decline" && !_centre.invites().isEmpty())
            run(_centre.decline(_centre.invites().first()));
        else if (verb == u"mic" && room)
            run(room->setMic(words.value(1) == u"on"));
        else if (verb == u"cam" && room)
            run(room->setCam(words.value(1) == u"on"));
        else if (verb == u"leave")
            run(_centre.leave());
        else if (verb == u"signout")
            run(_state.signOut());
        else if (verb == u"tv" && room)
            room->chooseCountdown(words.mid(1).join(u' '));
        else if (verb == u"countdown" && room)
            run(room->countdown(df::Millis(words.value(1).toLongLong() * 1000)));
        else if (room && roomCommand(*room, verb, line.section(u' ', 1).trimmed())) {
            // Started; "done" or "error" follows for a choice of film.
        } else if (verb != u"state")
            printLine(u"unknown: "_s + line);
        printState();
    }

    // Leaves an open room, then ends the program.
    QCoro::Task<> quit()
    {
        QCoro::Task<> leaving = _centre.leave();
        co_await std::move(leaving);
        QCoreApplication::quit();
    }

private:
    static void run(QCoro::Task<> task) { df::detach(std::move(task), u"watch friend"_s); }

    // What a person in the theatre does with the film; false for a verb that is none of these.
    bool roomCommand(df::WatchRoom &room, const QString &verb, const QString &rest)
    {
        if (verb == u"file")
            report(verb, room.chooseFile(rest, QFileInfo(rest).completeBaseName()));
        else if (verb == u"copy")
            report(verb, room.pickMyCopy(rest));
        else if (verb == u"link")
            report(verb, room.chooseLink(rest));
        else if (verb == u"play" || verb == u"pause") {
            // The shared switch, pressed only when it would do what was asked.
            if (room.playing() != (verb == u"play"))
                run(room.togglePlay());
        } else if (verb == u"seek")
            run(room.seek(df::Millis(rest.toLongLong())));
        else if (verb == u"skip")
            run(room.skip(df::Millis(rest.toLongLong())));
        else if (verb == u"react")
            room.react(rest);
        else
            return false;
        return true;
    }

    static void report(QString verb, QCoro::Task<std::optional<QString>> choosing)
    {
        df::detach(reportWhenDone(std::move(verb), std::move(choosing)), u"watch friend"_s);
    }

    static QCoro::Task<> reportWhenDone(QString verb, QCoro::Task<std::optional<QString>> choosing)
    {
        const std::optional<QString> error = co_await std::move(choosing);
        printLine(error ? u"error "_s + verb + u' ' + *error : u"done "_s + verb);
    }

    // " at=MS pos=MS playing=0|1 media=\"…\" copy=0|1 reactions=FROM:EMOJI,…", with true time;
    // pos is where the film itself stands.
    static QString filmFields(const df::WatchRoom &room)
    {
        QStringList reactions;
        for (const df::RoomReads::FloatingReaction &reaction : room.reactions())
            reactions.append(reaction.from + u':' + reaction.emoji);
        return u" at=%1 pos=%2 playing=%3 media=\"%4\" copy=%5 reactions=%6"_s
            .arg(QDateTime::currentMSecsSinceEpoch())
            .arg(df::insideOf(room).filmPosition().count())
            .arg(room.playing() ? 1 : 0)
            .arg(room.media() ? room.media()->title : QString(),
                 room.needsCopy() ? u"1"_s : u"0"_s,
                 reactions.join(u','));
    }

    // The open party in the relay's newest list, else as the room was opened.
    df::api::WatchParty newestOf(const df::WatchRoom &room) const
    {
        df::api::WatchParty party = room.party();
        for (const df::api::WatchParty &listed : _centre.parties()) {
            if (listed.id == party.id)
                party = listed;
        }
        return party;
    }

    static QStringList membersOf(const df::api::WatchParty &party)
    {
        QStringList ids;
        for (const df::api::WatchMember &member : party.members)
            ids.append(member.id);
        return ids;
    }

    QList<df::api::Profile> friendsNamed(const QStringList &ids) const
    {
        QList<df::api::Profile> chosen;
        for (const df::api::Profile &profile : _state.friends()) {
            if (ids.contains(profile.id().toUpper()))
                chosen.append(profile);
        }
        return chosen;
    }

    // The newest invitation, or the listed party of that id: after a crash the relay still has
    // the user in the party, and joining it again brings the room back.
    void accept(const QString &partyId)
    {
        const QList<df::api::WatchParty> invites = _centre.invites();
        if (partyId.isEmpty() && !invites.isEmpty()) {
            run(_centre.accept(invites.first(), _camera));
            return;
        }
        for (const df::api::WatchParty &party : _centre.parties()) {
            if (party.id == partyId) {
                run(_centre.accept(party, _camera));
                return;
            }
        }
        printLine(u"refused: no such party"_s);
    }

    void printState()
    {
        if (_printing)
            return;
        _printing = true;
        df::detach(printStateNow(), u"watch friend: state"_s);
    }

    // "state room=live party=P people=A,B members=A,B peers=B links=B:connected av=B:m1c0s0
    //  host=A hosting=0 loud=0.12 frames=B:40 mic=1 cam=1 invites=Q error=\"…\"", the room's part
    //  only while a room is open; members and host as the relay last listed the party, whose
    //  seats the theatre shows; av each friend's microphone, camera and screen as the room has
    //  them; hosting when the leave menu offers to end it for everyone.
    QCoro::Task<> printStateNow()
    {
        const QPointer<Friend> self(this);
        QString line = u"state"_s;
        QStringList invites;
        for (const df::api::WatchParty &party : _centre.invites())
            invites.append(party.id);
        const QPointer<df::WatchRoom> room = _centre.room();
        if (room) {
            auto &call = static_cast<ShowingCall &>(df::insideOf(*room).call());
            QCoro::Task<double> listening = call.friendsLoudness();
            const double loudness = co_await std::move(listening);
            if (!self)
                co_return;
            if (room && room == _centre.room()) {
                QStringList links;
                QStringList frames;
                QStringList shares;
                const QStringList people = room->people();
                for (const QString &person : people.mid(1)) {
                    links.append(person + u':' + linkName(call, person));
                    const df::RoomReads::Av av = room->avOf(person);
                    shares.append(u"%1:m%2c%3s%4"_s.arg(person)
                                      .arg(av.mic ? 1 : 0)
                                      .arg(av.cam ? 1 : 0)
                                      .arg(av.screen ? 1 : 0));
                    const auto view = call.viewOf(person);
                    frames.append(person + u':'
                                  + QString::number(view ? view->renderer->framesRendered() : 0));
                }
                const auto *mesh = dynamic_cast<const df::WebRtcCall *>(&call.inner());
                const df::api::WatchParty party = newestOf(*room);
                line += u" room=%1 party=%2 people=%3 members=%4 peers=%5 links=%6"_s.arg(
                    room->status() == df::watch::RoomStatus::live ? u"live"_s : u"other"_s,
                    room->party().id,
                    people.join(u','),
                    membersOf(party).join(u','),
                    mesh ? mesh->peers().join(u',') : QString(),
                    links.join(u','));
                line += u" av="_s + shares.join(u',');
                line += u" host=%1 hosting=%2"_s.arg(party.host).arg(_centre.isHost(*room) ? 1 : 0);
                line += u" loud=%1 frames=%2 mic=%3 cam=%4"_s.arg(loudness, 0, 'f', 4)
                            .arg(frames.join(u','))
                            .arg(call.micOn() ? 1 : 0)
                            .arg(call.hasCam() ? 1 : 0);
                line += filmFields(*room);
                // The room's own error line, as its screen shows it (a dropped link among them).
                if (room->error())
                    line += u" notice=\"%1\""_s.arg(*room->error());
            }
        } else {
            line += u" room=none"_s;
        }
        line += u" invites="_s + invites.join(u',');
        if (_centre.error())
            line += u" error=\"%1\""_s.arg(*_centre.error());
        _printing = false;
        printLine(line);
    }

    df::AppState &_state;
    df::WatchCenter &_centre;
    std::unique_ptr<df::Timer> _printer;
    std::unique_ptr<df::Timer> _countdownEnd;
    QPointer<df::WatchRoom> _watched;
    std::optional<bool> _playing;
    bool _printing = false;
    bool _camera = true;
};

// Everything of a run but the application and its options; all of it is gone when it returns.
int runFriend(QApplication &app, const QCommandLineParser &parser, const QByteArray &password)
{
    SkewedClock skewed(df::Millis(parser.value(u"skew-ms"_s).toLongLong()));
    df::Clock &clock = skewed;
    const auto config = df::api::BackendConfig::build().withBaseUrl(parser.value(u"backend"_s));
    df::api::AccountAuth auth(config, std::make_shared<df::MemorySessionStore>(), clock);
    df::AppState state(
        auth,
        df::Catalogue::fromJson(R"({"gestures": [], "sparks": []})"),
        [config, &clock](df::api::TokenGetter token) {
            return std::make_shared<df::api::RelayClient>(
                config, u"watch friend"_s, std::nullopt, std::move(token), clock);
        },
        clock);

    // The app's rooms, with a call whose signalling is printed on its way.
    df::plugins::MediaDevices devices = df::plugins::MediaDevices::testSources(
        parser.value(u"tone"_s).toDouble(), parser.value(u"pattern"_s).toInt());
    // The app's call leaves 127.0.0.1 out and offers the machine's addresses; a friend who offers
    // only 127.0.0.1 never meets it.
    devices.loopbackOnly = !parser.isSet(u"every-address"_s);
    if (parser.isSet(u"system-sound"_s)) {
        const df::plugins::MediaDevices system;
        devices.microphone = system.microphone;
        devices.processMicrophone = system.processMicrophone;
        devices.audioOutput = system.audioOutput;
    }
    std::shared_ptr<df::WebRtcStack> stack = df::plugins::makeWebRtcStack(std::move(devices));
    if (parser.isSet(u"no-calls"_s))
        stack = std::make_shared<StackWithoutConnections>(std::move(stack));
    df::RoomMakers makers = df::mediaRoomMakers(std::move(stack), clock, {});
    makers.call = [made = std::move(makers.call)](const QString &me) {
        return std::make_unique<ShowingCall>(made(me));
    };
    df::WatchCenter centre(
        nullptr,
        {},
        df::makeRoomFactory(config, auth.tokenGetter(), clock, nullptr, std::move(makers)),
        []() -> QCoro::Task<> { co_return; },
        state,
        clock);

    Friend person(state, centre);
    person.startWithCamera(!parser.isSet(u"no-camera"_s));
    person.printEvery(df::Millis(parser.value(u"print-every-ms"_s).toLongLong()));
    person.watchPlaying();

    // Commands arrive a line at a time; the end of the input leaves the room and ends the run.
    df::tools::CommandInput input(
        &person,
        [&person](const QString &line) { person.command(line); },
        [&person] { df::detach(person.quit(), u"watch friend: leaving"_s); });
    df::detach(person.signIn(parser.value(u"email"_s), QString::fromUtf8(password)),
               u"watch friend: signing in"_s);
    const int code = app.exec();
    centre.dispose();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { u"backend"_s, u"The backend's base address."_s, u"url"_s },
        { u"email"_s, u"The user's e-mail address."_s, u"address"_s },
        { u"tone"_s, u"The microphone's test tone."_s, u"hz"_s, u"440"_s },
        { u"pattern"_s, u"The camera's test pattern (videotestsrc)."_s, u"number"_s, u"0"_s },
        { u"print-every-ms"_s,
          u"Print the state this often (0: only on commands)."_s,
          u"ms"_s,
          u"0"_s },
        { u"skew-ms"_s, u"Move the wall clock by this much."_s, u"ms"_s, u"0"_s },
        { u"every-address"_s,
          u"Offer the machine's own addresses to the call, as the app does, not 127.0.0.1 alone."_s },
        { u"system-sound"_s,
          u"Use the system's microphone and speakers, as the app does, not a test tone."_s },
        { u"no-calls"_s, u"No connection of the call can be made."_s },
        { u"no-camera"_s,
          u"Start and join rooms with the camera off, as a person does unless they ask for it."_s },
    });
    parser.process(app);
    const QByteArray password = qgetenv("DF_WATCH_PASSWORD");
    if (!parser.isSet(u"backend"_s) || !parser.isSet(u"email"_s) || password.isEmpty()) {
        std::fputs("needs --backend, --email and DF_WATCH_PASSWORD\n", stderr);
        return 2;
    }
    const int code = runFriend(app, parser, password);
    // The state's sync loop and its waits, ended as the state went, resume from the event loop
    // and let go of what they hold (the relay client among it): without this they never did.
    QCoreApplication::sendPostedEvents();
    return code;
}

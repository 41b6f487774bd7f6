/*
 * Runs the offer and answer exchange of a mesh call and holds the connections, streams and tracks
 * it needs. Incoming signals enter at handle(), which filters them, sets aside what came too soon
 * and queues the rest on the sender's chain; runChain() runs them one by one once _ready has
 * settled. offerStep() and takeOffer() both get their connection from connection() and finish in
 * describe(), which sends the result through the sink. The call or the connection can go during a
 * co_await, so code that resumes checks its QPointer, and isCurrent() where a connection matters,
 * before going on.
 */
#include "watch/room/webrtc_call.h"

#include <QPointer>
#include <climits>
#include <cmath>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

namespace {

// A missing key, a null and a value of another type all read as nothing; an empty string still
// counts as text.
std::optional<QString> textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The relay's ICE server entries: "urls" as one address or a list, and the TURN credentials.
QList<IceServer> iceServersFrom(const QList<Json> &entries)
{
    QList<IceServer> servers;
    for (const Json &entry : entries) {
        if (!entry.is_object())
            continue;
        IceServer server;
        const auto urls = entry.find("urls");
        if (urls != entry.end() && urls->is_string()) {
            server.urls.append(QString::fromStdString(urls->get<std::string>()));
        } else if (urls != entry.end() && urls->is_array()) {
            for (const Json &url : *urls) {
                if (url.is_string())
                    server.urls.append(QString::fromStdString(url.get<std::string>()));
            }
        }
        // An entry whose "urls" is missing, of another type or a list without strings adds no
        // server, and the other entries still count.
        if (server.urls.isEmpty())
            continue;
        server.username = textOf(entry, "username").value_or(QString());
        server.credential = textOf(entry, "credential").value_or(QString());
        servers.append(server);
    }
    return servers;
}

// A candidate from a peer's "ice" object; nothing without a candidate line or with a line or media
// id longer than any real one. The line index is taken as a whole number only when it is one a
// connection can have.
std::optional<IceCandidate> candidateFrom(const Json &d)
{
    const std::optional<QString> line = textOf(d, "c");
    // The size counts UTF-16 units: a line of 1024 passes and one of 1025 is refused. An empty
    // line passes too.
    if (!line || line->size() > WebRtcCall::kMaxLine)
        return std::nullopt;
    IceCandidate candidate;
    candidate.candidate = *line;
    candidate.mid = textOf(d, "mid");
    if (candidate.mid && candidate.mid->size() > WebRtcCall::kMaxLine)
        return std::nullopt;
    const auto index = d.find("i");
    if (index != d.end()) {
        const std::optional<qint64> whole = watch::wholeNumber(*index);
        // An index outside the range, such as -1 or 2147483648, is left unset while the candidate
        // itself is kept. The upper bound keeps the cast to int from overflowing.
        if (whole && *whole >= 0 && *whole <= INT_MAX)
            candidate.mlineIndex = int(*whole);
    }
    return candidate;
}

Json candidateJson(const IceCandidate &candidate)
{
    Json d { { "k", "ice" }, { "c", candidate.candidate.toStdString() } };
    // Written as null when absent, which candidateFrom() reads back as no media id.
    d["mid"] = candidate.mid ? Json(candidate.mid->toStdString()) : Json(nullptr);
    d["i"] = candidate.mlineIndex ? Json(*candidate.mlineIndex) : Json(nullptr);
    return d;
}

// `kind` is what this side made ("offer" or "answer"), whatever type the stack wrote; `fresh`
// marks an offer that starts a new run of tries.
Json descriptionJson(const QString &kind, const SessionDescription &description, bool fresh)
{
    Json d { { "k", kind.toStdString() },
             { "sdp", description.sdp.toStdString() },
             { "type", description.type.toStdString() } };
    if (fresh)
        d["fresh"] = true;
    return d;
}

bool isFresh(const Json &d)
{
    const auto it = d.find("fresh");
    return it != d.end() && it->is_boolean() && it->get<bool>();
}

// The type in the message wins over the fallback. Missing SDP throws, which ends the signalling
// step; runChain() logs it and goes on with the next one.
SessionDescription descriptionFrom(const Json &d, const QString &fallbackType)
{
    const std::optional<QString> sdp = textOf(d, "sdp");
    if (!sdp)
        throw WebRtcError("a description without SDP");
    return { textOf(d, "type").value_or(fallbackType), *sdp };
}

} // namespace

// Gives null both for a null stream and for one without a track of that kind, so callers need one
// check.
std::shared_ptr<MediaTrack> WebRtcCall::firstTrack(const std::shared_ptr<MediaStream> &stream,
                                                   MediaKind kind)
{
    if (!stream)
        return nullptr;
    for (const auto &track : stream->tracks()) {
        if (track && track->kind() == kind)
            return track;
    }
    return nullptr;
}

void WebRtcCall::logFailure(const QString &what, const std::exception &e)
{
    logLine(QStringLiteral("call: ") + what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

// Nothing is opened here. _ready exists from construction on, so signalling steps can be queued
// before the start and wait for it.
WebRtcCall::WebRtcCall(QString me,
                       std::shared_ptr<WebRtcStack> stack,
                       Clock &clock,
                       QObject *parent)
    : RoomCall(parent)
    , _me(std::move(me))
    , _stack(std::move(stack))
    , _clock(clock)
{ }

WebRtcCall::~WebRtcCall()
{
    // Steps still waiting for the start wake up, find the call gone and end.
    _ready->succeed();
}

// False covers both a repeated line and a full connection: after 128 different lines a new one is
// refused as well.
bool WebRtcCall::takeLine(Connection &connection, const QString &line)
{
    if (connection.taken.size() >= kMaxLines || connection.taken.contains(line))
        return false;
    connection.taken.insert(line);
    return true;
}

// After close() has set _closed nothing more goes out, even from a step or a stack handler that is
// still finishing.
void WebRtcCall::send(const QString &peer, const Json &d)
{
    if (_sink && !_closed)
        _sink(peer, d);
}

// Drops the device result, so a missing microphone or camera goes unreported here, while an
// exception from the renderer still reaches the caller.
QCoro::Task<> WebRtcCall::start(bool camera, QList<Json> iceServers)
{
    QCoro::Task<bool> starting = startWithDevices(camera, std::move(iceServers));
    co_await std::move(starting);
}

// Opens things in order: renderer, tagging stream, microphone, camera. Just the renderer is
// essential; a failure of the stream or the microphone is caught, and the call goes on without it.
QCoro::Task<bool> WebRtcCall::startWithDevices(bool camera, QList<Json> iceServers)
{
    // Turns null when the call is destroyed during a wait. Test it after each co_await before
    // using a member.
    const QPointer<WebRtcCall> self(this);
    _configuration.iceServers = iceServersFrom(iceServers);

    auto renderer = _stack->createRenderer();
    QCoro::Task<> initialising = renderer->initialize();
    co_await std::move(initialising);
    if (!self)
        co_return false;
    // Stored only after initialising, together with the flag, so releaseOwn() never disposes of a
    // renderer that is not ready.
    _renderer = renderer;
    _rendererReady = true;

    try {
        QCoro::Task<std::shared_ptr<MediaStream>> making
            = _stack->createLocalStream(QStringLiteral("df-") + _me);
        auto blank = co_await std::move(making);
        if (!self)
            co_return false;
        // Without this stream, offers carry no stream tag, and the receiving side makes a stream
        // of its own in onTrack().
        _blankStream = blank;
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("no stream to tag the own tracks"), e);
    }

    bool devices = true;
    try {
        QCoro::Task<std::shared_ptr<MediaStream>> capturing
            = _stack->userMedia({ .audio = AudioCapture {}, .video = std::nullopt });
        auto mic = co_await std::move(capturing);
        if (!self)
            co_return false;
        _micStream = mic;
        _micTrack = firstTrack(mic, MediaKind::audio);
        // A stream that opened without an audio track counts as no microphone.
        devices = bool(_micTrack);
    } catch (const std::exception &e) {
        devices = false;
        logFailure(QStringLiteral("no microphone"), e);
    }
    // _micWanted is read after the wait, so a mute asked for while the device was opening takes
    // effect here. The track is kept but disabled, so it can still go on the senders.
    _micOn = _micTrack && _micWanted;
    if (_micTrack && !_micOn)
        _micTrack->setEnabled(false);

    if (camera && !_closed) {
        QCoro::Task<bool> opening = cameraOn();
        const bool opened = co_await std::move(opening);
        if (!self)
            co_return false;
        // One failure is enough for false: a working microphone with a refused camera gives false.
        devices = devices && opened;
    }
    if (_closed) {
        // Closed while starting: what was made after the close is let go here.
        releaseOwn();
    }
    // Comes after the tracks are in place: queued steps start now, and their first offers and
    // answers can already carry the microphone and camera.
    _ready->succeed();
    notify();
    co_return devices;
}

// Chains ---------------------------------------------------------------------------------------

void WebRtcCall::serial(const QString &peer, Step step)
{
    // Makes the record if there is none. The first step starts the runner; one that arrives while
    // it runs is just appended and picked up by the loop.
    Chain &chain = _people[peer].chain;
    chain.steps.push_back(std::move(step));
    if (chain.running)
        return;
    // Set before runChain() starts, because a step may queue another for the same peer while it
    // runs and must not start a second runner.
    chain.running = true;
    detach(runChain(peer), QStringLiteral("call: signalling"));
}

QCoro::Task<> WebRtcCall::runChain(QString peer)
{
    const QPointer<WebRtcCall> self(this);
    for (;;) {
        // The record stays while its chain runs, whatever the person's phase.
        Chain &chain = _people[peer].chain;
        if (chain.steps.empty()) {
            // Taken out first, because eraseIfEmpty() may destroy the record and the chain with
            // it. The waiters wake last, when `running` is already false, so one that queues a new
            // step starts a new runner.
            std::vector<std::shared_ptr<SharedResult<>>> idle;
            idle.swap(chain.idle);
            chain.running = false;
            eraseIfEmpty(peer);
            for (const auto &waiter : idle)
                waiter->succeed();
            co_return;
        }
        Step step = std::move(chain.steps.front());
        // Removed before it runs, so the limit in handle() counts waiting steps and not the one
        // under way.
        chain.steps.pop_front();
        // A closed call still empties the queue without running it, so that those waiting in
        // settled() are woken.
        if (_closed)
            continue;
        // The step is already off the queue but has not begun. Both the end of the start and
        // close() settle this, hence the second look at _closed.
        if (!_ready->settled()) {
            co_await SharedResult<>::wait(_ready);
            if (!self)
                co_return;
            if (_closed)
                continue;
        }
        try {
            QCoro::Task<> running = step();
            co_await std::move(running);
        } catch (const std::exception &e) {
            // A bad description or a refused candidate drops this step only.
            if (self)
                logFailure(QStringLiteral("a signalling step for a peer failed"), e);
        }
        if (!self)
            co_return;
    }
}

// Returns at once when no runner is active. The wait ends when the chain is empty, so steps added
// while it still runs are waited for too.
QCoro::Task<> WebRtcCall::settled(QString peer)
{
    Person *person = recordOf(peer);
    if (!person || !person->chain.running)
        co_return;
    auto idle = std::make_shared<SharedResult<>>();
    person->chain.idle.push_back(idle);
    co_await SharedResult<>::wait(idle);
}

// Connections ----------------------------------------------------------------------------------

QCoro::Task<> WebRtcCall::retryStep(QString id)
{
    // After a try that made no connection both sides of the comparison are null, so the retry goes
    // ahead. If a new connection has taken the place, they differ and the step ends.
    const Person *peer = peerOf(id);
    // A connection made since (the other side's offer) is the next try already.
    if (_closed || !peer || peer->connection != peer->retrying.lock())
        co_return;
    QCoro::Task<> offering = offerAfresh(id);
    co_await std::move(offering);
}

QCoro::Task<> WebRtcCall::offerAfresh(QString id)
{
    // Must come first: offerStep() does nothing while the record still has a connection.
    dropConnection(id);
    // The other side takes a new offer from either side, and answers it.
    QCoro::Task<> offering = offerStep(id);
    co_await std::move(offering);
}

QCoro::Task<> WebRtcCall::offerStep(QString id)
{
    const Person *record = peerOf(id);
    // An existing connection makes this a no-op, so an offer queued twice does not replace the
    // link the first one made.
    if (_closed || !record || record->connection)
        co_return;
    const QPointer<WebRtcCall> self(this);
    QCoro::Task<std::shared_ptr<Connection>> connecting = connection(id);
    const std::shared_ptr<Connection> peer = co_await std::move(connecting);
    if (!self || !isCurrent(id, peer))
        co_return;

    QList<std::shared_ptr<MediaStream>> streams;
    if (_blankStream)
        streams.append(_blankStream);
    // Audio is added before video, which sets the order of the media sections in the offer. Both
    // are sendRecv even with a null track, so a track that opens later can be put on the sender
    // without a new offer.
    QCoro::Task<std::shared_ptr<RtpTransceiver>> addingAudio = peer->pc->addTransceiver(
        MediaKind::audio, { TransceiverDirection::sendRecv, streams, _micTrack });
    co_await std::move(addingAudio);
    if (!self || !isCurrent(id, peer))
        co_return;
    // A shared screen takes the place of the camera; there is one video sender for both.
    QCoro::Task<std::shared_ptr<RtpTransceiver>> addingVideo = peer->pc->addTransceiver(
        MediaKind::video,
        { TransceiverDirection::sendRecv, streams, _screenTrack ? _screenTrack : _camTrack });
    const std::shared_ptr<RtpTransceiver> video = co_await std::move(addingVideo);
    if (!self || !isCurrent(id, peer))
        co_return;
    // Kept before describe(), whose tuning works on this sender.
    peer->videoSender = video ? video->sender() : nullptr;
    QCoro::Task<bool> offering = describe(id, peer, QStringLiteral("offer"));
    co_await std::move(offering);
}

// False means that nothing was sent. Setting the local description can start candidate gathering,
// so candidates may leave before the description does; the receiver keeps such lines until it has
// a connection.
QCoro::Task<bool> WebRtcCall::describe(QString id, std::shared_ptr<Connection> peer, QString type)
{
    const QPointer<WebRtcCall> self(this);
    QCoro::Task<> tuning = tune(peer);
    co_await std::move(tuning);
    if (!self || !isCurrent(id, peer))
        co_return false;
    QCoro::Task<SessionDescription> creating
        = type == u"offer" ? peer->pc->createOffer() : peer->pc->createAnswer();
    const SessionDescription description = co_await std::move(creating);
    if (!self || !isCurrent(id, peer))
        co_return false;
    QCoro::Task<> setting = peer->pc->setLocalDescription(description);
    co_await std::move(setting);
    if (!self || !isCurrent(id, peer))
        co_return false;
    // An offer before any failure starts a run of tries: the first, or one asked for again.
    const Person *record = peerOf(id);
    // With no failures counted the offer is marked fresh and the other side resets its count.
    // After one failure `attempts` is 1, the mark is left out, and both sides go on counting.
    const bool fresh = type == u"offer" && record && record->attempts == 0;
    send(id, descriptionJson(type, description, fresh));
    co_return true;
}

// The new connection enters the peer's record only when it is whole. Until then a failure, a
// forgotten peer or a close just discards it, and the caller gets null.
QCoro::Task<std::shared_ptr<WebRtcCall::Connection>> WebRtcCall::connection(QString id)
{
    const QPointer<WebRtcCall> self(this);
    auto made = std::make_shared<Connection>();
    // The handlers go to the peer connection, which `made` owns. A strong pointer in them would
    // form a cycle and keep the connection alive.
    const std::weak_ptr<Connection> weak = made;

    PeerHandlers handlers;
    handlers.candidate = [self, id](const IceCandidate &candidate) {
        // An empty candidate marks the end of gathering and is not passed on.
        if (self && !candidate.candidate.isEmpty())
            self->send(id, candidateJson(candidate));
    };
    handlers.track = [self, id, weak](const TrackEvent &event) {
        if (self)
            detach(self->onTrack(id, weak, event), QStringLiteral("call: a peer's track"));
    };
    handlers.state = [self, id, weak](PeerState state) {
        if (self)
            self->onState(id, weak, state);
    };
    // Carries the error out of the catch block, since C++ allows no co_await inside a handler and
    // the clean-up below has to wait.
    std::optional<QString> failure;
    try {
        QCoro::Task<std::shared_ptr<PeerConnection>> creating
            = _stack->createPeerConnection(_configuration, std::move(handlers));
        made->pc = co_await std::move(creating);
        if (!self)
            co_return std::shared_ptr<Connection>();
        made->renderer = _stack->createRenderer();
        QCoro::Task<> initialising = made->renderer->initialize();
        co_await std::move(initialising);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return std::shared_ptr<Connection>();
    // Looked up after the waits, because the record may have been erased or made anew meanwhile.
    Person *peer = peerOf(id);
    if (failure || !peer || _closed) {
        // Of no use: the stack could not make it whole, or the peer or the call went meanwhile.
        const bool counts = failure && peer && !_closed;
        if (made->pc) {
            made->renderer.reset(); // never initialised
            QCoro::Task<> closing = closeConnection(made);
            co_await std::move(closing);
            if (!self)
                co_return std::shared_ptr<Connection>();
        }
        if (counts) {
            // Looked up again after the close was awaited. If another connection has appeared by
            // now, it is the next try and this failure is not counted.
            if (Person *still = peerOf(id); still && !still->connection) {
                still->unmade = true;
                // Left null so that retryStep() finds null equal to the missing connection and
                // offers again.
                still->retrying.reset();
                countFailure(id, QStringLiteral("no connection could be made: ") + *failure);
            }
        }
        co_return std::shared_ptr<Connection>();
    }

    dropConnection(id);
    peer->connection = made;
    peer->unmade = false;
    // This connection is the next try: a retry still waiting is not needed.
    if (peer->retry)
        peer->retry->stop();
    awaitLink(id);
    // With a first line kept at 10 s, a connection made at 39 s gets the lines and one made at 40
    // s does not. They go to `pending`, since no remote description is set yet, and are marked as
    // taken, so the queued "ice" step for the same line adds nothing.
    if (_clock.elapsed() - peer->early.since < kConnectBound) {
        for (const IceCandidate &candidate : std::as_const(peer->early.lines)) {
            if (takeLine(*made, candidate.candidate))
                made->pending.append(candidate);
        }
    }
    peer->early = {};
    notify();
    co_return made;
}

void WebRtcCall::handle(const QString &from, const Json &d)
{
    if (!d.is_object())
        return;
    const Person *person = recordOf(from);
    // With 64 steps waiting, further signals from this peer are dropped until one has been taken
    // off.
    if (person && person->chain.steps.size() >= kMaxSteps)
        return; // a peer sending faster than its steps run
    const std::optional<QString> kind = textOf(d, "k");
    if (kind == u"ice") {
        // Checked before queueing, so a malformed candidate does not use up a step; handleStep()
        // reads it from the message again.
        const std::optional<IceCandidate> candidate = candidateFrom(d);
        if (!candidate)
            return;
        // Kept at once, outside the chain, so a connection the offer makes later finds it.
        if (!connectionTo(from))
            keepEarly(from, *candidate);
        // Someone not met may have had the line kept beside their held offer, but gets no step for
        // it.
        if (!peerOf(from))
            return;
    } else if (kind == u"call") {
        if (!peerOf(from))
            return; // meeting them makes this side's offer anyway
    } else if (kind == u"offer" || kind == u"answer") {
        const std::optional<QString> sdp = textOf(d, "sdp");
        // Too long means more than 65536 UTF-16 units. A description without SDP is let through
        // and fails later, in its step.
        if (sdp && sdp->size() > kMaxDescription)
            return;
        if (!peerOf(from)) {
            if (kind == u"offer")
                hold(from, d);
            return;
        }
    } else {
        return;
    }
    // The message is copied, as the step may run much later. The bare `this` holds because
    // runChain() checks that the call still exists before it goes on to another step.
    serial(from, [this, from, d] { return handleStep(from, d); });
}

void WebRtcCall::hold(const QString &from, const Json &offer)
{
    const Millis now = _clock.elapsed();
    // Never shown: their lines go with their offer.
    std::size_t holding = 0;
    // Old offers are cleared before counting, so they take no room from a new sender.
    for (auto &[id, person] : _people) {
        if (person.held && now - person.held->at >= kConnectBound)
            person.held.reset();
        holding += person.held ? 1 : 0;
    }
    std::erase_if(_people, [](const auto &person) { return empty(person.second); });
    // Looked up after the erase, which may have removed this very record.
    const Person *known = recordOf(from);
    // With eight offers held, a ninth sender is refused, while one of the eight may still replace
    // its own.
    if (!(known && known->held) && holding >= kMaxHeld)
        return;
    // An existing entry is reused, so the candidate lines kept with it survive a newer offer. Its
    // time is renewed, so the wait counts from the latest offer.
    std::optional<Held> &held = _people[from].held;
    if (!held)
        held.emplace();
    held->offer = offer;
    held->at = now;
}

void WebRtcCall::keepEarly(const QString &from, const IceCandidate &candidate)
{
    Early *early = nullptr;
    // Someone met uses the record's own list; anyone else needs a held offer, whose list is used
    // instead.
    if (Person *person = recordOf(from))
        early = person->phase == Phase::met ? &person->early
            : person->held                  ? &person->held->early
                                            : nullptr;
    if (!early)
        return; // someone not in the room gets no connection to keep lines for
    const Millis now = _clock.elapsed();
    // Comes before the duplicate check, so a line sent again after the old batch ran out is kept
    // anew.
    if (now - early->since >= kConnectBound)
        early->lines.clear(); // their connection never came
    const bool known
        = std::any_of(early->lines.cbegin(), early->lines.cend(), [&](const auto &kept) {
              return kept.candidate == candidate.candidate;
          });
    if (known || early->lines.size() >= kMaxLines)
        return;
    // Later lines do not extend the time: with lines at 0 s and 20 s, one at 31 s clears both and
    // starts a new batch.
    if (early->lines.isEmpty())
        early->since = now;
    early->lines.append(candidate);
}

QCoro::Task<> WebRtcCall::handleStep(QString from, Json d)
{
    // Checked again because the call may have closed between queueing and running.
    if (_closed || !d.is_object())
        co_return;
    const std::optional<QString> kind = textOf(d, "k");
    if (kind == u"offer") {
        QCoro::Task<> taking = takeOffer(from, d);
        co_await std::move(taking);
    } else if (kind == u"call") {
        QCoro::Task<> offering = offerAsked(from);
        co_await std::move(offering);
    } else if (kind == u"answer") {
        const std::shared_ptr<Connection> peer = connectionTo(from);
        if (!peer || peer->remoteSet)
            co_return; // no connection, or a second answer
        const QPointer<WebRtcCall> self(this);
        QCoro::Task<> setting
            = peer->pc->setRemoteDescription(descriptionFrom(d, QStringLiteral("answer")));
        co_await std::move(setting);
        if (!self || !isCurrent(from, peer))
            co_return;
        // Set after the description was accepted; if that throws, the flag stays false and a later
        // answer can still be tried.
        peer->remoteSet = true;
        QCoro::Task<> flushing = flush(peer);
        co_await std::move(flushing);
    } else if (kind == u"ice") {
        const std::shared_ptr<Connection> peer = connectionTo(from);
        const std::optional<IceCandidate> candidate = candidateFrom(d);
        // Without a connection the step just ends; a line kept early is still there for the
        // connection made later.
        if (!peer || !candidate)
            co_return;
        if (!takeLine(*peer, candidate->candidate))
            co_return; // kept early and flushed already, or sent twice
        // The stack takes candidates only after a remote description, so until then the line waits
        // for flush().
        if (!peer->remoteSet) {
            peer->pending.append(*candidate);
            co_return;
        }
        QCoro::Task<> adding = peer->pc->addIceCandidate(*candidate);
        co_await std::move(adding);
    }
}

QCoro::Task<> WebRtcCall::takeOffer(QString from, Json d)
{
    const QPointer<WebRtcCall> self(this);
    // Read before anything is dropped, so an offer without SDP throws here and leaves the present
    // connection as it was.
    const SessionDescription offer = descriptionFrom(d, QStringLiteral("offer"));
    Person *record = peerOf(from);
    if (!record)
        co_return; // forgotten since
    if (isFresh(d)) {
        // The other side starts a new run of tries, so this side counts afresh with it.
        record->attempts = 0;
        record->gaveUp = false;
    }
    // An offer is answered on a new connection, not renegotiated on the old one.
    dropConnection(from);
    QCoro::Task<std::shared_ptr<Connection>> connecting = connection(from);
    const std::shared_ptr<Connection> peer = co_await std::move(connecting);
    if (!self || !isCurrent(from, peer))
        co_return;
    QCoro::Task<> setting = peer->pc->setRemoteDescription(offer);
    co_await std::move(setting);
    if (!self || !isCurrent(from, peer))
        co_return;
    peer->remoteSet = true;

    // Setting the offer created these transceivers, so the list is read after it.
    const QList<std::shared_ptr<RtpTransceiver>> transceivers = peer->pc->transceivers();
    for (const auto &transceiver : transceivers) {
        // Transceivers created by a remote offer start as receive-only; without this the answer
        // would send no media back.
        transceiver->setDirection(TransceiverDirection::sendRecv);
        const std::shared_ptr<RtpSender> sender = transceiver->sender();
        if (!sender)
            continue;
        if (_blankStream) {
            try {
                sender->setStreams({ _blankStream });
            } catch (const std::exception &e) {
                logFailure(QStringLiteral("could not tag a sender"), e);
            }
        }
        const auto receiver = transceiver->receiver();
        const auto incoming = receiver ? receiver->track() : nullptr;
        if (!incoming)
            continue;
        std::shared_ptr<MediaTrack> outgoing;
        if (incoming->kind() == MediaKind::audio) {
            outgoing = _micTrack;
        } else {
            // Remembered even when there is no camera or screen yet, so that video turned on later
            // has a sender to go to.
            peer->videoSender = sender;
            outgoing = _screenTrack ? _screenTrack : _camTrack;
        }
        if (!outgoing)
            continue;
        QCoro::Task<> replacing = sender->replaceTrack(outgoing);
        co_await std::move(replacing);
        if (!self || !isCurrent(from, peer))
            co_return;
    }
    // Comes after the loop, so the answer covers the new directions and tuning finds the video
    // sender.
    QCoro::Task<bool> answering = describe(from, peer, QStringLiteral("answer"));
    const bool answered = co_await std::move(answering);
    if (!answered)
        co_return;
    // Done after the answer is sent, so slow or refused candidates do not hold it up.
    QCoro::Task<> flushing = flush(peer);
    co_await std::move(flushing);
}

QCoro::Task<> WebRtcCall::flush(std::shared_ptr<Connection> peer)
{
    QList<IceCandidate> pending;
    // Emptied before the first wait, so the loop walks a private list that nothing else can
    // change. A refused candidate is logged and the rest are still tried.
    pending.swap(peer->pending);
    const QPointer<WebRtcCall> self(this);
    for (const IceCandidate &candidate : std::as_const(pending)) {
        try {
            QCoro::Task<> adding = peer->pc->addIceCandidate(candidate);
            co_await std::move(adding);
        } catch (const std::exception &e) {
            if (self)
                logFailure(QStringLiteral("a peer's candidate was refused"), e);
        }
        if (!self)
            co_return;
    }
}

QCoro::Task<> WebRtcCall::tune(std::shared_ptr<Connection> peer)
{
    if (!peer->videoSender)
        co_return;
    // The sender's own parameters are read, changed and given back, as setParameters() expects.
    RtpParameters parameters = peer->videoSender->parameters();
    if (parameters.encodings.isEmpty())
        co_return;
    // Depends on _screenTrack as it is now, so tune again after sharing starts or stops.
    const bool sharing = bool(_screenTrack);
    RtpEncodingParameters &first = parameters.encodings.first();
    // For example, sharing allows 2,500,000 bit/s at 20 frames a second, the camera 600,000 at 24.
    first.maxBitrate = sharing ? kScreenBitrate : kCameraBitrate;
    first.maxFramerate = sharing ? kScreenFramerate : kCameraFramerate;
    parameters.degradationPreference
        = sharing ? DegradationPreference::maintainFramerate : DegradationPreference::balanced;
    const QPointer<WebRtcCall> self(this);
    // A refusal is not fatal: the video goes on with the limits it had.
    try {
        QCoro::Task<> setting = peer->videoSender->setParameters(parameters);
        co_await std::move(setting);
    } catch (const std::exception &e) {
        if (self)
            logFailure(QStringLiteral("the encoder kept its limits"), e);
    }
}

QCoro::Task<> WebRtcCall::onTrack(QString id, std::weak_ptr<Connection> weak, TrackEvent event)
{
    const std::shared_ptr<Connection> peer = weak.lock();
    if (!peer || !event.track || event.track->kind() != MediaKind::video)
        co_return; // the stack plays received sound by itself
    peer->hasVideo = true;
    const QPointer<WebRtcCall> self(this);
    // A sender without a tagging stream gives an empty list; the track then goes into a local
    // stream, made once per connection and reused.
    std::shared_ptr<MediaStream> stream = event.streams.isEmpty() ? nullptr : event.streams.first();
    if (!stream) {
        try {
            if (!peer->incoming) {
                QCoro::Task<std::shared_ptr<MediaStream>> making
                    = _stack->createLocalStream(QStringLiteral("df-in-") + id);
                auto incoming = co_await std::move(making);
                if (!self)
                    co_return;
                peer->incoming = incoming;
            }
            peer->incoming->addTrack(event.track);
            stream = peer->incoming;
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            logFailure(QStringLiteral("no stream for a peer's video"), e);
        }
    }
    // Checked after the possible wait, as the connection may have been replaced while the stream
    // was made.
    if (stream && isCurrent(id, peer) && peer->renderer)
        peer->renderer->setStream(stream);
    notify();
}

void WebRtcCall::dropConnection(const QString &id)
{
    Person *peer = peerOf(id);
    if (!peer || !peer->connection)
        return;
    // Taken from the record before the close begins, so steps still waiting on this connection
    // find it no longer current. The rest of the record, such as the failure count, stays.
    std::shared_ptr<Connection> connection = std::move(peer->connection);
    peer->connection.reset();
    // Without this the timer for the old link could go off and count a failure for a connection
    // let go on purpose.
    stopAwaiting(id);
    detach(closeConnection(std::move(connection)), QStringLiteral("call: letting a connection go"));
}

// Needs a connection with a peer connection in it. Holding it by value keeps it alive through the
// wait, and the clean-up goes on even if the call itself is gone.
QCoro::Task<> WebRtcCall::closeConnection(std::shared_ptr<Connection> connection)
{
    const QPointer<WebRtcCall> self(this);
    try {
        QCoro::Task<> closing = connection->pc->close();
        co_await std::move(closing);
        if (connection->renderer) {
            connection->renderer->setStream(nullptr);
            connection->renderer->dispose();
        }
        if (connection->incoming)
            connection->incoming->release();
    } catch (const std::exception &e) {
        if (self)
            logFailure(QStringLiteral("a peer's connection did not close cleanly"), e);
    }
    if (self)
        notify();
}

QCoro::Task<> WebRtcCall::close()
{
    // A second call returns at once and does not wait for the first to finish.
    if (_closed)
        co_return;
    // Set before any wait: from here send() is silent and chains drop their steps.
    _closed = true;
    // Stopped, not destroyed: close may run from inside one of them.
    for (const auto &[id, person] : _people) {
        for (const auto *timer : { &person.retry, &person.bound, &person.grace }) {
            if (*timer)
                (*timer)->stop();
        }
    }
    if (_soundCheck)
        _soundCheck->stop();
    // Steps still waiting for the start wake up and find the call closed.
    _ready->succeed();
    const QPointer<WebRtcCall> self(this);
    QCoro::Task<> stopping = stopSharing();
    co_await std::move(stopping);
    if (!self)
        co_return;
    // Collected first, because _people could change during the waits below and break a loop over
    // it.
    QList<std::shared_ptr<Connection>> open;
    for (auto &[id, person] : _people) {
        if (person.connection)
            open.append(std::exchange(person.connection, nullptr));
    }
    for (const auto &connection : std::as_const(open)) {
        QCoro::Task<> closing = closeConnection(connection);
        co_await std::move(closing);
        if (!self)
            co_return;
    }
    // Comes last, so the own tracks stop only after the connections that send them were closed.
    releaseOwn();
}

// May run more than once, from close() and from a start that ends after it: what is released is
// reset or unflagged, so a second run skips it. A shared screen is not handled here.
void WebRtcCall::releaseOwn()
{
    releaseCapture(_micStream, _micTrack);
    releaseCapture(_camStream, _camTrack);
    if (_blankStream) {
        _blankStream->release();
        _blankStream.reset();
    }
    if (_rendererReady) {
        _rendererReady = false;
        _renderer->setStream(nullptr);
        _renderer->dispose();
    }
}

// Takes the members by reference so that they end up null, which hasMic() and hasCam() then
// report. Null arguments are fine.
void WebRtcCall::releaseCapture(std::shared_ptr<MediaStream> &stream,
                                std::shared_ptr<MediaTrack> &track)
{
    if (track)
        track->stop();
    if (stream)
        stream->release();
    track.reset();
    stream.reset();
}

} // namespace df

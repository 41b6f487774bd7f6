/*
 * Plays a WebRTC stack in memory, so that call code can run without devices or a network.
 * Connections, senders and renderers append a line to one shared record for what they are asked to
 * do, which lets a test compare the order of steps across objects. Tests script the outcome
 * through flags that make a step throw or wait, and play the remote side through the emit methods,
 * which call the handlers given when the connection was created. Session descriptions are plain
 * text naming the stack and connection that made them, and lookups by peer rely on that text.
 */
#include "fake_webrtc_stack.h"

namespace df::testing {

namespace {

QString kindName(MediaKind kind)
{
    return kind == MediaKind::audio ? QStringLiteral("audio") : QStringLiteral("video");
}

QString trackName(const std::shared_ptr<MediaTrack> &track)
{
    return track ? track->id() : QStringLiteral("nothing");
}

} // namespace

QCoro::Task<> FakeSender::replaceTrack(std::shared_ptr<MediaTrack> track)
{
    _track = std::move(track);
    // The parameter has been moved from by now, so the line must be built from the member.
    // Removing a track is recorded as "sends nothing".
    _record->append(_name + " sends " + trackName(_track));
    co_return;
}

void FakeSender::setStreams(QList<std::shared_ptr<MediaStream>> streams)
{
    // Each call replaces the earlier ids instead of adding to them.
    streamIds.clear();
    for (const auto &stream : streams)
        streamIds.append(stream->id());
}

QCoro::Task<> FakeSender::setParameters(RtpParameters parameters)
{
    current = parameters;
    ++parameterWrites;
    // At least one encoding must be present. Only the first reaches the record, while `current`
    // keeps them all.
    const RtpEncodingParameters &first = parameters.encodings.first();
    const char *preference
        = parameters.degradationPreference == DegradationPreference::maintainFramerate
        ? "maintain-framerate"
        : "balanced";
    // A limit that is not set appears as -1, so no limits at all reads "limits -1/-1", followed by
    // the preference.
    _record->append(QStringLiteral("%1 limits %2/%3 %4")
                        .arg(_name)
                        .arg(first.maxBitrate.value_or(-1))
                        .arg(first.maxFramerate.value_or(-1))
                        .arg(preference));
    co_return;
}

FakePeerConnection::FakePeerConnection(FakeStack &stack,
                                       int number,
                                       PeerConfiguration configuration,
                                       PeerHandlers handlers)
    : number(number)
    , configuration(std::move(configuration))
    , _stack(stack)
    , _handlers(std::move(handlers))
{ }

QCoro::Task<std::shared_ptr<RtpTransceiver>>
FakePeerConnection::addTransceiver(MediaKind kind, TransceiverInit init)
{
    auto sender = std::make_shared<FakeSender>(name() + " " + kindName(kind), _stack.record);
    sender->setTrack(init.track);
    sender->setStreams(init.streams);
    auto transceiver
        = std::make_shared<FakeTransceiver>(kind, sender, name() + "-in-" + kindName(kind));
    transceiver->direction = init.direction;
    _transceivers.append(transceiver);
    // Passing all the strings to one arg() call fills the places in a single pass, so a percent
    // sign inside a name is not taken for another place. Without a track or streams the line ends
    // "track=nothing streams=".
    _stack.record->append(
        QStringLiteral("%1 add %2 track=%3 streams=%4")
            .arg(name(), kindName(kind), trackName(init.track), sender->streamIds.join(',')));
    co_return transceiver;
}

QList<std::shared_ptr<RtpTransceiver>> FakePeerConnection::transceivers() const
{
    return { _transceivers.cbegin(), _transceivers.cend() };
}

std::shared_ptr<FakeTransceiver> FakePeerConnection::transceiverOf(MediaKind kind) const
{
    // The first transceiver of the kind wins. A null result is normal before one has been added or
    // a remote offer applied, and emitTrack handles it.
    for (const auto &transceiver : _transceivers) {
        if (transceiver->kind == kind)
            return transceiver;
    }
    return nullptr;
}

std::shared_ptr<FakeSender> FakePeerConnection::videoSender() const
{
    const auto video = transceiverOf(MediaKind::video);
    return video ? video->fakeSender : nullptr;
}

QString FakePeerConnection::sdpPrefix() const
{
    // With the label "ann" the text starts "sdp-ann-", which is what connectionWith("ann") looks
    // for on the other side. Without a label the connection's name follows "sdp-" directly.
    return "sdp-" + (_stack.label.isEmpty() ? QString() : _stack.label + "-") + name() + "-";
}

QCoro::Task<SessionDescription> FakePeerConnection::createOffer()
{
    // Numbering starts at 1 for each connection, so a renewed offer differs from the one before
    // it, whereas answers repeat the same text.
    co_return SessionDescription { "offer",
                                   sdpPrefix() + QStringLiteral("offer-%1").arg(++_offers) };
}

QCoro::Task<SessionDescription> FakePeerConnection::createAnswer()
{
    co_return SessionDescription { "answer", sdpPrefix() + "answer" };
}

QCoro::Task<> FakePeerConnection::setLocalDescription(SessionDescription description)
{
    _stack.record->append(name() + " local " + description.type);
    co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(SessionDescription description)
{
    // Throwing before anything is stored means a refused description leaves neither a record line
    // nor a changed remoteSdp.
    if (description.sdp == u"bad")
        throw WebRtcError("unreadable SDP");
    _stack.record->append(name() + " remote " + description.type + " " + description.sdp);
    remoteSdp = description.sdp;
    // Applying an offer makes the transceivers it describes, as a real stack does.
    if (description.type == u"offer" && _transceivers.isEmpty()) {
        // Only a connection with no transceivers gets this pair, so one that added its own, or a
        // second offer, gains no duplicates. No "add" line is written for them.
        for (MediaKind kind : { MediaKind::audio, MediaKind::video }) {
            auto sender
                = std::make_shared<FakeSender>(name() + " " + kindName(kind), _stack.record);
            _transceivers.append(
                std::make_shared<FakeTransceiver>(kind, sender, name() + "-in-" + kindName(kind)));
        }
    }
    co_return;
}

QCoro::Task<> FakePeerConnection::addIceCandidate(IceCandidate candidate)
{
    // A refused candidate appears neither in `added` nor in the record.
    if (refusedLines.contains(candidate.candidate))
        throw WebRtcError("refused candidate");
    added.append(candidate);
    _stack.record->append(name() + " ice " + candidate.candidate);
    co_return;
}

QCoro::Task<QList<StatsReport>> FakePeerConnection::stats()
{
    if (failStats)
        throw WebRtcError("no statistics");
    // A copy: co_return here moves from what it names, and the next read would find nothing.
    QList<StatsReport> now = reports;
    co_return now;
}

QCoro::Task<> FakePeerConnection::close()
{
    // Set before the wait, so the emit methods fall silent as soon as closing begins. The "closed"
    // line is written only once a held close is released, which lets a test look at the time in
    // between.
    closed = true;
    if (const auto held = _stack.holdClose) {
        co_await SharedResult<>::wait(held);
    }
    _stack.record->append(name() + " closed");
}

void FakePeerConnection::emitCandidate(const IceCandidate &candidate)
{
    if (!closed && _handlers.candidate)
        _handlers.candidate(candidate);
}

void FakePeerConnection::emitTrack(MediaKind kind, bool withStream)
{
    if (closed || !_handlers.track)
        return;
    TrackEvent event;
    // Without a transceiver of this kind the event carries a null transceiver and a freshly made
    // track. With `withStream` false the stream list stays empty, a case the receiving code has to
    // cope with.
    event.transceiver = transceiverOf(kind);
    event.track = event.transceiver ? event.transceiver->receiver()->track()
                                    : std::make_shared<FakeTrack>(name() + "-in", kind);
    if (withStream)
        event.streams.append(std::make_shared<FakeStream>(name() + "-remote"));
    _handlers.track(event);
}

void FakePeerConnection::emitState(PeerState state)
{
    if (!closed && _handlers.state)
        _handlers.state(state);
}

QCoro::Task<> FakeRenderer::initialize()
{
    // A failure leaves `initialized` false.
    if (_fail)
        throw WebRtcError("no renderer");
    initialized = true;
    co_return;
}

void FakeRenderer::setStream(std::shared_ptr<MediaStream> stream)
{
    _stream = std::move(stream);
    _record->append(_name + " shows " + (_stream ? _stream->id() : QStringLiteral("nothing")));
}

void FakeRenderer::dispose()
{
    disposed = true;
    _record->append(_name + " disposed");
}

QCoro::Task<std::shared_ptr<PeerConnection>>
FakeStack::createPeerConnection(PeerConfiguration configuration, PeerHandlers handlers)
{
    if (failConnections)
        throw WebRtcError("no peer connection");
    // Numbers follow the count of connections made so far, starting at 1. A refused attempt throws
    // earlier and uses up no number.
    auto pc = std::make_shared<FakePeerConnection>(
        *this, int(connections.size()) + 1, std::move(configuration), std::move(handlers));
    connections.append(pc);
    record->append(pc->name() + " created");
    co_return pc;
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeStack::userMedia(UserMediaRequest request)
{
    lastUserMedia = request;
    if (holdCapture) {
        // The local copy keeps the awaited result even if the test replaces holdCapture meanwhile.
        // The failure flags are read after the wait, so a test can still change them while the
        // capture is held.
        const auto hold = holdCapture;
        co_await SharedResult<>::wait(hold);
    }
    // One request yields one device: if audio is asked for, the result is "mic" and any video part
    // is ignored.
    const bool audio = request.audio.has_value();
    const QString name = audio ? QStringLiteral("mic") : QStringLiteral("cam");
    if ((audio && failMic) || (!audio && failCam))
        throw WebRtcError("the device refused");
    auto stream = std::make_shared<FakeStream>(name);
    if (!(audio && micWithoutTrack))
        stream->addTrack(
            std::make_shared<FakeTrack>(name, audio ? MediaKind::audio : MediaKind::video));
    // `streams` keeps only the latest capture under a name, while `captures` keeps each one in
    // order.
    streams[name] = stream;
    captures.append(stream);
    record->append("capture " + name);
    co_return stream;
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeStack::displayMedia(DisplayMediaRequest request)
{
    lastDisplayMedia = request;
    // The request is already stored, so a test can inspect it even when the capture fails. A blank
    // source, by contrast, succeeds but gives a stream without a track.
    if (failingSources.contains(request.sourceId))
        throw WebRtcError("the capture failed");
    const QString name = "screen:" + request.sourceId;
    auto stream = std::make_shared<FakeStream>(name);
    if (!blankSources.contains(request.sourceId))
        stream->addTrack(std::make_shared<FakeTrack>(name, MediaKind::video));
    streams[name] = stream;
    captures.append(stream);
    record->append("capture " + name);
    co_return stream;
}

QCoro::Task<QList<CaptureSource>>
FakeStack::captureSources(QList<CaptureSourceKind> kinds, int thumbnailWidth, int thumbnailHeight)
{
    QStringList asked;
    for (CaptureSourceKind kind : kinds)
        asked.append(kind == CaptureSourceKind::screen ? "screen" : "window");
    // Asking for screens and windows at 320 by 180 is kept as "screen,window 320x180", and this
    // happens before a scripted failure.
    sourceRequest
        = QStringLiteral("%1 %2x%3").arg(asked.join(',')).arg(thumbnailWidth).arg(thumbnailHeight);
    if (failSources)
        throw WebRtcError("no capturer");
    co_return sources;
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeStack::createLocalStream(QString id)
{
    if (failLocalStream)
        throw WebRtcError("no streams today");
    auto stream = std::make_shared<FakeStream>(id);
    streams[id] = stream;
    record->append("stream " + id);
    co_return stream;
}

std::shared_ptr<VideoRenderer> FakeStack::createRenderer()
{
    auto renderer = std::make_shared<FakeRenderer>(
        QStringLiteral("renderer%1").arg(++_nextRenderer), record, failRenderer);
    renderers.append(renderer);
    return renderer;
}

std::shared_ptr<FakePeerConnection> FakeStack::connectionWith(const QString &other) const
{
    // Matches on the remote description, so a connection is not found until one has been applied.
    // If several belong to the same peer, the earliest created is returned.
    for (const auto &pc : connections) {
        if (pc->remoteSdp.startsWith("sdp-" + other + "-"))
            return pc;
    }
    return nullptr;
}

std::shared_ptr<FakeTrack> FakeStack::track(const QString &name) const
{
    const auto found = stream(name);
    // A stream can exist without tracks, as with micWithoutTrack or a blank source, so both cases
    // give null. The cast below relies on streams holding only FakeTrack objects.
    if (!found || found->tracks().isEmpty())
        return nullptr;
    return std::static_pointer_cast<FakeTrack>(found->tracks().first());
}

std::shared_ptr<FakeStream> FakeStack::stream(const QString &name) const
{
    const auto it = streams.find(name);
    return it == streams.end() ? nullptr : it->second;
}

} // namespace df::testing

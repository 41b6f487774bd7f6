/*
 * Runs a WebRTC connection on a webrtcbin element placed in a shared CallPipeline. Signals from
 * webrtcbin arrive with a PeerSide, are posted to the UI thread and reach the GstPeer there
 * through a weak pointer, which passes them to the handlers. Requests go the other way: a
 * coroutine emits a webrtcbin signal with a promise and awaits the reply. A received pad is
 * matched under PeerSide's lock with the track that adopt() registered for its transceiver, then
 * gets its own decoding branch. teardown() marks both sides closed, detaches the senders and
 * leaves the removal of elements to the pipeline's retire().
 */
#include "gst_peer.h"

#include <QUrl>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

namespace df::plugins::gst {

// What GStreamer's threads reach of a peer: its pipeline, the tracks its transceivers receive,
// and the decoding branches made for them.
class PeerSide
{
public:
    // One decoding branch. For video and for dropped streams level and output stay null, so a set
    // level also marks the branch as audio.
    struct Incoming
    {
        // An own reference, like the one on level; the retire step in teardown() gives both back
        // after the bin has left the pipeline.
        GstElement *bin = nullptr;
        GstElement *level = nullptr;
        GstPad *output = nullptr; // the sound output's input, for audio
    };

    std::shared_ptr<CallPipeline> pipeline;
    // Weak, because the signal connections of webrtcbin hold this object: a strong pointer would
    // keep the peer alive through its own element, and its destructor would not run unless
    // somebody closed it first.
    std::weak_ptr<GstPeer> peer;
    // Guards tracks, incoming and closed, which both padAdded() and the peer's own methods use.
    // pipeline and peer are filled in before the signals are connected and stay as they are.
    std::mutex lock;
    // The keys are bare pointers without a reference. The wrappers in GstPeer::_transceivers keep
    // the transceivers alive, so teardown() empties this map before it drops the wrappers.
    QHash<GstWebRTCRTPTransceiver *, std::shared_ptr<RemoteTrack>> tracks;
    QList<Incoming> incoming;
    bool closed = false;

    void padAdded(GstPad *pad);
};

namespace {

using SideRef = std::shared_ptr<PeerSide>;

// Each signal connection owns a heap-allocated shared pointer; GLib calls this when it lets go of
// the closure, so the PeerSide outlives every callback that uses it.
void freeSide(gpointer data, GClosure *)
{
    delete static_cast<SideRef *>(data);
}

SideRef &sideOf(gpointer data)
{
    return *static_cast<SideRef *>(data);
}

// The candidate text belongs to the emission, so it is copied into a QString before the work is
// posted. A peer that has gone by then is skipped.
void onCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    const SideRef &side = sideOf(data);
    post(side->pipeline->ui(), [weak = side->peer, mline, line = QString::fromUtf8(candidate)] {
        if (const auto peer = weak.lock())
            peer->candidateFound(mline, line);
    });
}

// The notification carries no value, so the state is read here, at the time of the change, and
// travels with the posted call.
void onState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    const SideRef &side = sideOf(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    post(side->pipeline->ui(), [weak = side->peer, state] {
        if (const auto peer = weak.lock())
            peer->stateChanged(state);
    });
}

// pad-added also fires for the sink pads this side requests for sending; source pads are the ones
// that carry received media.
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // A GStreamer thread: nothing may escape into C.
    try {
        sideOf(data)->padAdded(pad);
    } catch (const std::exception &error) {
        qWarning("call: a received stream could not be played: %s", error.what());
    }
}

PeerState peerState(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
        return PeerState::fresh;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerState::closed;
    }
    // Reached only by a value outside the enumerators above, which counts as a fresh connection.
    return PeerState::fresh;
}

// Anything that is not video is taken as audio, a transceiver of unknown kind included.
MediaKind kindOf(GstWebRTCRTPTransceiver *transceiver)
{
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    return kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::video : MediaKind::audio;
}

GstWebRTCRTPTransceiverDirection gstDirection(TransceiverDirection direction)
{
    switch (direction) {
    case TransceiverDirection::sendRecv:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case TransceiverDirection::sendOnly:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case TransceiverDirection::recvOnly:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case TransceiverDirection::inactive:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    }
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

// "stun:host:port" as webrtcbin spells it; TURN with its credentials in the address.
std::optional<QString> serverAddress(const QString &url, const IceServer &server)
{
    // Index -1 means no colon and 0 means an empty scheme; neither is an address. An empty result
    // makes build() skip the url.
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const QString scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    rest = rest.section(u'?', 0, 0);
    if (rest.startsWith(u"//"))
        rest = rest.mid(2);
    // An @ already in the url would clash with the one put in below between the credentials and
    // the host.
    if (rest.isEmpty() || rest.contains(u'@'))
        return std::nullopt;
    if (scheme == u"stun")
        return QStringLiteral("stun://") + rest;
    if (scheme != u"turn" && scheme != u"turns")
        return std::nullopt;
    // Percent-encoding keeps a colon, slash or @ inside the username or credential from being read
    // as a separator of the address.
    const auto encode
        = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return scheme + QStringLiteral("://") + encode(server.username) + u':'
        + encode(server.credential) + u'@' + rest;
}

// libnice gathers on the machine's addresses but never on loopback by itself; 127.0.0.1 is
// added for the agent to gather on that alone.
void gatherOnLoopback(GObject *ice)
{
    // Reading the property yields a new reference, which is dropped at the end. The address has to
    // be in place before gathering starts, so build() calls this while it sets up the element.
    GObject *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(NICE_AGENT(agent), &loopback);
    g_object_unref(agent);
}

// Whether libnice finds an address other than loopback to gather on.
bool hasOutsideAddress()
{
    // FALSE leaves loopback addresses out of the list. An empty GList is a null pointer, so the
    // null test is the emptiness test.
    GList *addresses = nice_interfaces_get_local_ips(FALSE);
    const bool any = addresses != nullptr;
    g_list_free_full(addresses, g_free);
    return any;
}

// The result owns the parsed message, and the caller frees both with
// gst_webrtc_session_description_free(). The type is checked before parsing, so that throw has
// nothing to release.
GstWebRTCSessionDescription *gstDescription(const SessionDescription &description)
{
    GstWebRTCSDPType type;
    if (description.type == u"offer")
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (description.type == u"answer")
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    else
        throw WebRtcError("a description is an offer or an answer");
    GstSDPMessage *sdp = nullptr;
    gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp);
    // A message without a single media line is refused like one that failed to parse. It has no
    // other owner yet, so it is freed before the throw.
    if (!sdp || gst_sdp_message_medias_len(sdp) == 0) {
        if (sdp)
            gst_sdp_message_free(sdp);
        throw WebRtcError("the session description does not parse");
    }
    return gst_webrtc_session_description_new(type, sdp);
}

} // namespace

// Finds the track for a new stream, builds a matching branch, links it from its far end back to
// the pad, and then tells the peer on the UI thread.
void PeerSide::padAdded(GstPad *pad)
{
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    // Held to the end of the method. teardown() therefore either finds this branch in incoming, or
    // has set closed before the lookup below and the stream counts as unwanted.
    std::lock_guard guard(lock);
    const auto track = transceiver ? tracks.value(transceiver) : nullptr;
    // From here on the pointer serves as an identity only: the posted call compares it with the
    // known wrappers and does not dereference it.
    if (transceiver)
        gst_object_unref(transceiver);
    // Nobody waits for this stream (closing, or not ours): it is read and dropped.
    const bool wanted = track && !closed;
    // An unlinked pad would return a not-linked error to whatever pushes into it, so even an
    // unwanted stream gets a sink. With sync and async off, the sink neither waits for the clock
    // nor holds up a state change.
    QString description = QStringLiteral("queue ! fakesink sync=false async=false");
    // The level interval is in nanoseconds: 100000000 is a tenth of a second, so about ten peaks a
    // second reach the track.
    if (wanted && track->kind() == MediaKind::audio) {
        // Decoded on the jitter buffer's own thread; the queue at the end keeps the mixer's
        // pace from holding it.
        description = QStringLiteral(
            "rtpopusdepay ! opusdec plc=true ! audioconvert"
            " ! level name=level interval=100000000 post-messages=true ! audioconvert"
            " ! audioresample ! queue");
    } else if (wanted) {
        // The leading queue moves decoding to a thread of its own. The appsink keeps one frame and
        // drops the older one when a new one comes, so a slow viewer sees the latest picture and
        // does not stall the decoder.
        description = QStringLiteral(
            "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx"
            " ! appsink name=frames sync=false max-buffers=1 drop=true async=false");
    }
    Incoming branch;
    branch.bin = parseBin(description);
    // Takes a reference of our own, so the bin stays valid after the pipeline has removed it and
    // until teardown() is done with it.
    gst_object_ref_sink(branch.bin);
    if (wanted && track->kind() == MediaKind::audio) {
        // release() moves the reference from the smart pointer into the branch, which from now on
        // has to give it back.
        branch.level = child(branch.bin, "level").release();
        // The watcher holds the track weakly, so watching a level does not prolong the track's
        // life; a peak that arrives after the track has gone is ignored.
        std::weak_ptr<RemoteTrack> weak = track;
        pipeline->watchLevel(branch.level, [weak](double peak) {
            if (const auto heard = weak.lock())
                heard->setLevel(peak);
        });
    } else if (wanted) {
        track->frames()->attach(child(branch.bin, "frames").get());
    }
    // The bin joins the pipeline before any pad is linked, because GStreamer refuses to link pads
    // whose elements do not share a parent hierarchy.
    pipeline->add(branch.bin);
    if (branch.level) {
        // The output side is linked before the input below, so the first decoded buffer already
        // has somewhere to go.
        branch.output = pipeline->newOutput();
        PadPtr out(gst_element_get_static_pad(branch.bin, "src"));
        gst_pad_link(out.get(), branch.output);
    }
    PadPtr in(gst_element_get_static_pad(branch.bin, "sink"));
    // The counter goes on the pad before the link is made, so that the first packet is counted
    // too.
    if (branch.level)
        track->countPackets(in.get());
    gst_pad_link(pad, in.get());
    if (branch.output) {
        // The mixer plays each input once the pipeline's latency has passed; it learns that
        // latency only when the pipeline asks again. Left with the latency of the inputs it had
        // before, it finds every buffer of this one late and drops it: silence.
        gst_element_post_message(branch.bin, gst_message_new_latency(GST_OBJECT(branch.bin)));
    }
    // Recorded for teardown(), which takes the whole list and removes each branch in it.
    incoming.append(branch);
    if (wanted) {
        post(pipeline->ui(), [weak = peer, transceiver] {
            if (const auto owner = weak.lock())
                owner->trackArrived(transceiver);
        });
    }
}

// A null track is accepted and passed on as null. A track of another type is refused before
// anything changes, so the sender keeps what it had.
QCoro::Task<> GstSender::replaceTrack(std::shared_ptr<MediaTrack> track)
{
    auto local = std::dynamic_pointer_cast<LocalTrack>(track);
    if (track && !local)
        throw WebRtcError("only a captured track can be sent");
    _branch.switchTo(local);
    _track = std::move(track);
    co_return;
}

// There is one encoding per sender, built from the limits the branch holds at the moment.
RtpParameters GstSender::parameters() const
{
    return RtpParameters { { _branch.limits() }, _preference };
}

QCoro::Task<> GstSender::setParameters(RtpParameters parameters)
{
    // Checked before anything is stored, since first() on an empty list is invalid. Encodings
    // after the first are not applied.
    if (parameters.encodings.isEmpty())
        throw WebRtcError("the parameters have no encoding");
    // webrtcbin has no degradation preference; the frame-rate cap carries the intent.
    _preference = parameters.degradationPreference;
    _branch.setLimits(parameters.encodings.first());
    co_return;
}

// Takes its own reference to the transceiver, so callers such as newTransceiver() can drop theirs
// once the wrapper exists.
GstTransceiver::GstTransceiver(GstWebRTCRTPTransceiver *transceiver,
                               MediaKind kind,
                               std::shared_ptr<GstSender> sender,
                               std::shared_ptr<GstReceiver> receiver)
    : _transceiver(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)))
    , _kind(kind)
    , _sender(std::move(sender))
    , _receiver(std::move(receiver))
{ }

GstTransceiver::~GstTransceiver()
{
    gst_object_unref(_transceiver);
}

// Null until negotiation has given the transceiver a mid. The string read from the property is a
// copy and is freed here.
std::optional<QString> GstTransceiver::mid() const
{
    gchar *mid = nullptr;
    g_object_get(_transceiver, "mid", &mid, nullptr);
    if (!mid)
        return std::nullopt;
    QString text = QString::fromUtf8(mid);
    g_free(mid);
    return text;
}

void GstTransceiver::setDirection(TransceiverDirection direction)
{
    g_object_set(_transceiver, "direction", gstDirection(direction), nullptr);
}

// Two steps, because weak_from_this() yields nothing until a shared pointer owns the object, and
// build() needs it for the PeerSide. If build() throws, the pointer destroys the half-built peer,
// and teardown() handles that case.
std::shared_ptr<GstPeer> GstPeer::make(std::shared_ptr<CallPipeline> pipeline,
                                       const PeerConfiguration &configuration,
                                       PeerHandlers handlers)
{
    std::shared_ptr<GstPeer> peer(new GstPeer(std::move(pipeline), std::move(handlers)));
    peer->build(configuration);
    return peer;
}

GstPeer::GstPeer(std::shared_ptr<CallPipeline> pipeline, PeerHandlers handlers)
    : _pipeline(std::move(pipeline))
    , _handlers(std::move(handlers))
{ }

GstPeer::~GstPeer()
{
    teardown();
}

// The ICE settings and the signal connections are in place before the element enters the pipeline,
// so no early signal is missed.
void GstPeer::build(const PeerConfiguration &configuration)
{
    _webrtc = makeElement("webrtcbin");
    gst_object_ref_sink(_webrtc);
    // With max-bundle all media lines share one transport instead of negotiating one each.
    g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    GObject *ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    // In this mode the configured STUN and TURN servers are not looked at, and ICE over TCP is
    // switched off.
    if (_pipeline->devices().loopbackOnly) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        gatherOnLoopback(ice);
    } else {
        // A machine with no network at all would offer no candidate, and a call between two
        // programs on it would stay connecting for good: they meet on loopback instead.
        if (!hasOutsideAddress())
            gatherOnLoopback(ice);
        // webrtcbin has a single stun-server property but takes any number of TURN servers. Given
        // two STUN and two TURN urls, the first STUN url and both TURN urls are passed on.
        bool stunSet = false;
        for (const IceServer &server : configuration.iceServers) {
            for (const QString &url : server.urls) {
                const auto address = serverAddress(url, server);
                if (!address)
                    continue;
                if (address->startsWith(u"stun")) {
                    if (!std::exchange(stunSet, true))
                        g_object_set(
                            _webrtc, "stun-server", address->toUtf8().constData(), nullptr);
                    continue;
                }
                gboolean added = FALSE;
                g_signal_emit_by_name(
                    _webrtc, "add-turn-server", address->toUtf8().constData(), &added);
            }
        }
    }
    g_object_unref(ice);

    // From here on _side is set, which is how teardown() tells a connection that may be running
    // from one whose setup failed earlier.
    _side = std::make_shared<PeerSide>();
    _side->pipeline = _pipeline;
    _side->peer = weak_from_this();
    // Every connection gets its own copy of the shared pointer, released through freeSide.
    const auto connect = [this](const char *signal, GCallback callback) {
        g_signal_connect_data(
            _webrtc, signal, callback, new SideRef(_side), freeSide, GConnectFlags(0));
    };
    connect("on-ice-candidate", G_CALLBACK(onCandidate));
    connect("notify::connection-state", G_CALLBACK(onState));
    connect("pad-added", G_CALLBACK(onPadAdded));
    _pipeline->add(_webrtc);
}

// Makes the sender, the receiver and the wrapper for one transceiver and registers the track, so
// padAdded() can find it. sinkPad is the pad the sender feeds; its reference stays in _sinkPads.
std::shared_ptr<GstTransceiver>
GstPeer::adopt(GstWebRTCRTPTransceiver *transceiver, MediaKind kind, GstPad *sinkPad)
{
    auto remote = std::make_shared<RemoteTrack>(_pipeline->newName(kind == MediaKind::audio
                                                                       ? QStringLiteral("heard")
                                                                       : QStringLiteral("seen")),
                                                kind,
                                                _pipeline->ui());
    auto wrapper
        = std::make_shared<GstTransceiver>(transceiver,
                                           kind,
                                           std::make_shared<GstSender>(_pipeline, kind, sinkPad),
                                           std::make_shared<GstReceiver>(remote));
    // Ties the negotiation to the codec that the send branch produces. The caps come with a
    // reference for the caller, dropped after the property has been set.
    GstCaps *caps = wrapper->gstSender()->caps();
    g_object_set(transceiver, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    {
        // padAdded() reads this map on a GStreamer thread.
        std::lock_guard guard(_side->lock);
        _side->tracks.insert(transceiver, remote);
    }
    _transceivers.append(wrapper);
    return wrapper;
}

std::shared_ptr<GstTransceiver> GstPeer::find(GstWebRTCRTPTransceiver *transceiver) const
{
    for (const auto &wrapper : _transceivers) {
        if (wrapper->gst() == transceiver)
            return wrapper;
    }
    return nullptr;
}

// Requesting a sink pad makes webrtcbin create a transceiver, which is then read back from the
// pad. The caps tell it the kind of media.
std::shared_ptr<GstTransceiver> GstPeer::newTransceiver(MediaKind kind)
{
    GstCaps *caps = SendBranch::rtpCaps(kind);
    GstPadTemplate *templ = gst_element_get_pad_template(_webrtc, "sink_%u");
    GstPad *pad = gst_element_request_pad(_webrtc, templ, nullptr, caps);
    gst_caps_unref(caps);
    if (!pad)
        throw WebRtcError("the connection refused a transceiver");
    // Stored before the next check can throw, so that teardown() releases the pad in that case as
    // well.
    _sinkPads.append(pad);
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (!transceiver)
        throw WebRtcError("the connection made no transceiver");
    auto wrapper = adopt(transceiver, kind, pad);
    gst_object_unref(transceiver);
    return wrapper;
}

QCoro::Task<std::shared_ptr<RtpTransceiver>> GstPeer::addTransceiver(MediaKind kind,
                                                                     TransceiverInit init)
{
    if (_closed)
        throw WebRtcError("the connection is closed");
    auto wrapper = newTransceiver(kind);
    wrapper->setDirection(init.direction);
    wrapper->gstSender()->setStreams(init.streams);
    // Sending starts from the initial track, which may be null; a track of the wrong type throws
    // here, after the transceiver has been made.
    QCoro::Task<> sending = wrapper->gstSender()->replaceTrack(init.track);
    co_await std::move(sending);
    co_return wrapper;
}

void GstPeer::prepareFor(const GstSDPMessage *offer)
{
    // webrtcbin only sends on an offered line when a transceiver with a sink pad waits for it
    // before the offer is applied; one is made per line beyond those this side already has.
    QHash<MediaKind, int> offered;
    // With one audio transceiver here and an offer of audio, audio, video: the first audio line
    // finds 1 > 1 false, the second finds 2 > 1 and makes one, and the video line finds 1 > 0 and
    // makes one.
    for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
        const QLatin1String media(gst_sdp_media_get_media(gst_sdp_message_get_media(offer, i)));
        // Other lines, such as a data channel's "application", need no sender and are not counted.
        if (media != QLatin1String("audio") && media != QLatin1String("video"))
            continue;
        const MediaKind kind
            = media == QLatin1String("audio") ? MediaKind::audio : MediaKind::video;
        // Counted anew for each line, because newTransceiver() appends to the list during the
        // loop.
        const int have
            = int(std::count_if(_transceivers.begin(), _transceivers.end(), [kind](const auto &t) {
                  return t->kind() == kind;
              }));
        if (++offered[kind] > have)
            newTransceiver(kind)->setDirection(TransceiverDirection::sendRecv);
    }
}

QList<std::shared_ptr<RtpTransceiver>> GstPeer::transceivers() const
{
    QList<std::shared_ptr<RtpTransceiver>> all;
    for (const auto &wrapper : _transceivers)
        all.append(wrapper);
    return all;
}

void GstPeer::adoptTransceivers()
{
    GArray *all = nullptr;
    g_signal_emit_by_name(_webrtc, "get-transceivers", &all);
    for (guint i = 0; all && i < all->len; ++i) {
        auto *transceiver = g_array_index(all, GstWebRTCRTPTransceiver *, i);
        // Transceivers made by newTransceiver() are already wrapped; a second wrapper would give
        // one line two send branches.
        if (find(transceiver))
            continue;
        guint mline = 0;
        g_object_get(transceiver, "mlineindex", &mline, nullptr);
        // The sink pad named after the line binds to the transceiver the offer made there.
        const QByteArray name = "sink_" + QByteArray::number(mline);
        GstPad *pad = gst_element_request_pad_simple(_webrtc, name.constData());
        if (!pad)
            throw WebRtcError("no sender could be made for a received line");
        _sinkPads.append(pad);
        adopt(transceiver, kindOf(transceiver), pad);
    }
    if (all)
        g_array_unref(all);
}

// Emits the signal, waits for the reply and returns the description as text. field is both the
// name of the reply's entry and the type of the result, "offer" or "answer".
QCoro::Task<SessionDescription> GstPeer::create(const char *signal, const char *field)
{
    // Whoever awaits may drop the connection meanwhile; the step finishes on a live object.
    const auto self = shared_from_this();
    if (_closed)
        throw WebRtcError("the connection is closed");
    Completion<Reply> done;
    // Our reference goes at the end of the line: webrtcbin holds its own until it replies.
    g_signal_emit_by_name(_webrtc, signal, nullptr, promiseTo(_pipeline->ui(), done).get());
    Reply reply = co_await done;
    if (const auto error = reply.error())
        throw WebRtcError(error->toStdString());
    // gst_structure_get() hands out a copy, so the description is freed here, independently of the
    // reply.
    GstWebRTCSessionDescription *description = nullptr;
    gst_structure_get(
        reply.structure, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description)
        throw WebRtcError(std::string("no ") + field + " was made");
    gchar *text = gst_sdp_message_as_text(description->sdp);
    SessionDescription made { QString::fromLatin1(field), QString::fromUtf8(text) };
    g_free(text);
    gst_webrtc_session_description_free(description);
    co_return made;
}

QCoro::Task<SessionDescription> GstPeer::createOffer()
{
    return create("create-offer", "offer");
}

QCoro::Task<SessionDescription> GstPeer::createAnswer()
{
    return create("create-answer", "answer");
}

QCoro::Task<> GstPeer::describe(const char *signal, SessionDescription description)
{
    const auto self = shared_from_this();
    if (_closed)
        throw WebRtcError("the connection is closed");
    GstWebRTCSessionDescription *gstDescribed = gstDescription(description);
    // Only an offer from the other side needs senders waiting for its lines; an answer or a local
    // description refers to transceivers that exist already.
    if (gstDescribed->type == GST_WEBRTC_SDP_TYPE_OFFER
        && qstrcmp(signal, "set-remote-description") == 0)
        prepareFor(gstDescribed->sdp);
    Completion<Reply> done;
    // Our reference goes at the end of the line: webrtcbin holds its own until it replies.
    g_signal_emit_by_name(_webrtc, signal, gstDescribed, promiseTo(_pipeline->ui(), done).get());
    // The signal does not take the description over, so it can go before the wait.
    gst_webrtc_session_description_free(gstDescribed);
    Reply reply = co_await done;
    // A reply without a structure passes even if error() reports something, since setting a
    // description has nothing to return when it succeeds.
    if (const auto error = reply.error(); error && reply.structure)
        throw WebRtcError(error->toStdString());
}

QCoro::Task<> GstPeer::setLocalDescription(SessionDescription description)
{
    return describe("set-local-description", std::move(description));
}

QCoro::Task<> GstPeer::setRemoteDescription(SessionDescription description)
{
    const auto self = shared_from_this();
    QCoro::Task<> applying = describe("set-remote-description", std::move(description));
    co_await std::move(applying);
    // The connection may have been closed during the wait. _webrtc is null then, and there is
    // nothing left to adopt.
    if (!_closed)
        adoptTransceivers();
}

QCoro::Task<> GstPeer::addIceCandidate(IceCandidate candidate)
{
    if (_closed)
        throw WebRtcError("the connection is closed");
    // The line index decides if there is one, and a negative index counts as absent. Otherwise the
    // mid is looked up: mid "1" takes the index of the transceiver that carries mid "1".
    std::optional<guint> mline;
    if (candidate.mlineIndex && *candidate.mlineIndex >= 0)
        mline = guint(*candidate.mlineIndex);
    for (qsizetype i = 0; !mline && candidate.mid && i < _transceivers.size(); ++i) {
        // emplace() stores a 0 and returns a reference to it, so the property is written straight
        // into the optional, and the loop ends because mline is now set.
        if (_transceivers[i]->mid() == candidate.mid)
            g_object_get(_transceivers[i]->gst(), "mlineindex", &mline.emplace(), nullptr);
    }
    if (!mline)
        throw WebRtcError("the candidate names no media line");
    g_signal_emit_by_name(
        _webrtc, "add-ice-candidate", *mline, candidate.candidate.toUtf8().constData());
    co_return;
}

QCoro::Task<QList<StatsReport>> GstPeer::stats()
{
    // webrtcbin's inbound-rtp reports carry no audio level and are gathered on another thread;
    // each received stream's own branch counts its packets, and its level element gives the
    // level.
    QList<StatsReport> reports;
    // One report per transceiver, whether or not media has arrived. After teardown() the list is
    // empty, and so is the result.
    for (const auto &wrapper : _transceivers) {
        const auto &track = wrapper->gstReceiver()->remote();
        StatsReport report;
        report.type = QStringLiteral("inbound-rtp");
        report.id = QStringLiteral("inbound-") + track->id();
        if (track->kind() == MediaKind::audio) {
            report.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
            // Counted for audio only, as padAdded() attaches the counter to audio branches alone.
            report.values.insert(QStringLiteral("packetsReceived"), track->packets());
            if (const auto level = track->level())
                report.values.insert(QStringLiteral("audioLevel"), *level);
        } else {
            report.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
        }
        if (const auto mid = wrapper->mid())
            report.values.insert(QStringLiteral("mid"), *mid);
        reports.append(report);
    }
    co_return reports;
}

QCoro::Task<> GstPeer::close()
{
    const auto self = shared_from_this();
    Completion<bool> out;
    // A second close() returns at once and does not wait for the first to finish.
    if (!teardown([out]() mutable { out.set(true); }))
        co_return;
    co_await out;
}

bool GstPeer::teardown(std::function<void()> done)
{
    // Makes teardown() run once, whether close() or the destructor comes first.
    if (std::exchange(_closed, true))
        return false;
    if (!_side) {
        // build() failed before the connection ran.
        if (_webrtc)
            gst_object_unref(_webrtc);
        _webrtc = nullptr;
        if (done)
            done();
        return true;
    }
    _handlers = {};
    QList<PeerSide::Incoming> incoming;
    {
        // Under the lock, the branches are taken over and the flag is set in one step, so a pad
        // that arrives later finds neither an open side nor a track.
        std::lock_guard guard(_side->lock);
        _side->closed = true;
        incoming.swap(_side->incoming);
        _side->tracks.clear();
    }
    // Watching ends while the level elements are still referenced; their references go in the
    // retire step.
    for (const auto &branch : std::as_const(incoming)) {
        if (branch.level)
            _pipeline->unwatchLevel(branch.level);
    }
    // Each sender hands its own stopping over first, so the connection stops after them.
    for (const auto &wrapper : std::as_const(_transceivers))
        wrapper->gstSender()->detach();
    _transceivers.clear();
    // The element now belongs to the functions handed to retire(), which carry it by value and do
    // not need this object, so the destructor can start them too.
    GstElement *webrtc = std::exchange(_webrtc, nullptr);
    _pipeline->retire(
        [pipeline = _pipeline.get(), webrtc, incoming, sinkPads = std::exchange(_sinkPads, {})] {
            // The source goes first, so nothing feeds the branches while they are removed. A mixer
            // input is released after the branch that was linked to it.
            pipeline->remove(webrtc);
            for (const auto &branch : incoming) {
                pipeline->remove(branch.bin);
                if (branch.output)
                    pipeline->releaseOutput(branch.output);
                if (branch.level)
                    gst_object_unref(branch.level);
                gst_object_unref(branch.bin);
            }
            for (GstPad *pad : sinkPads)
                gst_object_unref(pad);
        },
        // The connection's last reference goes on the UI thread: what it holds of this side
        // (the handlers' shared state, and through it the pipeline) is let go there.
        [webrtc, done = std::move(done)] {
            gst_object_unref(webrtc);
            if (done)
                done();
        });
    return true;
}

// webrtcbin reports only the line's index, so the mid is looked up among the transceivers. With no
// match it stays empty and the index alone names the line.
void GstPeer::candidateFound(guint mline, const QString &line)
{
    if (_closed || !_handlers.candidate)
        return;
    IceCandidate candidate { line, std::nullopt, int(mline) };
    for (const auto &wrapper : _transceivers) {
        guint index = 0;
        g_object_get(wrapper->gst(), "mlineindex", &index, nullptr);
        if (index == mline)
            candidate.mid = wrapper->mid();
    }
    _handlers.candidate(candidate);
}

void GstPeer::stateChanged(GstWebRTCPeerConnectionState state)
{
    if (!_closed && _handlers.state)
        _handlers.state(peerState(state));
}

// The call was posted earlier, so the peer may have closed since; then, or for an unknown
// transceiver, nothing is reported. The event's list of streams is left empty.
void GstPeer::trackArrived(GstWebRTCRTPTransceiver *transceiver)
{
    const auto wrapper = _closed ? nullptr : find(transceiver);
    if (!wrapper || !_handlers.track)
        return;
    _handlers.track(TrackEvent { wrapper->gstReceiver()->track(), {}, wrapper });
}

} // namespace df::plugins::gst

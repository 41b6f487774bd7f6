#pragma once
// The room's live call as the room sees it: it meets and forgets peers, carries their signalling
// through the room's messages, and tells what the user shares and how each link stands. The
// WebRTC mesh implements it; where no media exist a room runs with a silent call.

#include <QList>
#include <QObject>
#include <QString>
#include <df_core/json_limits.h>
#include <df_plugins/webrtc_stack.h>
#include <df_watch/room_records.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

// A picture the call can show: which renderer, and how a view of it sits in its area.
struct CallView
{
    std::shared_ptr<VideoRenderer> renderer;
    VideoFit fit = VideoFit::cover;
    bool mirrored = false;
    bool operator==(const CallView &) const = default;
};

// A screen or a window the user may share.
struct ScreenChoice
{
    QString id; // the capture source id
    QString name; // "Entire screen", or the window's title
    bool isScreen = false;
    std::optional<QByteArray> thumbnail; // PNG bytes
    bool operator==(const ScreenChoice &) const = default;
};

class RoomCall : public QObject
{
    Q_OBJECT
public:
    // Said when the camera was asked for and did not open: the call itself only logs it.
    static inline const QString kNoCamera = QStringLiteral(
        "Your camera could not be turned on. Check that one is connected and that no other app "
        "is using it.");

    // Where the call puts a signalling object for one peer.
    using SignalSink = std::function<void(const QString &to, const Json &d)>;

    using QObject::QObject;
    virtual void setSignalSink(SignalSink sink) = 0;

    virtual QCoro::Task<> start(bool camera, QList<Json> iceServers) = 0;
    // A peer arrived: the side that offers starts the connection.
    virtual void meet(const QString &peer) = 0;
    virtual void forget(const QString &peer) = 0;
    // A peer's seat went without a word from them: the service may have dropped it for a moment,
    // while the call itself still runs. By default the peer is forgotten.
    virtual void miss(const QString &peer) { forget(peer); }
    // A peer's room is new (it said hello): what was kept of them since their seat went belongs
    // to a program or a room that is gone.
    virtual void greeted(const QString &peer) { Q_UNUSED(peer); }
    // Whether the peer's microphone is on, as their room says: sound is due from one that is.
    virtual void setPeerMic(const QString &peer, bool on)
    {
        Q_UNUSED(peer);
        Q_UNUSED(on);
    }
    // The person asked to try a link that failed again: whichever side offers, this one does now.
    virtual void redial(const QString &peer) = 0;
    virtual void handle(const QString &from, const Json &d) = 0;
    virtual QCoro::Task<> close() = 0;

    virtual bool micOn() const = 0;
    virtual bool hasMic() const = 0;
    virtual bool hasCam() const = 0;
    virtual bool hasScreen() const = 0;
    virtual QCoro::Task<> setMic(bool on) = 0;
    virtual QCoro::Task<> setCam(bool on) = 0;
    // An error text for the screen, or nothing.
    virtual QCoro::Task<std::optional<QString>> shareScreen(QString sourceId) = 0;
    virtual QCoro::Task<> stopSharing() = 0;
    // The loudest friend now, 0 to 1.
    virtual QCoro::Task<double> friendsLoudness() = 0;
    // What can be shared now; empty when nothing can be.
    virtual QCoro::Task<QList<ScreenChoice>> screens() { co_return {}; }

    // A peer's camera, filling its area; nothing until video arrives from that peer.
    virtual std::optional<CallView> viewOf(const QString &peer) const
    {
        Q_UNUSED(peer);
        return std::nullopt;
    }
    // A peer's picture whole inside its area, for a shared screen.
    virtual std::optional<CallView> screenOf(const QString &peer) const
    {
        Q_UNUSED(peer);
        return std::nullopt;
    }
    // What the user sends: the camera mirrored, or the shared screen as it is.
    virtual std::optional<CallView> selfView() const { return std::nullopt; }
    virtual watch::CallLink linkTo(const QString &peer) const
    {
        Q_UNUSED(peer);
        return watch::CallLink::connecting;
    }
    // The link to the peer is up, yet no sound comes from them though their microphone is on.
    // Every call answers it, so that one wrapping another cannot hide it.
    virtual bool soundMissing(const QString &peer) const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace df

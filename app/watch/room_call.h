#pragma once
// The room's live call as the room sees it: it meets and forgets peers, carries their signalling
// through the room's messages, and tells what the user shares. The WebRTC mesh implements it;
// until then a room runs with a silent call.

#include <QList>
#include <QObject>
#include <QString>
#include <df_core/json_limits.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class RoomCall : public QObject
{
    Q_OBJECT
public:
    // Where the call puts a signalling object for one peer.
    using SignalSink = std::function<void(const QString &to, const Json &d)>;

    using QObject::QObject;
    virtual void setSignalSink(SignalSink sink) = 0;

    virtual QCoro::Task<> start(bool camera, QList<Json> iceServers) = 0;
    // A peer arrived: the side that offers starts the connection.
    virtual void meet(const QString &peer) = 0;
    virtual void forget(const QString &peer) = 0;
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

Q_SIGNALS:
    void changed();
};

} // namespace df

#pragma once
// A call that carries no sound or picture: it meets and forgets peers and keeps the user's
// switches, so a room runs where no media devices exist (the watch test program, headless runs).

#include "watch/room/room_call.h"

#include <QSet>

namespace df {

class SilentCall final : public RoomCall
{
    Q_OBJECT
public:
    using RoomCall::RoomCall;

    void setSignalSink(SignalSink sink) override { _sink = std::move(sink); }
    QCoro::Task<> start(bool camera, QList<Json> iceServers) override;
    void meet(const QString &peer) override;
    void forget(const QString &peer) override;
    // Without media no link can fail: nothing to try again.
    void redial(const QString &) override { }
    void handle(const QString &from, const Json &d) override;
    QCoro::Task<> close() override;

    bool micOn() const override { return _micOn; }
    bool hasMic() const override { return false; }
    bool hasCam() const override { return false; }
    bool hasScreen() const override { return false; }
    QCoro::Task<> setMic(bool on) override;
    QCoro::Task<> setCam(bool on) override;
    QCoro::Task<std::optional<QString>> shareScreen(QString sourceId) override;
    QCoro::Task<> stopSharing() override { co_return; }
    QCoro::Task<double> friendsLoudness() override { co_return 0.0; }
    // Nothing is heard, and nothing is due.
    bool soundMissing(const QString &) const override { return false; }

    // The peers met and not yet forgotten.
    const QSet<QString> &peers() const { return _peers; }

private:
    SignalSink _sink;
    QSet<QString> _peers;
    bool _micOn = true;
};

} // namespace df

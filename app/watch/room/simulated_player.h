#pragma once
// A player without a picture: its film runs on the injected clock, optionally a little fast or
// slow, and stops at its end as a media player does, so that rooms can be tried out and measured
// without media files or a screen.

#include <df_core/clock.h>
#include <df_watch/room_player.h>

namespace df {

class SimulatedPlayer final : public watch::RoomPlayer
{
    Q_OBJECT
public:
    // `rateError` 0.005 runs the film 0.5 % fast; every source loads as a film of `length`.
    SimulatedPlayer(Clock &clock,
                    double rateError = 0.0,
                    Millis length = Millis(2 * 60 * 60 * 1000),
                    QObject *parent = nullptr);

    Kind kind() const override { return Kind::inApp; }
    bool ready() const override { return _ready; }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<Millis> duration() const override;
    Millis position() const override;
    bool playing() const override;

    QCoro::Task<> load(QString source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Millis position) override;

    const QString &source() const { return _source; }
    int seeks() const { return _seeks; }

private:
    Clock &_clock;
    double _rate;
    Millis _length;
    QString _source;
    bool _ready = false;
    bool _playing = false;
    Millis _base { 0 };
    Millis _since { 0 };
    int _seeks = 0;
};

} // namespace df

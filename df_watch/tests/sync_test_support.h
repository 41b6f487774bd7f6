/*
 * Stands in for a real player in tests of the sync engine. The film's place is not advanced by a
 * timer but worked out from a base position and the clock time at which that base held. Play,
 * pause, seek and `place` reset these together, so a test moves the film just by advancing the
 * clock. Calls are logged in order, and one can be made to fail.
 */
#pragma once
// A player whose film runs on the fake clock and which logs every call the engine makes.

#include <QStringList>
#include <df_core/clock.h>
#include <df_testkit/fake_clock.h>
#include <df_watch/room_player.h>

namespace df::watch::testing {

class LoggingPlayer final : public RoomPlayer
{
public:
    // The clock is kept by reference and must outlive the player.
    LoggingPlayer(Clock &clock, Kind kind = Kind::inApp)
        : _clock(clock)
        , _kind(kind)
    { }

    Kind kind() const override { return _kind; }
    bool ready() const override { return _ready; }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<Millis> duration() const override { return _duration; }
    Millis position() const override
    {
        if (!_playing)
            return _base;
        return _base + (_clock.elapsed() - _since);
    }
    bool playing() const override { return _playing; }

    QCoro::Task<> load(QString source) override
    {
        calls.append("load " + source);
        _ready = true;
        co_return;
    }
    QCoro::Task<> play() override
    {
        calls.append("play");
        // The call is logged before it may fail, and the film's state changes only afterwards. A
        // refused call thus shows in `calls` but leaves the film as it was.
        failIfAsked();
        // The position must be taken before `_since` moves. Playing from 1000 for 500 ms, a second
        // play sets the base to 1500; in the other order those 500 ms would be lost.
        _base = position();
        _since = _clock.elapsed();
        _playing = true;
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls.append("pause");
        failIfAsked();
        // Freezes the place reached; once `_playing` is false, `position` returns the bare base.
        _base = position();
        _playing = false;
        co_return;
    }
    QCoro::Task<> seek(Millis to) override
    {
        calls.append(QStringLiteral("seek %1").arg(to.count()));
        failIfAsked();
        _base = to;
        // Without a new start time, the time already played would be added to the target.
        _since = _clock.elapsed();
        co_return;
    }

    // Puts the film at `position` without a call being logged.
    void place(Millis position, bool playing)
    {
        _base = position;
        _since = _clock.elapsed();
        _playing = playing;
    }
    void setDuration(std::optional<Millis> duration) { _duration = duration; }
    void setReady(bool ready) { _ready = ready; }
    // Holds for one play, pause or seek; a load neither fails nor uses it up.
    void failNextCall() { _fail = true; }

    QStringList calls;

private:
    void failIfAsked()
    {
        if (std::exchange(_fail, false))
            throw std::runtime_error("the player refused");
    }

    Clock &_clock;
    Kind _kind;
    bool _ready = true;
    bool _playing = false;
    bool _fail = false;
    Millis _base { 0 };
    Millis _since { 0 };
    std::optional<Millis> _duration;
};

} // namespace df::watch::testing

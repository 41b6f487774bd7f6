/*
 * Works out a film's position from the clock instead of advancing it. The position is a base plus
 * the scaled time since the last play or seek, so each change of state first fixes a new base.
 */
#include "watch/room/simulated_player.h"

#include <cmath>

namespace df {

SimulatedPlayer::SimulatedPlayer(Clock &clock, double rateError, Millis length, QObject *parent)
    : RoomPlayer(parent)
    , _clock(clock)
    , _rate(1.0 + rateError)
    , _length(length)
{ }

std::optional<Millis> SimulatedPlayer::duration() const
{
    if (!_ready)
        return std::nullopt;
    return _length;
}

Millis SimulatedPlayer::position() const
{
    if (!_playing)
        return _base;
    // At a rate of 1.005, 10 s on the clock move the film 10050 ms; the sum is capped at the
    // length.
    const double ran = double((_clock.elapsed() - _since).count()) * _rate;
    return std::min(_length, _base + Millis(std::llround(ran)));
}

QCoro::Task<> SimulatedPlayer::load(QString source)
{
    _source = std::move(source);
    _ready = true;
    _playing = false;
    _base = Millis(0);
    Q_EMIT changed();
    co_return;
}

bool SimulatedPlayer::playing() const
{
    // Like a media player, a film that has run out stops.
    return _playing && position() < _length;
}

QCoro::Task<> SimulatedPlayer::play()
{
    // Played again at its end, a media player starts the film over.
    _base = position() >= _length ? Millis(0) : position();
    // Set after the base, because position() above still counts from the old start when play() is
    // called on a running film.
    _since = _clock.elapsed();
    _playing = true;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> SimulatedPlayer::pause()
{
    // Must come before the flag is cleared: once paused, position() returns the old base and the
    // time played since would be lost.
    _base = position();
    _playing = false;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> SimulatedPlayer::seek(Millis position)
{
    _base = std::clamp(position, Millis(0), _length);
    // Restarts the count, or a running film would add the time before the seek to the new
    // position.
    _since = _clock.elapsed();
    ++_seeks;
    Q_EMIT changed();
    co_return;
}

} // namespace df

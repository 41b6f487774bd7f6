#pragma once
// Short sound effects: a player that plays one WAV file at a time, from its start. The
// sound-effects plugin publishes an implementation over the platform's audio output.

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace df {

// A sound could not be played (no such file, not a sound, no audio output). The text says why,
// for the log.
class SoundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Stops what this player plays; nothing when it is quiet.
    virtual void stop() = 0;
    // Plays the WAV file at `path` from its start, cutting what this player played before.
    // Completes once the sound has begun; throws SoundError when it cannot be played.
    virtual QCoro::Task<> play(QString path) = 0;
};

class SoundEffects
{
public:
    static constexpr const char *kServiceKey = "df.sound_effects";

    virtual ~SoundEffects() = default;
    // A new player with the default settings. Made and used on the UI thread.
    virtual std::unique_ptr<SoundPlayer> newPlayer() = 0;
};

} // namespace df

#pragma once
// One time base for every peer of a room: the backend's clock, estimated from timed requests, so
// that a state's "at" means the same moment everywhere.

#include <QList>
#include <df_core/clock.h>

namespace df::watch {

// One timed request: when it left, what the server's clock read, when the reply was in hand
// (local times and the server reading in ms since the epoch).
struct ClockSample
{
    qint64 sent = 0;
    qint64 server = 0;
    qint64 received = 0;
};

class ServerClock
{
public:
    explicit ServerClock(Clock &clock)
        : _clock(clock)
    { }

    // The local clock in ms since the epoch.
    qint64 localNow() const { return _clock.now().toMSecsSinceEpoch(); }
    // The estimated server clock in ms since the epoch.
    qint64 now() const { return localNow() + _offset; }
    qint64 offset() const { return _offset; }

    // Takes the sample with the shortest round trip (the first of equals) and places its server
    // reading in the middle of that trip. Samples received before they were sent are skipped;
    // without a usable one the offset stays.
    void calibrate(const QList<ClockSample> &samples);

private:
    Clock &_clock;
    qint64 _offset = 0;
};

} // namespace df::watch

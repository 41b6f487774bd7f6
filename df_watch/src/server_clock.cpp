/*
 * Estimates the server clock's offset from the sample with the shortest round trip, taking the
 * server's reading as made halfway through it.
 */
#include "df_watch/server_clock.h"

#include <optional>

namespace df::watch {

void ServerClock::calibrate(const QList<ClockSample> &samples)
{
    std::optional<ClockSample> best;
    for (const ClockSample &sample : samples) {
        if (sample.received < sample.sent)
            continue;
        if (!best || sample.received - sample.sent < best->received - best->sent)
            best = sample;
    }
    if (!best)
        return;
    const qint64 roundTrip = best->received - best->sent;
    // Sent 1000, received 1100, server 5050: 5050 - 1000 - 50 = 4000.
    _offset = best->server - best->sent - roundTrip / 2;
}

} // namespace df::watch

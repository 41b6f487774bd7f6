/*
 * Checks how a peer estimates the server's time from timed requests. A sample holds the local time
 * of sending, the server's reading and the local time of receipt; calibrating picks one sample and
 * derives an offset that is then added to the local clock. The first two tests fix the arithmetic
 * and the clock it rests on. The last one plays out whole exchanges on a fake clock, where the
 * true time is known and the error can be measured.
 */
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <df_watch/server_clock.h>
#include <df_watch/skewed_clock.h>
#include <random>

using df::Millis;
using df::testing::FakeClock;
using namespace df::watch;

namespace {

// The offset is the server's reading minus the midpoint of the local times. In the first row the
// second sample has the shortest trip, 40 ms, so 6020 - (2000 + 20) = 4000. The third is as short
// but would give 3980, so on a tie the earlier sample stays. With a trip of 3 ms the half is 1,
// hence 5000 - 1001 = 3999.
TEST(ServerClock, TakesTheShortestRoundTripAndSkipsImpossibleSamples)
{
    FakeClock base;
    struct Row
    {
        const char *what;
        QList<ClockSample> samples;
        qint64 offset;
    };
    const Row rows[] = {
        { "80, 40 and 40 ms: the second",
          { { 1000, 5040, 1080 }, { 2000, 6020, 2040 }, { 3000, 7000, 3040 } },
          4000 },
        { "a reply before its request is skipped",
          { { 1000, 9000, 990 }, { 2000, 6005, 2010 } },
          4000 },
        { "an odd round trip drops the remainder of its half", { { 1000, 5000, 1003 } }, 3999 },
        { "a zero round trip", { { 1000, 900, 1000 } }, -100 },
        { "none usable keeps the offset", { { 1000, 9000, 999 } }, 0 },
        { "no samples keep the offset", {}, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new clock for each row starts at offset 0, which is what the rows without a usable
        // sample expect to keep.
        ServerClock clock(base);
        clock.calibrate(row.samples);
        EXPECT_EQ(clock.offset(), row.offset);
        EXPECT_EQ(clock.now(), clock.localNow() + row.offset);
    }
}

TEST(ServerClock, ReadsTheInjectedClockInWholeMilliseconds)
{
    FakeClock base;
    SkewedClock skewed(base, Millis(-7000));
    ServerClock clock(skewed);
    EXPECT_EQ(clock.localNow(), base.now().toMSecsSinceEpoch() - 7000);
    base.advance(Millis(1234));
    // The local reading follows the injected clock, skew included, and is never stored: both sides
    // have moved by 1234 ms.
    EXPECT_EQ(clock.localNow(), base.now().toMSecsSinceEpoch() - 7000);
}

// Three timed requests per peer, each through a network with its own delays: the estimate is off
// by at most half the shortest round trip (plus the millisecond the halving drops).
TEST(ServerClock, EstimateStaysWithinHalfTheShortestRoundTrip)
{
    struct Row
    {
        const char *what;
        // This delay falls before the reading, so it lengthens the request leg only and makes the
        // two legs uneven.
        int hold; // the relay holds the request this long before it reads its clock
        int replyDelay; // one-way delay of the reply, before jitter
        int jitter; // each leg gets up to this much more, seeded
        int skew; // the peer's clock minus the server's
    };
    const Row rows[] = {
        { "even legs", 0, 40, 0, 0 },
        { "clock 7 s behind", 0, 40, 30, -7000 },
        { "clock 5 s ahead", 0, 40, 30, 5000 },
        { "slow reply", 0, 250, 0, 1200 },
        { "held before the clock is read", 300, 20, 10, -300 },
        { "wild jitter", 0, 5, 400, 86400000 },
        { "held and slow and jittery", 150, 120, 200, -3600000 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (unsigned seed = 1; seed <= 20; ++seed) {
            // A fixed seed makes the delays the same on every run, so a failure can be repeated
            // from the seed it prints.
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> jitter(0, row.jitter);
            FakeClock server;
            SkewedClock local(server, Millis(row.skew));
            ServerClock clock(local);
            QList<ClockSample> samples;
            qint64 smallestTrip = std::numeric_limits<qint64>::max();
            for (int request = 0; request < 3; ++request) {
                const qint64 sent = clock.localNow();
                server.advance(Millis(20 + jitter(random) + row.hold));
                // The server is read between the two legs. The estimate assumes the middle of the
                // trip, so uneven legs are the source of its error.
                const qint64 serverReading = server.now().toMSecsSinceEpoch();
                server.advance(Millis(row.replyDelay + jitter(random)));
                const qint64 received = clock.localNow();
                samples.append({ sent, serverReading, received });
                smallestTrip = std::min(smallestTrip, received - sent);
                // Time between requests belongs to no round trip, so it must pass after the
                // receipt is read.
                server.advance(Millis(jitter(random)));
            }
            clock.calibrate(samples);
            const qint64 error = clock.now() - server.now().toMSecsSinceEpoch();
            // With legs of 20 and 250 ms the trip is 270 and the assumed middle 135, while the
            // server was read at 20. The error is 115 ms, within the 136 allowed. The skew doesn't
            // enter the bound, as the offset cancels it.
            EXPECT_LE(std::llabs(error), smallestTrip / 2 + 1) << "seed " << seed;
        }
    }
}

} // namespace

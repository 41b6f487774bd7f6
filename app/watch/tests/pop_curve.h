#pragma once
// A pop on the frame clock read at fake times: the clock steps a millisecond at a time, and each
// new value shown must lie on the pop's elastic curve from `from` to 1.

#include <QEasingCurve>
#include <algorithm>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <functional>

namespace df::testing {

struct PopSeen
{
    int frames = 0;
    double highest = 0;
};

// `start` is when the pop began; the steps go on 50 ms past its end.
inline PopSeen followPop(
    FakeClock &clock, Millis start, int lengthMs, double from, const std::function<double()> &read)
{
    const QEasingCurve curve(QEasingCurve::OutElastic);
    PopSeen seen;
    double last = read();
    while (clock.elapsed() < start + Millis(lengthMs) + Millis(50)) {
        clock.advance(Millis(1));
        if (read() == last)
            continue;
        last = read();
        ++seen.frames;
        seen.highest = std::max(seen.highest, last);
        const double t = std::min(1.0, double((clock.elapsed() - start).count()) / lengthMs);
        EXPECT_DOUBLE_EQ(last, from + (1 - from) * curve.valueForProgress(t))
            << clock.elapsed().count();
    }
    return seen;
}

} // namespace df::testing

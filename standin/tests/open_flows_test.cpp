// The Google sign-ins open at once: a new one is always kept, and the flows that make way for it
// are the oldest of its own address, or past the total the oldest of the address holding most.

#include "store.h"

#include <df_testkit/fake_clock.h>
#include <gtest/gtest.h>

namespace df::standin {
namespace {

using namespace Qt::StringLiterals;

constexpr qint64 kLifetimeMs = 10 * 60 * 1000;

TEST(OpenFlows, ANewFlowIsKeptAndTheOldestOfTheBusiestAddressMakesWay)
{
    // Flows are begun in order, named by their address and their number ("a1" is a's first);
    // each share is three per address and five in all.
    struct Case
    {
        const char *name;
        std::vector<QString> begun;
        std::vector<QString> open;
    };
    const Case cases[] = {
        { "within both shares", { u"a1"_s, u"b1"_s, u"a2"_s }, { u"a1"_s, u"b1"_s, u"a2"_s } },
        { "past an address's share its own oldest goes",
          { u"b1"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"a5"_s },
          { u"b1"_s, u"a3"_s, u"a4"_s, u"a5"_s } },
        { "past the total the address holding most gives way",
          { u"p1"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"b1"_s, u"p2"_s },
          { u"p1"_s, u"a2"_s, u"a3"_s, u"b1"_s, u"p2"_s } },
        { "between addresses holding as many, the one whose flow is oldest",
          { u"a1"_s, u"b1"_s, u"a2"_s, u"b2"_s, u"p1"_s, u"c1"_s },
          { u"b1"_s, u"a2"_s, u"b2"_s, u"p1"_s, u"c1"_s } },
        { "a flood from other addresses leaves the one flow of its own",
          { u"p1"_s, u"a1"_s, u"a2"_s, u"b1"_s, u"b2"_s, u"c1"_s, u"c2"_s, u"c3"_s, u"a3"_s },
          { u"p1"_s, u"a2"_s, u"b2"_s, u"c3"_s, u"a3"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        Store store({}, clock);
        for (const QString &flow : c.begun) {
            const QString peer = u"127.0.0."_s + flow.left(1);
            store.putFlow(flow,
                          { u"http://127.0.0.1:47000/cb"_s, flow },
                          store.nowMs() + kLifetimeMs,
                          { peer, 3, 5 });
            clock.advance(Millis(1000));
        }
        std::vector<QString> open;
        for (const QString &flow : c.begun) {
            const std::optional<Flow> kept = store.flow(flow);
            if (kept) {
                EXPECT_EQ(kept->challenge, flow);
                open.push_back(flow);
            }
        }
        EXPECT_EQ(open, c.open);
    }
}

} // namespace
} // namespace df::standin

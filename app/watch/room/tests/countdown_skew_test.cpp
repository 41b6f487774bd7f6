// A countdown between two friends' test programs on a real stand-in, one of them on a computer
// whose wall clock is five seconds ahead: both turn "playing" at nearly the same true moment, and
// one friend's pause reaches the other. Judged by order and outcome; the gap between the two
// moments is printed and only has to stay far below the skew.

#include "friend_program.h"

#include <cstdio>

using namespace df::testing;

namespace {

class CountdownSkew : public FriendPrograms
{
protected:
    CountdownSkew()
        : FriendPrograms({ &ann, &cat })
    { }

    FriendProgram ann { QStringLiteral("Ann"), 0 };
    FriendProgram cat { QStringLiteral("Cat"), 5000 };
};

TEST_F(CountdownSkew, AFiveSecondsWrongClockStillStartsTogetherAndPausesReachEveryone)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, cat));
    ann.command(QStringLiteral("tv Panchayat S3E2"));
    until([] { return false; }, 1500); // the choice reaches Cat

    cat.command(QStringLiteral("countdown 90"));
    ASSERT_TRUE(until([&] { return ann.turned("playing") && cat.turned("playing"); }, 20000))
        << ann.said.join(u'\n').toStdString() << "\n"
        << cat.said.join(u'\n').toStdString();
    const qint64 gap = std::abs(*ann.turned("playing") - *cat.turned("playing"));
    std::printf(
        "countdown: Ann (true clock) and Cat (5000 ms ahead) turned playing %lld ms apart\n",
        static_cast<long long>(gap));
    EXPECT_LT(gap, 1000) << "the skew must not reach the start";
    ASSERT_TRUE(until([&] { return cat.state["pos"].toLongLong() >= 90000; }));
    EXPECT_LT(cat.state["pos"].toLongLong(), 90000 + 5000);

    const int annSaid = int(ann.said.size());
    cat.command(QStringLiteral("pause"));
    ASSERT_TRUE(until([&] { return ann.turned("paused", annSaid).has_value(); }));
    ASSERT_TRUE(
        until([&] { return ann.state["playing"] == u"0" && cat.state["playing"] == u"0"; }));
}

} // namespace

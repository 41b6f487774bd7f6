// Two friends' programs in a room on a real stand-in, one of which cannot make a single connection
// of the call: each must say that the call could not connect, whichever of them offers. Judged by
// order and outcome only.

#include "friend_program.h"

#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

using namespace df::testing;

namespace {

class OneCannotCall : public FriendPrograms
{
protected:
    OneCannotCall()
        : FriendPrograms({ &ann, &ben })
    {
        ben.options = { QStringLiteral("--no-calls") };
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(OneCannotCall, BothFriendsSayTheCallCouldNotConnect)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, ben));
    // Every state line counts: the side that offers tries again 2 s after a failure, and its
    // link reads "connecting" again meanwhile.
    bool annSaid = false;
    bool benSaid = false;
    ann.eachState = [&](const auto &state) {
        annSaid = annSaid || itemFor(state, "links", ben) == u"failed";
    };
    ben.eachState = [&](const auto &state) {
        benSaid = benSaid || itemFor(state, "links", ann) == u"failed";
    };
    // Ben knows at once; Ann once her offers, or her wait for one, come to nothing (30 s).
    EXPECT_TRUE(until([&] { return annSaid && benSaid; }, kPatienceMs + 30000))
        << "Ann said it: " << annSaid << ", Ben said it: " << benSaid << "\n"
        << ann.said.join(u'\n').toStdString() << "\n"
        << ben.said.join(u'\n').toStdString();
    EXPECT_EQ(itemFor(ben.state, "links", ann), u"failed") << "Ben's link stays failed";
    ann.eachState = {};
    ben.eachState = {};
}

} // namespace

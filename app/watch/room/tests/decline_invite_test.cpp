// "Not now" between two friends' programs on a real stand-in: the host no longer holds a seat
// for the friend who declined, invites him again, and the new invitation reaches him and can be
// taken. Judged by order and outcome, with generous bounds.

#include "friend_program.h"

using namespace df::testing;

namespace {

class DeclineInvite : public FriendPrograms
{
protected:
    DeclineInvite()
        : FriendPrograms({ &ann, &ben })
    { }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(DeclineInvite, AfterNotNowTheHostStopsWaitingAndANewInvitationArrives)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ann.command(QStringLiteral("start ") + ben.id);
    ASSERT_TRUE(until([&] { return !ben.state["invites"].isEmpty() && ann.seats(ben); }));
    const QString party = ann.state["party"];
    ASSERT_FALSE(party.isEmpty());
    EXPECT_EQ(ben.state["invites"], party);

    ben.command(QStringLiteral("decline"));
    ASSERT_TRUE(until([&] { return ben.state["invites"].isEmpty(); }));
    ASSERT_TRUE(until([&] { return !ann.seats(ben); }, 20000))
        << "Ann still waits for Ben: members " << ann.state["members"].toStdString();

    // Ann invites him again into the same room; the invitation reaches him and he takes it.
    ann.command(QStringLiteral("start ") + ben.id);
    ASSERT_TRUE(until([&] { return ann.seats(ben); }));
    ASSERT_TRUE(until([&] { return ben.state["invites"] == party; }, 20000))
        << "the new invitation never reached Ben";
    ben.command(QStringLiteral("accept"));
    ASSERT_TRUE(until([&] { return ann.sees(ben) && ben.sees(ann); }))
        << ben.said.join(u'\n').toStdString();
    EXPECT_EQ(ben.state["party"], party);
}

} // namespace

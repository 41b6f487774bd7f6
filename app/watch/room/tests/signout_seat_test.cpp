// Signing out with a Vezor room open, between two friends' programs on a real stand-in: the room
// is left while the session still holds, so the relay takes the leave (before the logout ends the
// token) and the host's row lets go of the guest's seat at once, not when the party forgets a
// silent seat (never, on the stand-in). Judged by order and outcome; the bound on the seat is
// generous, far above the moment it takes.

#include "friend_program.h"

using namespace df::testing;

namespace {

class SignOutSeat : public FriendPrograms
{
protected:
    SignOutSeat()
        : FriendPrograms({ &ann, &ben })
    { }

    // Where in the stand-in's log the first request that `matches` is; -1 when none.
    qsizetype firstRequest(const std::function<bool(const StandinRequest &)> &matches)
    {
        const std::vector<StandinRequest> requests = standin.requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            if (matches(requests[i]))
                return qsizetype(i);
        }
        return -1;
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
};

TEST_F(SignOutSeat, SigningOutInARoomLeavesItBeforeTheSessionEnds)
{
    standin.recordDetails(true);
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    // Ben hosts; Ann joins and takes a seat in the party.
    ASSERT_NO_FATAL_FAILURE(meet(ben, ann));
    const QString party = ben.state["party"];
    ASSERT_FALSE(party.isEmpty());
    ASSERT_TRUE(until([&] { return ben.seats(ann); })) << ben.state["members"].toStdString();

    ann.command(QStringLiteral("signout"));
    ASSERT_TRUE(until([&] { return ann.said.contains(QStringLiteral("signed out")); }))
        << ann.said.join(u'\n').toStdString();
    ASSERT_TRUE(until([&] { return !ben.sees(ann) && !ben.seats(ann); }, 20000))
        << "Ben still has Ann: people " << ben.state["people"].toStdString() << ", members "
        << ben.state["members"].toStdString();
    EXPECT_EQ(ben.state["room"], QStringLiteral("live")) << "Ben stays in his room";

    // The relay took Ann's leave, before her logout.
    const qsizetype leave = firstRequest([&](const StandinRequest &request) {
        return request.path.endsWith(QStringLiteral("/respond"), Qt::CaseInsensitive)
            && request.path.contains(party, Qt::CaseInsensitive) && request.body
            && request.body->contains("\"leave\"");
    });
    const qsizetype logout = firstRequest([](const StandinRequest &request) {
        return request.path == QStringLiteral("/auth/v1/logout");
    });
    ASSERT_GE(leave, 0) << "no leave reached the relay";
    ASSERT_GE(logout, 0) << "no logout reached the auth service";
    EXPECT_LT(leave, logout);
    EXPECT_EQ(standin.requests().at(size_t(leave)).status, 200);
}

} // namespace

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

    // How `person`'s call reads the link to `other` in a state line's fields.
    static QString link(const std::map<QString, QString> &state, const FriendProgram &other)
    {
        const auto links = state.find(QStringLiteral("links"));
        if (links == state.end())
            return {};
        for (const QString &item : links->second.split(u',', Qt::SkipEmptyParts)) {
            if (item.section(u':', 0, 0) == other.id)
                return item.section(u':', 1);
        }
        return {};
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
    ann.eachState = [&](const auto &state) { annSaid = annSaid || link(state, ben) == u"failed"; };
    ben.eachState = [&](const auto &state) { benSaid = benSaid || link(state, ann) == u"failed"; };
    // Ben knows at once; Ann once her offers, or her wait for one, come to nothing (30 s).
    EXPECT_TRUE(until([&] { return annSaid && benSaid; }, kPatienceMs + 30000))
        << "Ann said it: " << annSaid << ", Ben said it: " << benSaid << "\n"
        << ann.said.join(u'\n').toStdString() << "\n"
        << ben.said.join(u'\n').toStdString();
    EXPECT_EQ(link(ben.state, ann), u"failed") << "Ben's link stays failed";
    ann.eachState = {};
    ben.eachState = {};
}

} // namespace

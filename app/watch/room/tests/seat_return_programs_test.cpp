// Three friends' programs in a room on a real stand-in, whose service closes one member's channel
// as when their connection drops for a moment: once that member is back, every program reads
// each friend's microphone, camera and link as that friend has them, and keeps reading so.

#include "friend_program.h"

#include <QElapsedTimer>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <iostream>

using namespace df::testing;
using df::Json;

namespace {

// Far beyond the few hundred milliseconds a return takes, short of anything left wrong for good.
constexpr int kSettleMs = 10000;

class SeatReturns : public FriendPrograms
{
protected:
    SeatReturns()
        : FriendPrograms({ &ann, &ben, &cat })
    { }

    // What each program reads of the others that differs from what they have: a seat, the
    // switches as the friend's own state line gives them, a link up with their sound. With
    // `seatsToo` unset, only of those it seats now: a seat the service drops for a moment is the
    // service's own doing, shown as it is.
    QStringList misreadings(bool seatsToo = true) const
    {
        QStringList wrong;
        const std::vector<const FriendProgram *> everyone { &ann, &ben, &cat };
        for (const FriendProgram *one : everyone) {
            for (const FriendProgram *other : everyone) {
                if (one == other)
                    continue;
                const QString pair = one->name + u'→' + other->name + u' ';
                if (!one->sees(*other)) {
                    if (seatsToo)
                        wrong.append(pair + "no seat");
                    continue;
                }
                const QString own
                    = QStringLiteral("m%1c%2s0")
                          .arg(other->state.count("mic") ? other->state.at("mic") : "?")
                          .arg(other->state.count("cam") ? other->state.at("cam") : "?");
                const QString read = itemFor(one->state, "av", *other);
                if (read != own)
                    wrong.append(pair + "reads " + read + " of " + own);
                const QString link = itemFor(one->state, "links", *other);
                if (link != u"connected")
                    wrong.append(pair + "link " + link);
            }
        }
        return wrong;
    }

    // Whether the service's log holds `who`'s presence tracked again.
    bool trackedAgain(const FriendProgram &who)
    {
        const Json log = standin.realtime("GET", QStringLiteral("log"));
        for (const Json &entry : log) {
            if (entry.value("kind", "") == "track" && entry.value("ok", false)
                && QString::fromStdString(entry.value("user", ""))
                        .compare(who.user.id, Qt::CaseInsensitive)
                    == 0)
                return true;
        }
        return false;
    }

    // The service closes `who`'s channel; from the moment it has `who` back, everyone comes to
    // read everyone as they are, and keeps doing so.
    void closeAndReturn(FriendProgram &who)
    {
        standin.realtime("DELETE", QStringLiteral("log"));
        const Json closed = standin.realtime(
            "POST", QStringLiteral("close"), Json { { "user", who.user.id.toStdString() } });
        ASSERT_GE(closed.value("closed", 0), 1) << closed.dump();
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(until([&] { return trackedAgain(who); }, kPatienceMs));
        const qint64 back = since.elapsed();
        const bool right = until([&] { return misreadings().isEmpty(); }, kSettleMs);
        std::cout << "reading: " << who.name.toStdString() << "'s channel closed, back after "
                  << back << " ms, every side right " << since.elapsed() - back
                  << " ms after that\n";
        ASSERT_TRUE(right) << misreadings().join(u'\n').toStdString();
        QStringList later;
        until(
            [&] {
                later.append(misreadings(false));
                return false;
            },
            5000);
        EXPECT_TRUE(later.isEmpty()) << later.join(u'\n').toStdString();
    }

    FriendProgram ann { QStringLiteral("Ann") };
    FriendProgram ben { QStringLiteral("Ben") };
    FriendProgram cat { QStringLiteral("Cat") };
};

TEST_F(SeatReturns, AfterAClosedChannelEveryoneReadsEachFriendsSwitchesAndLinkAsTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndStart());
    ASSERT_NO_FATAL_FAILURE(meet(ann, { &ben, &cat }));
    ben.command(QStringLiteral("mic off"));
    ASSERT_TRUE(until([&] { return misreadings().isEmpty(); }, kPatienceMs))
        << misreadings().join(u'\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(closeAndReturn(ben));
    ASSERT_NO_FATAL_FAILURE(closeAndReturn(cat));
}

} // namespace

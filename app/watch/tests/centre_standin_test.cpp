// Two friends on a real df-standin, each with a central state and a watch centre whose rooms the
// app's room factory makes (a realtime link each, a silent call, a player without a picture).
// They decline, start, accept and end parties; the host's end closes the guest's room once its
// party has been missing long enough. The sync loops run on a fake clock that moves only while
// no call is under way; everything else runs on real time with generous bounds.

#include "tests/two_on_standin.h"
#include "watch/room/room_factory.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"

#include <QPointer>
#include <df_api/realtime_room_link.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::StandinProcess;
using testing::StandinUser;
using testing::waitReal;

const QString kRelayWatch = QStringLiteral("/functions/v1/relay/v2/watch");
const QString kLeftOrEnded = QStringLiteral(
    "You are no longer in this Vezor room. It has ended, or you left it on another device.");

class CentresOnStandin : public testing::TwoOnStandin
{
protected:
    struct Person
    {
        StandinUser user;
        testing::CountingNetwork network;
        std::unique_ptr<api::AccountAuth> auth;
        std::unique_ptr<AppState> state;
        std::unique_ptr<WatchCenter> centre;
    };

    ~CentresOnStandin() override
    {
        for (Person *person : { ann.get(), ben.get(), elsewhere.get() }) {
            if (!person)
                continue;
            // A room still open leaves before anything it runs on goes.
            if (person->centre && person->centre->room())
                finish(person->centre->leave());
            person->centre.reset();
            person->state.reset();
            waitReal([person] { return person->network.inFlight == 0; });
        }
        testing::settle();
    }

    std::unique_ptr<Person> signedIn(const StandinUser &user)
    {
        auto person = std::make_unique<Person>();
        person->user = user;
        Session session = sessionOver(&person->network);
        person->auth = std::move(session.auth);
        person->state = std::move(session.state);
        person->centre = std::make_unique<WatchCenter>(
            nullptr,
            WatchCenter::FloatWindow(),
            makeRoomFactory(config(), person->auth->tokenGetter(), clock, nullptr),
            []() -> QCoro::Task<> { co_return; },
            *person->state,
            clock);
        if (!finish(person->state->signIn(user.email, StandinProcess::kTestPassword)))
            throw std::runtime_error("sign-in failed");
        return person;
    }

    // Ann and Ben, friends on the stand-in, each signed in with a centre of their own.
    void signUpFriends()
    {
        const StandinUser annUser
            = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        const StandinUser benUser
            = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        standin.makeFriends(annUser, benUser);
        ann = signedIn(annUser);
        ben = signedIn(benUser);
    }

    template<typename T> T finish(QCoro::Task<T> task)
    {
        auto started = testing::start(std::move(task));
        if (!waitReal([&] { return started->done; }, 30000))
            throw std::runtime_error("the task did not finish");
        if (started->error)
            std::rethrow_exception(started->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*started->value);
    }

    bool idle() override
    {
        if (elsewhere)
            return idleOn({ &ann->network, &ben->network, &elsewhere->network }, 30000);
        return idleOn({ &ann->network, &ben->network }, 30000);
    }

    static bool lists(const Person &person, const QString &partyId, const QString &state)
    {
        for (const api::WatchParty &party : person.centre->parties()) {
            if (party.id == partyId && party.me == state)
                return true;
        }
        return false;
    }

    // Whether the newest record of the person's open party lists the friend.
    static bool waitsFor(const Person &person, const QString &friendId)
    {
        const WatchRoom *room = person.centre->room();
        if (!room)
            return false;
        for (const api::WatchParty &party : person.centre->parties()) {
            if (party.id != room->party().id)
                continue;
            for (const api::WatchMember &member : party.members) {
                if (member.id.toUpper() == friendId.toUpper())
                    return true;
            }
        }
        return false;
    }

    int partiesStarted()
    {
        int count = 0;
        for (const testing::StandinRequest &request : standin.requests())
            count += request.method == QLatin1String("POST") && request.path == kRelayWatch;
        return count;
    }

    // What the relay was answered about parties, in order: "<party id> <decision>". Only Ben
    // answers here; Ann starts, invites and ends.
    QStringList answers()
    {
        QStringList out;
        for (const testing::StandinRequest &request : standin.requests()) {
            if (!request.path.startsWith(kRelayWatch + QLatin1Char('/'))
                || !request.path.endsWith(QStringLiteral("/respond")) || !request.body)
                continue;
            const QString party = request.path.section(QLatin1Char('/'), -2, -2).toUpper();
            const Json body = Json::parse(request.body->toStdString());
            out << party + QLatin1Char(' ')
                    + QString::fromStdString(body["decision"].get<std::string>());
        }
        return out;
    }

    std::unique_ptr<Person> ann;
    std::unique_ptr<Person> ben;
    std::unique_ptr<Person> elsewhere; // Ben signed in on another device
};

TEST_F(CentresOnStandin, DeclineStartAcceptAndTheHostsEndCloseTheGuestsRoom)
{
    signUpFriends();
    ASSERT_EQ(ann->state->friends().size(), 1);
    ASSERT_EQ(ben->state->friends().size(), 1);
    const api::Profile benSeenByAnn = ann->state->friends().first();
    const api::Profile annSeenByBen = ben->state->friends().first();
    standin.recordDetails(true);

    // Nothing goes out for an empty list, nor for a second start while the first runs.
    finish(ann->centre->startWith({}));
    auto starting = testing::start(ann->centre->start(benSeenByAnn));
    ASSERT_TRUE(ann->centre->busy());
    auto again = testing::start(ann->centre->startWith({ benSeenByAnn }, true));
    EXPECT_TRUE(again->done) << "a start while busy does nothing";
    ASSERT_TRUE(waitReal([&] { return starting->done; }, 30000));
    ASSERT_TRUE(ann->centre->room()) << ann->centre->error().value_or("").toStdString();
    EXPECT_EQ(ann->centre->room()->status(), watch::RoomStatus::live);
    EXPECT_EQ(partiesStarted(), 1);
    const QString first = ann->centre->room()->party().id;

    // Ben declines: the invitation is gone at once. Ann no longer waits for him and may invite
    // him again, and her new invitation reaches him.
    ASSERT_TRUE(drive([&] { return !ben->centre->invites().isEmpty(); }));
    ASSERT_EQ(ben->centre->invites().first().id, first);
    EXPECT_TRUE(ann->centre->invitable({ benSeenByAnn }).isEmpty()) << "Ben is invited";
    auto declining = testing::start(ben->centre->decline(ben->centre->invites().first()));
    EXPECT_TRUE(ben->centre->invites().isEmpty());
    ASSERT_TRUE(waitReal([&] { return declining->done; }, 30000));
    EXPECT_TRUE(ben->centre->invites().isEmpty()) << "still hidden while the relay lists it";
    ASSERT_TRUE(drive([&] {
        return !lists(*ben, first, QStringLiteral("invited"))
            && !ann->centre->invitable({ benSeenByAnn }).isEmpty();
    }));
    EXPECT_FALSE(waitsFor(*ann, benSeenByAnn.id())) << "Ann's seats no longer wait for Ben";
    finish(ann->centre->start(benSeenByAnn));
    EXPECT_EQ(partiesStarted(), 1) << "with a room open, starting invites";
    EXPECT_TRUE(waitsFor(*ann, benSeenByAnn.id()));
    ASSERT_TRUE(drive([&] { return !ben->centre->invites().isEmpty(); }))
        << "the new invitation reaches Ben";
    EXPECT_EQ(ben->centre->invites().first().id, first);
    finish(ben->centre->decline(ben->centre->invites().first()));
    ASSERT_TRUE(drive([&] { return !waitsFor(*ann, benSeenByAnn.id()); }));

    // Ben opens a party of his own; Ann ends hers for everyone and starts another with him.
    finish(ben->centre->start(annSeenByBen));
    ASSERT_TRUE(ben->centre->room());
    const QString bens = ben->centre->room()->party().id;
    EXPECT_TRUE(ben->centre->isHost(*ben->centre->room()));
    finish(ann->centre->leave(true));
    EXPECT_FALSE(ann->centre->room());
    finish(ann->centre->start(benSeenByAnn));
    ASSERT_TRUE(ann->centre->room());
    const QString third = ann->centre->room()->party().id;

    // Ben accepts it while in his own room: he leaves that one before he joins.
    ASSERT_TRUE(drive([&] {
        return !ben->centre->invites().isEmpty() && ben->centre->invites().first().id == third;
    }));
    const Millis accepted = clock.elapsed();
    finish(ben->centre->accept(ben->centre->invites().first()));
    ASSERT_TRUE(ben->centre->room()) << ben->centre->error().value_or("").toStdString();
    EXPECT_EQ(ben->centre->room()->party().id, third);
    EXPECT_EQ(
        answers(),
        QStringList({ first + " decline", first + " decline", bens + " leave", third + " join" }));
    EXPECT_TRUE(ann->centre->isHost(*ann->centre->room()));
    EXPECT_FALSE(ben->centre->isHost(*ben->centre->room()));

    // The state notifies without a new snapshot: the centre says nothing.
    int heard = 0;
    QObject listener;
    QObject::connect(ben->centre.get(), &WatchCenter::changed, &listener, [&heard] { ++heard; });
    ben->state->select(annSeenByBen.id());
    EXPECT_EQ(heard, 0);

    // Ann ends the party for everyone. Ben's room goes on until his relay has missed the party
    // on two new snapshots in a row, the later one more than 20 s after he entered.
    struct Seen
    {
        Millis age;
        bool listed;
        bool open;
    };
    std::vector<Seen> seen;
    QObject::connect(ben->state.get(), &AppState::snapshotStored, &listener, [&] {
        seen.push_back({ clock.elapsed() - accepted,
                         lists(*ben, third, QStringLiteral("joined")),
                         ben->centre->room() != nullptr });
    });
    const QPointer<WatchRoom> bensRoom = ben->centre->room();
    finish(ann->centre->leave(true));
    ASSERT_TRUE(drive([&] { return !ben->centre->room(); }, 40));
    EXPECT_EQ(ben->centre->error(), kLeftOrEnded);
    ASSERT_GE(seen.size(), 3u);
    const Seen &closing = seen.back();
    EXPECT_FALSE(closing.open);
    EXPECT_FALSE(closing.listed);
    EXPECT_GT(closing.age, WatchCenter::kMissingGrace);
    const Seen &before = seen[seen.size() - 2];
    EXPECT_TRUE(before.open);
    EXPECT_FALSE(before.listed);
    EXPECT_LE(before.age, WatchCenter::kMissingGrace) << "it closes on the first one past 20 s";
    ASSERT_TRUE(waitReal([&] { return !bensRoom; }, 30000)) << "the closed room leaves";
    EXPECT_EQ(answers().mid(4), QStringList({ third + " leave" })) << "Ben leaves for himself";

    // Signed out, starting does nothing.
    finish(ann->state->signOut());
    const int started = partiesStarted();
    finish(ann->centre->start(benSeenByAnn));
    EXPECT_EQ(partiesStarted(), started);
    EXPECT_FALSE(ann->centre->room());
}

// The service closes the guest's channel while the party lists him (as it does with a token that
// ran out): his room says it is reconnecting, joins again and is whole, and the host sees him
// again. Once the host ends the party the service closes it again, and his room stays out: it
// says so and seats nobody else, and joins nothing more.
TEST_F(CentresOnStandin, AChannelTheServiceClosesComesBackUntilThePartyEnds)
{
    signUpFriends();
    finish(ann->centre->start(ann->state->friends().first()));
    ASSERT_TRUE(ann->centre->room()) << ann->centre->error().value_or("").toStdString();
    ASSERT_TRUE(drive([&] { return !ben->centre->invites().isEmpty(); }));
    finish(ben->centre->accept(ben->centre->invites().first()));
    const QPointer<WatchRoom> annsRoom = ann->centre->room();
    const QPointer<WatchRoom> bensRoom = ben->centre->room();
    ASSERT_TRUE(bensRoom) << ben->centre->error().value_or("").toStdString();
    const auto together = [&] {
        return annsRoom && bensRoom && annsRoom->people().size() == 2
            && bensRoom->people().size() == 2;
    };
    ASSERT_TRUE(waitReal(together, 30000));
    const auto joinsOfBen = [&] {
        int joins = 0;
        for (const Json &entry : standin.realtime("GET", QStringLiteral("log")))
            joins += entry.value("kind", "") == "join"
                && entry.value("user", "") == ben->user.id.toStdString();
        return joins;
    };
    ASSERT_EQ(joinsOfBen(), 1);
    QStringList said;
    std::optional<QString> last;
    QObject listener;
    QObject::connect(bensRoom.data(), &RoomReads::changed, &listener, [&] {
        if (bensRoom->error() != last) {
            last = bensRoom->error();
            said << last.value_or(QString());
        }
    });

    standin.realtime("POST", QStringLiteral("close"), { { "user", ben->user.id.toStdString() } });
    ASSERT_TRUE(waitReal([&] { return said.size() == 2; }, 30000))
        << said.join(" | ").toStdString();
    EXPECT_EQ(said, QStringList({ api::RealtimeRoomLink::kDropped, QString() }));
    EXPECT_EQ(joinsOfBen(), 2);
    ASSERT_TRUE(waitReal(together, 30000))
        << "Ann seats " << (annsRoom ? annsRoom->people().size() : 0) << ", Ben seats "
        << (bensRoom ? bensRoom->people().size() : 0);

    finish(ann->centre->leave(true));
    ASSERT_TRUE(waitReal([&] { return said.size() == 4; }, 30000))
        << said.join(" | ").toStdString();
    EXPECT_EQ(said.mid(2),
              QStringList({ api::RealtimeRoomLink::kDropped, api::RealtimeRoomLink::kGone }));
    ASSERT_TRUE(bensRoom);
    EXPECT_EQ(bensRoom->people(), QStringList { bensRoom->me() });
    testing::settle();
    EXPECT_EQ(joinsOfBen(), 2);
}

// Ben, in Ann's room, leaves it on his other device ("Not now" on the room he is still counted
// in). The party goes on for Ann; his room here closes and says he is out of it, not that
// everyone left.
TEST_F(CentresOnStandin, ARoomLeftOnAnotherDeviceSaysSo)
{
    signUpFriends();
    finish(ann->centre->start(ann->state->friends().first()));
    ASSERT_TRUE(ann->centre->room()) << ann->centre->error().value_or("").toStdString();
    const QString party = ann->centre->room()->party().id;
    ASSERT_TRUE(drive([&] { return !ben->centre->invites().isEmpty(); }));
    finish(ben->centre->accept(ben->centre->invites().first()));
    ASSERT_TRUE(ben->centre->room()) << ben->centre->error().value_or("").toStdString();

    elsewhere = signedIn(ben->user);
    ASSERT_TRUE(drive([&] { return !elsewhere->centre->rejoinable().isEmpty(); }));
    ASSERT_EQ(elsewhere->centre->rejoinable().first().id, party);
    finish(elsewhere->centre->decline(elsewhere->centre->rejoinable().first()));

    ASSERT_TRUE(drive([&] { return !ben->centre->room(); }, 60));
    EXPECT_EQ(ben->centre->error(), kLeftOrEnded);
    EXPECT_TRUE(ann->centre->room()) << "the party goes on for Ann";
    EXPECT_FALSE(ann->centre->error());
    EXPECT_FALSE(elsewhere->centre->room());
}

// A host who leaves without ending the party leaves the guest watching: his room stays open well
// past the moment a party that ended would close it, he hosts it now (and may end it for
// everyone), and he may ask her back. When he leaves, nobody is in it and it ends.
TEST_F(CentresOnStandin, AHostWhoLeavesLeavesTheGuestWatchingAndHandsHimTheParty)
{
    signUpFriends();
    const api::Profile benSeenByAnn = ann->state->friends().first();
    const api::Profile annSeenByBen = ben->state->friends().first();

    finish(ann->centre->start(benSeenByAnn));
    ASSERT_TRUE(ann->centre->room()) << ann->centre->error().value_or("").toStdString();
    const QString party = ann->centre->room()->party().id;
    ASSERT_TRUE(drive([&] { return !ben->centre->invites().isEmpty(); }));
    finish(ben->centre->accept(ben->centre->invites().first()));
    ASSERT_TRUE(ben->centre->room()) << ben->centre->error().value_or("").toStdString();
    EXPECT_FALSE(ben->centre->isHost(*ben->centre->room()));
    EXPECT_TRUE(ben->centre->invitable({ annSeenByBen }).isEmpty()) << "Ann is in it";

    finish(ann->centre->leave(false));
    EXPECT_FALSE(ann->centre->room());
    int snapshots = 0;
    QObject listener;
    QObject::connect(
        ben->state.get(), &AppState::snapshotStored, &listener, [&snapshots] { ++snapshots; });
    const Millis left = clock.elapsed();
    drive([] { return false; }, 40);
    ASSERT_GT(clock.elapsed() - left, WatchCenter::kMissingGrace);
    ASSERT_GE(snapshots, 3);
    ASSERT_TRUE(ben->centre->room())
        << "Ben was sent away: " << ben->centre->error().value_or("").toStdString();
    EXPECT_FALSE(ben->centre->error());
    EXPECT_TRUE(lists(*ben, party, QStringLiteral("joined")));
    EXPECT_FALSE(waitsFor(*ben, annSeenByBen.id())) << "no seat waits for Ann";
    EXPECT_TRUE(ben->centre->isHost(*ben->centre->room())) << "the party is Ben's now";
    EXPECT_EQ(ben->centre->invitable({ annSeenByBen }).size(), 1) << "Ben may ask her back";

    finish(ben->centre->leave(false));
    ASSERT_TRUE(drive([&] { return ben->centre->parties().isEmpty(); }));
    EXPECT_TRUE(ann->centre->parties().isEmpty());
}

} // namespace
} // namespace df

// A room outliving its members' sign-in tokens, against the stand-in: three people signed in
// apart on one-hour tokens keep one another's seats for three hours, and a channel the service
// closes comes back while the party lists its person, stays out when the party ended or the
// person left, and tells the room when it cannot get back.

#include "realtime_fixture.h"

#include <df_api/account_auth.h>
#include <df_secure_storage/memory_secure_storage.h>

namespace df::testing {
namespace {

using api::RealtimeRoomLink;
using namespace std::chrono_literals;

// One person signed in with the real auth on the test's clock, its room link asking that auth
// for tokens. The tests move the clock in steps of up to 10 s, each run at once before any reply
// could come: a heartbeat's answer is given longer than a step.
struct Member
{
    Member(const api::BackendConfig &config, Clock &clock)
        : auth(config,
               std::make_shared<api::SecureSessionStore>(std::make_shared<MemorySecureStorage>()),
               clock)
        , link(config, auth.tokenGetter(), clock, { .heartbeatAnswer = 20s })
    { }

    api::AccountAuth auth;
    RealtimeRoomLink link;
    RoomSide side;
    QString id;
};

class RealtimeTokens : public RealtimeParty
{
protected:
    void SetUp() override
    {
        RealtimeParty::SetUp();
        const QString respond = QStringLiteral("v2/watch/%1/respond").arg(partyId.toLower());
        if (standin.relay("POST", respond, cy, { { "decision", "join" } }).first != 200)
            throw std::runtime_error("Cy could not join the party");
    }

    // Moves the stand-in's clock and the test's on by `seconds`, the test's clock then reading
    // the stand-in's time (the stand-in's runs on with the real time besides). The stand-in
    // checks every channel's token at its new time before the members' programs go on.
    void pass(int seconds)
    {
        standin.advanceClock(seconds);
        standin.realtime("POST", QStringLiteral("sweep"));
        _offset += seconds;
        const qint64 behind = clock.now().msecsTo(QDateTime::currentDateTimeUtc().addSecs(_offset));
        if (behind > 0)
            clock.advance(Millis(behind));
        settle();
    }

    void signIn(Member &member, const StandinUser &user)
    {
        member.id = user.id;
        await(member.auth.signIn(user.email, StandinProcess::kTestPassword));
    }

    void enter(Member &member)
    {
        const Json seat = { { "id", member.id.toStdString() }, { "since", 1000 } };
        auto opened = start(member.link.open(seat,
                                             member.side.onMessage(),
                                             member.side.onPresence(),
                                             member.side.onError(),
                                             topic()));
        finish(opened);
        ASSERT_FALSE(opened->error);
    }

    // Every heartbeat answered, and every token the auth holds handed to the channel.
    static bool caughtUp(const std::vector<Member *> &members)
    {
        for (const Member *member : members) {
            const api::RealtimeClient *client = member->link.client();
            if (!client || client->heartbeatPending() || !member->auth.session()
                || client->accessToken() != member->auth.session()->accessToken)
                return false;
        }
        return true;
    }

    // Whether the stand-in lists the party among the user's with the user joined.
    bool listsJoined(const StandinUser &user)
    {
        const auto [status, body] = standin.relay("GET", QStringLiteral("v2/sync"), user);
        if (status != 200)
            throw std::runtime_error("the sync failed");
        const Json snapshot = Json::parse(body.toStdString());
        for (const Json &party : snapshot.value("watchParties", Json::array()))
            if (party.value("id", "") == partyId.toStdString())
                return party.value("me", "") == "joined";
        return false;
    }

    // The service's log but for broadcasts, a line an entry.
    std::string serviceLog()
    {
        std::string out;
        for (const Json &entry : standin.realtime("GET", QStringLiteral("log")))
            if (entry.value("kind", "") != "broadcast")
                out += entry.dump() + "\n";
        return out;
    }

    int joinsOf(const StandinUser &user, bool ok)
    {
        int count = 0;
        for (const Json &entry : logged("join"))
            count += entry.at("user") == user.id.toStdString() && entry.value("ok", !ok) == ok;
        return count;
    }

    long long _offset = 0;
};

TEST_F(RealtimeTokens, ARoomOfThreeKeepsEveryoneSeatedForThreeHoursOnOneHourTokens)
{
    // Signed in five minutes apart, entering seventeen minutes after the first: the tokens run
    // out 43, 48 and 53 minutes into the room, and every hour after.
    Member a(config(), clock);
    Member b(config(), clock);
    Member c(config(), clock);
    signIn(a, ann);
    pass(300);
    signIn(b, bo);
    pass(300);
    signIn(c, cy);
    pass(420);
    const std::vector<Member *> members = { &a, &b, &c };
    for (Member *member : members)
        enter(*member);
    const auto whole = [&] {
        for (const Member *member : members) {
            const QMap<QString, qint64> seats = member->side.lastSeats();
            for (const Member *other : members)
                if (!seats.contains(other->id))
                    return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(whole, kPatienceMs));

    constexpr int kStep = 10;
    for (int second = kStep; second <= 3 * 3600; second += kStep) {
        pass(kStep);
        ASSERT_TRUE(waitUntil([&] { return caughtUp(members); }, kPatienceMs))
            << "minute " << second / 60;
        for (const Member *member : members) {
            ASSERT_EQ(member->side.lastSeats().size(), 3)
                << "minute " << second / 60 << ", the service's log:\n"
                << serviceLog();
            ASSERT_TRUE(member->side.errors.isEmpty())
                << "minute " << second / 60 << ": " << member->side.errors.first().toStdString();
        }
        ASSERT_TRUE(whole()) << "minute " << second / 60;
    }

    // Nobody's channel ran out; each carried three new tokens, none refused.
    EXPECT_TRUE(logged("expired").empty());
    for (const StandinUser &user : { ann, bo, cy }) {
        int tokens = 0;
        for (const Json &entry : logged("token")) {
            if (entry.at("user") == user.id.toStdString()) {
                EXPECT_EQ(entry.at("ok"), true);
                ++tokens;
            }
        }
        EXPECT_EQ(tokens, 3) << user.email.toStdString();
        EXPECT_EQ(joinsOf(user, true), 1) << user.email.toStdString();
    }
    for (Member *member : members)
        await(member->link.close());
}

// How the service closes Bo's channel, and what Bo's room should then hear.
struct Closing
{
    const char *name;
    QStringList errors; // Bo's room, in order
    bool back; // joined and seated again
};

void PrintTo(const Closing &closing, std::ostream *out)
{
    *out << closing.name;
}

class RealtimeClosedChannel : public RealtimeTokens, public ::testing::WithParamInterface<Closing>
{
};

TEST_P(RealtimeClosedChannel, ComesBackOnlyWhileThePartyListsThePerson)
{
    const std::string row = GetParam().name;
    Person a(config(), ann, clock);
    // Bo's room asks the relay whether the party still lists him.
    const StandinUser who = bo;
    int asked = 0;
    auto tokens = TokenSource::of(bo);
    RealtimeRoomLink link(config(), TokenSource::getter(tokens), clock);
    RoomSide side;
    const RealtimeRoomLink::MembershipCheck stillIn = [this, who, &asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return listsJoined(who);
    };
    const auto listens = [&](const Person &p) { return p.hasSeatOf(bo); };

    {
        auto opened = a.open(topic(), seatOf(ann));
        finish(opened);
        ASSERT_FALSE(opened->error);
    }
    auto opened = start(link.open(
        seatOf(bo), side.onMessage(), side.onPresence(), side.onError(), topic(), stillIn));
    finish(opened);
    ASSERT_FALSE(opened->error);
    ASSERT_TRUE(
        waitUntil([&] { return listens(a) && side.lastSeats().contains(ann.id); }, kPatienceMs));

    const QString respond = QStringLiteral("v2/watch/%1/respond").arg(partyId.toLower());
    if (row == "closed by the service") {
        // A token the service no longer takes, or one it refused; the sign-in goes on.
        tokens->current = standin.signIn(bo).accessToken;
        standin.realtime("POST", QStringLiteral("close"), { { "user", bo.id.toStdString() } });
    } else if (row == "party ended") {
        ASSERT_EQ(standin
                      .relay("POST",
                             QStringLiteral("v2/watch/%1/end").arg(partyId.toLower()),
                             ann,
                             Json::object())
                      .first,
                  200);
    } else if (row == "left the party") {
        ASSERT_EQ(standin.relay("POST", respond, bo, { { "decision", "leave" } }).first, 200);
    } else if (row == "refused on the way back") {
        standin.realtime(
            "POST",
            QStringLiteral("faults"),
            { { "join", "refuse" }, { "times", -1 }, { "user", bo.id.toStdString() } });
        standin.realtime("POST", QStringLiteral("close"), { { "user", bo.id.toStdString() } });
    }
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return !side.errors.isEmpty(); }, kPatienceMs));

    if (row == "refused on the way back") {
        ASSERT_TRUE(waitForLog("join", [&](const Json &e) {
            return e.at("user") == bo.id.toStdString() && e.value("ok", true) == false;
        }));
        // Short of the bound the room still shows its seats; then only Bo's own.
        clock.advance(RealtimeRoomLink::kBackLimit - 1ms);
        settle();
        EXPECT_EQ(side.errors, QStringList { RealtimeRoomLink::kDropped });
        EXPECT_TRUE(side.lastSeats().contains(ann.id));
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return side.errors.size() == 2; }, kPatienceMs));
        EXPECT_TRUE(side.lastSeats().isEmpty());
        // The tries go on, and once the service takes one the room is whole.
        standin.realtime("DELETE", QStringLiteral("faults"));
        for (int second = 0; second < 60 && side.errors.size() < 3; ++second) {
            clock.advance(1s);
            waitUntil([&] { return side.errors.size() == 3; }, 200);
        }
    }
    if (GetParam().back) {
        ASSERT_TRUE(
            waitUntil([&] { return side.errors.size() == GetParam().errors.size(); }, kPatienceMs));
        ASSERT_TRUE(waitUntil([&] { return listens(a); }, 3000)) << [&] {
            std::string out = side.errors.join(" | ").toStdString() + "\n";
            for (const auto &seats : a.side.seats)
                out += QStringList(seats.keys()).join(",").toStdString() + "\n";
            for (const Json &e : standin.realtime("GET", QStringLiteral("log")))
                out += e.dump() + "\n";
            return out;
        }();
        ASSERT_TRUE(waitUntil([&] { return side.lastSeats().contains(ann.id); }, kPatienceMs));
        EXPECT_EQ(joinsOf(bo, true), 2);
    } else {
        ASSERT_TRUE(
            waitUntil([&] { return side.errors.size() == GetParam().errors.size(); }, kPatienceMs));
        EXPECT_TRUE(side.lastSeats().isEmpty());
        // Nothing comes back by itself.
        clock.advance(60s);
        settle();
        EXPECT_EQ(joinsOf(bo, true), 1);
        EXPECT_EQ(joinsOf(bo, false), 0);
        EXPECT_FALSE(listens(a));
    }
    EXPECT_EQ(side.errors, GetParam().errors);
    EXPECT_EQ(asked, 1);
    await(link.close());
    await(a.link.close());
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    RealtimeClosedChannel,
    ::testing::Values(
        Closing { "closed by the service", { RealtimeRoomLink::kDropped, QString() }, true },
        Closing { "party ended", { RealtimeRoomLink::kDropped, RealtimeRoomLink::kGone }, false },
        Closing {
            "left the party", { RealtimeRoomLink::kDropped, RealtimeRoomLink::kGone }, false },
        Closing { "refused on the way back",
                  { RealtimeRoomLink::kDropped, RealtimeRoomLink::kOut, QString() },
                  true }),
    [](const ::testing::TestParamInfo<Closing> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
} // namespace df::testing

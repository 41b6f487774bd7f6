// How far one person's world may grow, when others build it: circles one person is put in,
// people per circle, parties per host and invitations waiting, each refused past its bound
// without a change; and whatever the mix, every sync reply stays within its budget, half of what
// the app reads.

#include "relay_fixture.h"

#include <functional>

namespace df::testing {
namespace {

constexpr qsizetype kSyncBudget = 2 * 1024 * 1024;
// The app's cap on a reply it reads.
constexpr qsizetype kAppReplyCap = 4 * 1024 * 1024;

// A hub with fifty friends who do not know each other.
class WorldTest : public RelayTest
{
protected:
    static constexpr int kOthers = 50;

    void SetUp() override
    {
        standin.settings({ { "confirmSignups", false } });
        hub = newPerson("hub");
        for (int i = 0; i < kOthers; ++i) {
            others.push_back(newPerson("p" + std::to_string(i)));
            standin.makeFriends(hub, others.back());
        }
    }

    // A registered account; past the sign-ups one address may make in a while, the clock moves
    // on (tokens last an hour).
    StandinUser newPerson(const std::string &name)
    {
        if (++_made % 25 == 0)
            standin.advanceClock(301);
        return standin.registeredUser(QString::fromStdString(name + "@example.com"),
                                      QString::fromStdString(name));
    }
    Response saveCircle(const StandinUser &owner, const std::vector<std::string> &members)
    {
        return call(owner,
                    "PUT",
                    "v2/circles",
                    { { "id", newId() }, { "name", "Us" }, { "members", members } });
    }
    Response startParty(const StandinUser &host, const std::vector<std::string> &invited)
    {
        return call(host, "POST", "v2/watch", { { "id", newId() }, { "invite", invited } });
    }
    std::vector<std::string> idsOf(std::size_t from, std::size_t count) const
    {
        std::vector<std::string> out;
        for (std::size_t i = from; i < from + count; ++i)
            out.push_back(id(others.at(i)));
        return out;
    }
    // What others can add to a person's world: their circles, parties and requests.
    Json sharedWorld(const StandinUser &user)
    {
        const Json snapshot = sync(user);
        return { snapshot.at("circles"), snapshot.at("watchParties"), snapshot.at("requests") };
    }

    StandinUser hub;
    std::vector<StandinUser> others;

private:
    int _made = 0;
};

TEST_F(WorldTest, EachBoundIsRefusedWithLimitReachedAndChangesNothing)
{
    const StandinUser &guest = others.back();
    for (std::size_t host = others.size() - 5; host < others.size() - 1; ++host)
        standin.makeFriends(others[host], guest);
    std::vector<std::string> hubParties;

    struct Case
    {
        const char *what;
        int allowed;
        std::function<Response(int)> attempt;
        // Whose world the refused attempt must leave as it was.
        const StandinUser *watched;
    };
    const std::vector<Case> cases = {
        { "people in one circle, the owner included",
          1,
          [&](int i) { return saveCircle(hub, idsOf(0, std::size_t(49 + i))); },
          &hub },
        { "circles of fifty the hub owns or is in, 3,200 circle entries",
          63,
          [&](int) { return saveCircle(hub, idsOf(0, 49)); },
          &hub },
        { "a circle holding someone who is in 64",
          0,
          [&](int) { return saveCircle(guest, { id(hub) }); },
          &hub },
        { "watch parties one person hosts",
          8,
          [&](int) {
              Response started = startParty(hub, {});
              if (started.status == 200)
                  hubParties.push_back(
                      started.json.at("parties").back().at("id").get<std::string>());
              return started;
          },
          &hub },
        { "invitations waiting for one person",
          20,
          [&](int i) { return startParty(others[others.size() - 5 + i % 4], { id(guest) }); },
          &guest },
        { "an invitation to a party that has begun, for that person",
          0,
          [&](int) {
              return call(
                  hub,
                  "POST",
                  u"v2/watch/%1/invite"_s.arg(QString::fromStdString(hubParties.at(0)).toLower()),
                  { { "invite", { id(guest) } } });
          },
          &guest },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.allowed; ++i) {
            const Response allowed = c.attempt(i);
            ASSERT_EQ(allowed.status, 200) << i << ": " << allowed.body.left(300).toStdString();
        }
        const Json before = sharedWorld(*c.watched);
        EXPECT_TRUE(refused(c.attempt(c.allowed), 409, "limit_reached"));
        EXPECT_EQ(sharedWorld(*c.watched), before);
    }

    // The hub's world at its bounds is read in one sync, within budget.
    const Response synced = call(hub, "GET", "v2/sync");
    ASSERT_EQ(synced.status, 200);
    EXPECT_LE(synced.body.size(), kSyncBudget);
    EXPECT_LT(synced.body.size(), kAppReplyCap);
    std::size_t entries = 0;
    for (const Json &circle : synced.json.at("circles"))
        entries += circle.at("members").size();
    EXPECT_EQ(entries, 64u * 50u);
    EXPECT_EQ(synced.json.at("watchParties").size(), 8u);
    EXPECT_EQ(synced.json.at("connections").size(), std::size_t(kOthers));
}

// Sealed items the relay never opens, padded to a size.
Json paddedEnvelope(int bytes)
{
    Json out = { { "v", 1 },     { "from", "k" },           { "n", "n" },
                 { "body", "" }, { "keys", Json::array() }, { "sig", "s" } };
    out["body"] = std::string(std::size_t(bytes) - out.dump().size(), 'A');
    return out;
}

// The largest look the relay keeps: every trait at its longest, in characters that JSON
// writes six bytes wide.
Json largestLook()
{
    Json traits = Json::object();
    for (int i = 0; i < 64; ++i) {
        const std::string key = (i < 10 ? "0" : "") + std::to_string(i);
        traits[key + std::string(38, '\x01')] = std::string(80, '\x01');
    }
    return { { "character", "human-1" }, { "style", 0 }, { "traits", traits } };
}

TEST_F(WorldTest, EverySyncStaysWithinItsBudgetWhateverItsMix)
{
    const StandinUser reader = newPerson("reader");
    // Three friends fill the reader's moment windows with the largest sealed moments.
    std::string newest;
    for (std::size_t f = 0; f < 3; ++f) {
        standin.makeFriends(reader, others[f]);
        for (int i = 0; i < 50; ++i) {
            newest = newId();
            const Response sent = call(others[f],
                                       "POST",
                                       "v2/sealed-moments",
                                       { { "id", newest },
                                         { "recipient", id(reader) },
                                         { "envelope", paddedEnvelope(16 * 1024 - 200) } });
            ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
        }
    }
    // The others take the largest look; all but the reader's friends ask the reader.
    for (std::size_t i = 0; i < others.size(); ++i) {
        const Response saved
            = call(others[i],
                   "PUT",
                   "v2/profile",
                   StandinProcess::chosenNameProfile("p" + std::to_string(i), largestLook()));
        ASSERT_EQ(saved.status, 200) << saved.body.left(300).toStdString();
        if (i < 3)
            continue;
        const Json ask = { { "email", reader.email.toStdString() }, { "partner", false } };
        ASSERT_EQ(call(others[i], "POST", "v2/friends", ask).status, 200);
    }
    // The hub's circles hold everyone with that look.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(saveCircle(hub, idsOf(0, 49)).status, 200);

    // Everyone else is seen offline from now on, so only what the test does changes a world.
    standin.advanceClock(100);
    struct Case
    {
        const char *what;
        const StandinUser *user;
        std::function<void(const Json &)> check;
    };
    const std::vector<Case> cases = {
        { "full moment windows beside forty-seven requests from the largest looks",
          &reader,
          [&](const Json &snapshot) {
              EXPECT_EQ(snapshot.at("connections").size(), 3u);
              EXPECT_LT(snapshot.at("requests").size(), 47u);
              const std::vector<std::string> moments = ids(snapshot, "moments");
              EXPECT_FALSE(moments.empty());
              EXPECT_EQ(std::count(moments.begin(), moments.end(), newest), 1);
          } },
        { "fifty friends and twenty circles of fifty, all with the largest look",
          &hub,
          [&](const Json &snapshot) {
              EXPECT_FALSE(snapshot.at("connections").empty());
              EXPECT_LT(snapshot.at("connections").size(), std::size_t(kOthers));
              EXPECT_EQ(snapshot.at("profile").at("id"), id(hub));
          } },
        { "a friend in twenty circles of people with the largest look",
          &others[0],
          [&](const Json &snapshot) {
              EXPECT_EQ(snapshot.at("connections").size(), 2u);
              EXPECT_FALSE(snapshot.at("circles").empty());
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Response synced = call(*c.user, "GET", "v2/sync");
        ASSERT_EQ(synced.status, 200);
        EXPECT_LE(synced.body.size(), kSyncBudget);
        EXPECT_LT(synced.body.size(), kAppReplyCap);
        ASSERT_TRUE(synced.json.is_object());
        c.check(synced.json);
        // What was cut stays cut the same way: an unchanged world is still unchanged.
        EXPECT_EQ(call(*c.user,
                       "GET",
                       "v2/sync",
                       nullptr,
                       { { "X-DF-Revision", synced.header("x-df-revision") } })
                      .status,
                  304);
    }
}

} // namespace
} // namespace df::testing

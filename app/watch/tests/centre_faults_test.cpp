// What the watch centre does about a sign-out with a room open, a room that may hold others when
// more friends are invited, and a party the user is still counted in after the program ended.

#include "centre_fixture.h"

namespace df {
namespace {

using testing::Centre;
using testing::kMe;
using testing::kP1;
using testing::kP2;
using testing::partyJson;
using testing::profile;
using testing::runOn;
using namespace std::chrono_literals;

using CentreFaults = Centre;

TEST_F(CentreFaults, SigningOutEndsFloatingAndLeavesTheRoom)
{
    ready();
    openRoom();
    runOn(clock, centre->setFloating(true));
    record->clear();
    testing::run(state->signOut());
    pass(100ms);
    EXPECT_FALSE(centre->room());
    EXPECT_FALSE(centre->floating());
    const QStringList asked = this->asked();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first(), "float off");
    EXPECT_TRUE(record->contains("call close")) << record->join('\n').toStdString();
    EXPECT_TRUE(record->contains("link close"));

    // The next account sees no room.
    freshState();
    world["profile"] = testing::person(QStringLiteral("OTHER"), QStringLiteral("Oz"));
    ready();
    EXPECT_FALSE(centre->room());
}

// The relay hears the leave while the session still holds: the auth service's logout, which
// ends the token, comes after the whole leave. A leave that hangs holds the sign-out only up to
// its limit.
TEST_F(CentreFaults, SigningOutLeavesTheRoomBeforeTheSessionEnds)
{
    handlers[QStringLiteral("POST logout")] = [this](const testing::FakeRequest &) {
        record->append("auth logout");
        return testing::Answer::json(Json::object());
    };
    ready();
    openRoom();
    const QString party = centre->room()->party().id;
    testing::run(state->signOut());
    ASSERT_EQ(state->phase(), Phase::signedOut);
    const QStringList lines = *record;
    const qsizetype logout = lines.indexOf("auth logout");
    ASSERT_GE(logout, 0) << lines.join('\n').toStdString();
    for (const QString &step :
         { "relay leave " + party, QStringLiteral("link close"), QStringLiteral("call close") }) {
        SCOPED_TRACE(step.toStdString());
        const qsizetype at = lines.indexOf(step);
        ASSERT_GE(at, 0) << lines.join('\n').toStdString();
        EXPECT_LT(at, logout);
    }

    // Again with a floating window that takes a minute to come back.
    freshState();
    ready();
    openRoom();
    runOn(clock, centre->setFloating(true));
    record->clear();
    floatTakes = 60s;
    auto signingOut = testing::start(state->signOut());
    pass(AppState::kEndingLimit - 10ms);
    EXPECT_FALSE(signingOut->done);
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_FALSE(record->contains("auth logout"));
    pass(20ms);
    EXPECT_TRUE(signingOut->done) << "the sign-out goes on without the leave";
    EXPECT_EQ(state->phase(), Phase::signedOut);
    EXPECT_TRUE(record->contains("auth logout"));
    // The leave ends in its own time.
    clock.advance(floatTakes);
    pass(100ms);
    EXPECT_EQ(record->filter(QStringLiteral("relay leave ")).size(), 1);
    EXPECT_FALSE(centre->room());
}

TEST_F(CentreFaults, InvitingOnlyAddsFriendsNotYetThereAndNeverBeyondTheSeats)
{
    for (const char *id : { "B2", "B3", "B4", "B5" })
        world["connections"].push_back(testing::person(id, QString::fromLatin1(id)));
    ready();
    openRoom();
    const QString party = centre->room()->party().id;
    // The party's newest record: the user, B1 (invited with the room) and B2.
    Json record = partyJson(party, kMe, QStringLiteral("joined"));
    for (const char *id : { "ME", "B1", "B2" })
        record["members"].push_back({ { "id", id } });
    world["watchParties"] = Json::array({ record });
    nextSnapshot();
    EXPECT_EQ(centre->freeSeats(), 2);

    const QList<api::Profile> three { profile("B3", "B3"),
                                      profile("B4", "B4"),
                                      profile("B5", "B5") };
    EXPECT_EQ(centre->invitable(three).size(), 3);
    this->record->clear();
    runOn(clock, centre->startWith(three));
    EXPECT_TRUE(asked().isEmpty()) << "three for two seats: nobody is invited";

    // B1 and B2 are in already; only B3 and B4 are asked.
    runOn(clock,
          centre->startWith({ profile("B1", "Bea"),
                              profile("B2", "B2"),
                              profile("b3", "B3"),
                              profile("B4", "B4") }));
    EXPECT_EQ(asked(),
              QStringList({ "relay invite " + party + " [\"b3\"]",
                            "relay invite " + party + " [\"B4\"]" }));
    EXPECT_FALSE(centre->error());
}

TEST_F(CentreFaults, APartyStillJoinedWithoutItsRoomIsListedToGoBackIn)
{
    world["watchParties"] = Json::array({ partyJson(kP1, QStringLiteral("B1"), "joined"),
                                          partyJson(kP2, QStringLiteral("B1"), "invited") });
    ready();
    ASSERT_EQ(centre->rejoinable().size(), 1);
    EXPECT_EQ(centre->rejoinable().first().id, kP1);
    EXPECT_EQ(centre->invites().size(), 1) << "it is no invitation";

    runOn(clock, centre->accept(centre->rejoinable().first()));
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(centre->room()->party().id, kP1);
    EXPECT_TRUE(centre->rejoinable().isEmpty()) << "its room is open here";
    EXPECT_TRUE(asked().contains("relay respond " + kP1 + " \"join\""));
}

} // namespace
} // namespace df

#include "failure.h"
#include "standin_relay.h"

using df::Json;
using df::api::Moment;
using df::api::MomentTone;
using df::api::Profile;
using df::api::RequestDecision;
using df::api::Snapshot;
using df::testing::await;
using df::testing::failureOf;
using df::testing::StandinUser;

using RelayFriends = df::testing::StandinRelay;

TEST_F(RelayFriends, TwoFriendsReachEachOtherThroughTheRelay)
{
    const auto ids = [](const QList<Profile> &people) {
        QStringList out;
        for (const Profile &person : people)
            out.append(person.id().toUpper());
        return out;
    };

    // A new account has no relay profile until it registers one.
    const StandinUser ana = standin.createUser(QStringLiteral("ana@example.org"));
    auto a = clientFor(ana, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const auto missing = failureOf(a->sync());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status(), 404);
    Json starter
        = { { "name", "Ana" },
            { "avatar",
              { { "character", "human-3" }, { "style", 0 }, { "traits", Json::object() } } } };
    const Snapshot registered = await(a->registerProfile(std::move(starter)));
    EXPECT_EQ(registered.profile.id().toUpper(), ana.id);
    EXPECT_EQ(registered.profile.character(), "human-3");
    EXPECT_EQ(await(a->sync()).profile.name(), "Ana");

    // A friend request by e-mail, accepted.
    const StandinUser bee = standin.registeredUser(QStringLiteral("bee@example.org"), "Bee");
    auto b = clientFor(bee, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    const Snapshot asked = await(a->connectEmail(bee.email));
    ASSERT_EQ(asked.requests.size(), 1);
    EXPECT_EQ(asked.requests[0].direction(), "outgoing");
    // sender() names the other person in both directions: in Ana's outgoing request it is Bee,
    // whom she asked.
    EXPECT_EQ(asked.requests[0].sender().id().toUpper(), bee.id);
    const Snapshot invited = await(b->sync());
    ASSERT_EQ(invited.requests.size(), 1);
    EXPECT_EQ(invited.requests[0].direction(), "incoming");
    EXPECT_EQ(invited.requests[0].sender().id().toUpper(), ana.id);
    const Snapshot accepted
        = await(b->answerRequest(invited.requests[0].id(), RequestDecision::accept));
    EXPECT_EQ(ids(accepted.connections), QStringList(ana.id));
    EXPECT_TRUE(accepted.requests.isEmpty());
    EXPECT_EQ(ids(await(a->sync()).connections), QStringList(bee.id));

    // A moment from Ana reaches Bee's next sync, dated by the relay.
    const QString momentId = QStringLiteral("9D8C7B6A-5F4E-4D3C-8B2A-1F0E9D8C7B6A");
    const double sentAround = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    await(a->send(
        QStringLiteral("hug"), momentId, bee.id, QStringLiteral("Hi Bee"), MomentTone::friendly));
    const Snapshot arrived = await(b->sync());
    std::optional<Moment> moment;
    for (const Moment &m : arrived.moments) {
        if (m.json().value("id", "") == momentId.toStdString())
            moment = m;
    }
    ASSERT_TRUE(moment);
    EXPECT_EQ(moment->sender().toUpper(), ana.id);
    EXPECT_EQ(moment->recipient().toUpper(), bee.id);
    EXPECT_EQ(moment->gesture(), "hug");
    EXPECT_NEAR(moment->date(), sentAround, 60.0);

    // Nothing changed since: the relay answers 304 and the client gives the reply it holds.
    const Snapshot unchanged = await(b->sync());
    EXPECT_EQ(standin.requests().back().status, 304);
    // Addresses are compared, not contents, because a second parse of the same reply would be
    // equal too. `arrived` is still in scope and holds its reply, so no new object could land on
    // that address.
    EXPECT_EQ(&unchanged.profile.json(), &arrived.profile.json());
    EXPECT_EQ(&(*b->lastSync())["profile"], &arrived.profile.json());
    EXPECT_EQ(&unchanged.moments[0].json(), &arrived.moments[0].json());
}

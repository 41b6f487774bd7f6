// Two friends' avatar stores through a real df-standin: A's picture sets as B sees them, a
// sign-out of B while the stand-in holds B's requests, and hostile pictures that pass the
// stand-in's frame check. Timers run on a fake clock that never moves here; replies are awaited
// in real time with the kit's patience and judged by what arrived, not by how fast.

#include "avatar_pictures.h"
#include "avatars/avatar_store.h"
#include "tests/counting_network.h"

#include <df_core/async.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::colourOf;
using testing::CountingNetwork;
using testing::png;
using testing::StandinProcess;
using testing::StandinUser;
using testing::waitUntil;

QCoro::Task<QString> tokenOf(QString token)
{
    co_return token;
}

// One signed-in person: a relay client with their token, and their store.
struct Person
{
    Person(const StandinProcess &standin, StandinUser who, Clock &clock)
        : user(std::move(who))
        , relay(std::make_shared<api::RelayClient>(
              api::BackendConfig::build().withBaseUrl(standin.baseUrl()),
              QStringLiteral("Test desk"),
              std::nullopt,
              [token = user.accessToken] { return tokenOf(token); },
              clock,
              &network))
        , store([this] { return signedIn ? relay : nullptr; }, clock)
    {
        QObject::connect(&store, &AvatarStore::changed, &store, [this] { ++notices; });
    }

    // Waits until every call of this person has ended and its reply has been taken in.
    bool idle()
    {
        const bool done = waitUntil([this] { return network.inFlight == 0; }, testing::kPatienceMs);
        testing::settle();
        return done;
    }

    StandinUser user;
    CountingNetwork network;
    std::shared_ptr<api::RelayClient> relay;
    bool signedIn = true;
    AvatarStore store;
    int notices = 0;
};

class AvatarStandin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const StandinUser annUser
            = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        const StandinUser benUser
            = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        standin.makeFriends(annUser, benUser);
        ann = std::make_unique<Person>(standin, annUser, clock);
        ben = std::make_unique<Person>(standin, benUser, clock);
    }
    void TearDown() override
    {
        ann->idle();
        ben->idle();
    }

    QString picturePath(const QString &name) const
    {
        return QStringLiteral("/functions/v1/relay/v2/avatar/") + ann->user.id.toLower()
            + QLatin1Char('/') + name;
    }
    // How many times the stand-in was asked for Ann's picture of that name.
    int fetches(const QString &name)
    {
        int count = 0;
        for (const testing::StandinRequest &request : standin.requests())
            count += request.method == QLatin1String("GET") && request.path == picturePath(name);
        return count;
    }
    // Ben's picture of Ann for the pose once it arrived (a fetch is started if none runs).
    QImage benSees(const QString &pose)
    {
        QImage image = ben->store.providerFor(ann->user.id, pose);
        if (image.isNull()) {
            ben->idle();
            image = ben->store.providerFor(ann->user.id, pose);
        }
        return image;
    }

    StandinProcess standin;
    testing::FakeClock clock;
    std::unique_ptr<Person> ann;
    std::unique_ptr<Person> ben;
};

TEST_F(AvatarStandin, AFriendSeesEachPoseOfTheCurrentSetAndNothingAfterItsRemoval)
{
    ASSERT_TRUE(testing::await(ann->store.upload(
        { { QStringLiteral("wave"), png(Qt::blue) }, { QStringLiteral("main"), png(Qt::red) } })))
        << ann->store.error().toStdString();
    EXPECT_TRUE(ann->store.hasMain(ann->user.id)) << "the upload refreshed Ann's own index";
    testing::await(ben->store.refresh());
    ASSERT_TRUE(ben->store.hasMain(ann->user.id.toLower()));

    // Two views in one frame: one fetch of the main picture, both see it after.
    const int before = ben->notices;
    EXPECT_TRUE(ben->store.providerFor(ann->user.id, QStringLiteral("heart")).isNull());
    EXPECT_TRUE(ben->store.providerFor(ann->user.id.toLower()).isNull());
    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(ben->notices, before + 1);
    EXPECT_EQ(colourOf(ben->store.providerFor(ann->user.id, QStringLiteral("heart"))),
              QColor(Qt::red));
    EXPECT_EQ(colourOf(ben->store.providerFor(ann->user.id)), QColor(Qt::red));
    EXPECT_EQ(fetches(QStringLiteral("main")), 1);

    // Ann begins a new set without a wave. Ben's index is behind: his ask for the wave finds
    // nothing on the stand-in, caches nothing and tells nobody.
    ASSERT_TRUE(testing::await(ann->store.upload({ { QStringLiteral("main"), png(Qt::green) } })));
    const int beforeWave = ben->notices;
    EXPECT_TRUE(ben->store.providerFor(ann->user.id, QStringLiteral("wave")).isNull());
    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(fetches(QStringLiteral("wave")), 1);
    EXPECT_EQ(ben->notices, beforeWave);
    EXPECT_TRUE(ben->store.providerFor(ann->user.id, QStringLiteral("wave")).isNull());
    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(fetches(QStringLiteral("wave")), 2) << "a missing picture is asked for again";

    // After a refresh the old picture is gone and the wave is the new main picture.
    testing::await(ben->store.refresh());
    EXPECT_TRUE(ben->store.providerFor(ann->user.id).isNull()) << "the old main was dropped";
    EXPECT_EQ(colourOf(benSees(QStringLiteral("wave"))), QColor(Qt::green));
    EXPECT_EQ(fetches(QStringLiteral("main")), 2);
    EXPECT_EQ(fetches(QStringLiteral("wave")), 2);

    // A wave again, this time in the set.
    ASSERT_TRUE(testing::await(ann->store.upload({ { QStringLiteral("main"), png(Qt::green) },
                                                   { QStringLiteral("wave"), png(Qt::blue) } })));
    testing::await(ben->store.refresh());
    EXPECT_EQ(colourOf(benSees(QStringLiteral("wave"))), QColor(Qt::blue));
    EXPECT_EQ(colourOf(benSees(QStringLiteral("main"))), QColor(Qt::green));
    EXPECT_EQ(fetches(QStringLiteral("main")), 2) << "an unchanged picture is not fetched again";

    ASSERT_TRUE(testing::await(ann->store.removeMine()));
    EXPECT_FALSE(ann->store.hasMain(ann->user.id));
    testing::await(ben->store.refresh());
    EXPECT_FALSE(ben->store.hasMain(ann->user.id));
    for (const char *pose : { "main", "wave", "heart" })
        EXPECT_TRUE(ben->store.providerFor(ann->user.id, QString::fromLatin1(pose)).isNull())
            << pose;
    const std::vector<testing::StandinRequest> log = standin.requests();
    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(standin.requests().size(), log.size()) << "nothing to fetch for someone unlisted";
}

TEST_F(AvatarStandin, NothingOfTheFriendReachesTheStoreAfterASignOut)
{
    ASSERT_TRUE(testing::await(ann->store.upload({ { QStringLiteral("main"), png(Qt::red) } })));
    testing::await(ben->store.refresh());
    ASSERT_TRUE(ben->store.hasMain(ann->user.id));

    // The stand-in holds Ben's fetch and his next refresh far longer than the sign-out takes.
    constexpr int kHoldMs = 8000;
    standin.addFault({ { "path", picturePath(QStringLiteral("main")).toStdString() },
                       { "delayMs", kHoldMs },
                       { "times", 1 } });
    standin.addFault(
        { { "path", "/functions/v1/relay/v2/avatars" }, { "delayMs", kHoldMs }, { "times", 1 } });
    EXPECT_TRUE(ben->store.providerFor(ann->user.id).isNull());
    detach(ben->store.refresh(), QStringLiteral("Refresh under test"));
    testing::settle();
    ASSERT_EQ(ben->network.inFlight, 2);

    ben->signedIn = false;
    const int before = ben->notices;
    ben->store.stop();
    EXPECT_EQ(ben->notices, before + 1);
    ASSERT_EQ(ben->network.inFlight, 2) << "the held replies come after the sign-out";

    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(fetches(QStringLiteral("main")), 1);
    EXPECT_EQ(ben->notices, before + 1);
    EXPECT_TRUE(ben->store.index().isEmpty());
    EXPECT_FALSE(ben->store.hasMain(ann->user.id));
    EXPECT_TRUE(ben->store.providerFor(ann->user.id).isNull());
    ASSERT_TRUE(ben->idle());
    EXPECT_EQ(fetches(QStringLiteral("main")), 1);
}

// Pictures whose frame the stand-in accepts but whose data do not decode: Ben sees none, asks
// once per picture version, and a sound picture after them shows.
TEST_F(AvatarStandin, AFriendsHostilePicturesShowAsNoneAndAreFetchedOncePerVersion)
{
    QList<testing::PngChunk> cut = testing::pngChunks(png(Qt::red, 32));
    for (testing::PngChunk &chunk : cut) {
        if (chunk.type == "IDAT")
            chunk.data.chop(chunk.data.size() / 2);
    }
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a wrong checksum", testing::withWrongChecksum(png(Qt::red)) },
        { "broken image data", testing::withBrokenImageData(png(Qt::red, 32)) },
        { "image data cut short", testing::joinPng(cut) },
        { "junk inside a sound frame", testing::pngFile(QSize(64, 64), QByteArray(300, '\x5a')) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = fetches(QStringLiteral("main"));
        ASSERT_TRUE(testing::await(ann->store.upload({ { QStringLiteral("main"), c.bytes } })))
            << ann->store.error().toStdString();
        testing::await(ben->store.refresh());
        ASSERT_TRUE(ben->store.hasMain(ann->user.id));
        for (int ask = 0; ask < 3; ++ask) {
            EXPECT_TRUE(ben->store.providerFor(ann->user.id).isNull());
            EXPECT_TRUE(ben->store.providerFor(ann->user.id, QStringLiteral("wave")).isNull());
            ASSERT_TRUE(ben->idle());
        }
        EXPECT_EQ(fetches(QStringLiteral("main")), before + 1);
    }

    ASSERT_TRUE(testing::await(ann->store.upload({ { QStringLiteral("main"), png(Qt::cyan) } })));
    testing::await(ben->store.refresh());
    EXPECT_EQ(colourOf(benSees(QStringLiteral("main"))), QColor(Qt::cyan));
}

} // namespace
} // namespace df

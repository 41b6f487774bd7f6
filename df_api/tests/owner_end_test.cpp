// Calls that end with their owner: a relay client its owner stops, and an account object that
// goes, end every call still out at once (the replies held back by the stand-in for minutes), so
// no task is left holding a client and the network thread of its manager.

#include "failure.h"
#include "relay_support.h"
#include "standin_fixture.h"

#include <QProcess>
#include <df_api/relay_client.h>
#include <df_build/paths.h>
#include <df_core/shared_result.h>

using df::api::AccountAuth;
using df::api::RelayClient;
using df::testing::failureOf;
using df::testing::finish;
using df::testing::kPassword;
using df::testing::kPatienceMs;
using df::testing::start;
using df::testing::waitUntil;

namespace {

const QString kOwnerUnreachable
    = QStringLiteral("Could not reach the connection service. Check your connection.");
const QString kAuthUnreachable
    = QStringLiteral("Could not reach the sign-in service. Check your connection and try again.");
// Far longer than any wait below: a call that ends did not get its answer.
constexpr int kHeldMs = 600000;

QCoro::Task<QString> tokenWhenGiven(std::shared_ptr<df::SharedResult<QString>> gate)
{
    co_return co_await df::SharedResult<QString>::wait(std::move(gate));
}

using OwnerEnd = df::testing::StandinAuth;

TEST_F(OwnerEnd, AStoppedRelayClientEndsItsCallsAndSendsNothingMore)
{
    for (const char *path : { "/functions/v1/relay/v2/handle", "/functions/v1/relay/v2/avatars" })
        standin.addFault({ { "path", path }, { "delayMs", kHeldMs } });
    auto gate = std::make_shared<df::SharedResult<QString>>();
    bool gated = false;
    auto client = std::make_shared<RelayClient>(
        config(),
        QStringLiteral("Desk"),
        std::nullopt,
        [&gated, gate]() -> QCoro::Task<QString> {
            if (gated)
                return tokenWhenGiven(gate);
            return df::testing::giveToken(QStringLiteral("token"));
        },
        clock);
    const std::weak_ptr<RelayClient> weak = client;

    // A JSON call and a picture call held by the stand-in, and a call still waiting for its token.
    auto json = start(
        [](std::shared_ptr<RelayClient> c) -> QCoro::Task<> { co_await c->myHandle(); }(client));
    auto picture = start(
        [](std::shared_ptr<RelayClient> c) -> QCoro::Task<> { co_await c->avatarIndex(); }(client));
    gated = true;
    auto waiting = start(
        [](std::shared_ptr<RelayClient> c) -> QCoro::Task<> { co_await c->keys(); }(client));
    ASSERT_TRUE(waitUntil(
        [&] {
            return requestsTo(QStringLiteral("/functions/v1/relay/v2/handle"))
                + requestsTo(QStringLiteral("/functions/v1/relay/v2/avatars"))
                == 2;
        },
        kPatienceMs));
    ASSERT_FALSE(json->done || picture->done || waiting->done);

    client->stop();
    gate->succeed(QStringLiteral("token"));
    for (const auto &call : { json, picture, waiting }) {
        finish(call);
        const auto failure = failureOf(call->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), kOwnerUnreachable);
    }
    // A call after the stop fails at once, without reaching the relay.
    const auto after = failureOf(client->sync());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->message(), kOwnerUnreachable);
    EXPECT_EQ(requestsTo(QStringLiteral("/functions/v1/relay/v2/keys")), 0);
    EXPECT_EQ(requestsTo(QStringLiteral("/functions/v1/relay/v2/sync")), 0);

    client.reset();
    EXPECT_TRUE(weak.expired()) << "a call still holds the client";
}

TEST_F(OwnerEnd, AnAccountThatGoesEndsItsCallsAndTheRelayCallsWaitingOnItsRefresh)
{
    standin.settings({ { "tokenLifetimeSeconds", 60 } });
    const QString email = QStringLiteral("hal@example.org");
    signUpAtOnce(email);
    standin.clearRequests();
    for (const char *path :
         { "/auth/v1/token?grant_type=refresh_token", "/auth/v1/token?grant_type=password" })
        standin.addFault({ { "path", path }, { "delayMs", kHeldMs } });

    // A second account object on the stored sign-in, whose token is due for a refresh.
    auto going = std::make_unique<AccountAuth>(
        config(), std::make_shared<df::api::SecureSessionStore>(storage), clock);
    ASSERT_TRUE(df::testing::await(going->restore()));
    auto relay = std::make_shared<RelayClient>(
        config(), QStringLiteral("Desk"), std::nullopt, going->tokenGetter(), clock);
    const std::weak_ptr<RelayClient> weak = relay;
    auto sync = start([](std::shared_ptr<RelayClient> c) -> QCoro::Task<> {
        co_await c->sync();
    }(std::move(relay)));
    auto signIn = start(going->signIn(email, kPassword));
    ASSERT_TRUE(waitUntil(
        [&] {
            return requestsTo(QStringLiteral("/auth/v1/token"),
                              QStringLiteral("grant_type=refresh_token"))
                + requestsTo(QStringLiteral("/auth/v1/token"),
                             QStringLiteral("grant_type=password"))
                == 2;
        },
        kPatienceMs));
    ASSERT_FALSE(sync->done || signIn->done);

    going.reset();
    finish(signIn);
    const auto refused = failureOf(signIn->error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), kAuthUnreachable);
    finish(sync);
    EXPECT_TRUE(failureOf(sync->error)) << "the relay call failed for want of a token";
    EXPECT_EQ(requestsTo(QStringLiteral("/functions/v1/relay/v2/sync")), 0);
    EXPECT_TRUE(weak.expired()) << "the relay call still holds its client";
}

} // namespace

namespace {

TEST(ProgramEnd, CallsLeftOutEndWithTheirOwnersAndNoNetworkThreadOutlivesTheApplication)
{
    QProcess probe;
    probe.start(df::paths::exitProbe(), {});
    ASSERT_TRUE(probe.waitForStarted(kPatienceMs));
    ASSERT_TRUE(probe.waitForFinished(2 * kPatienceMs));
    const std::string output
        = (probe.readAllStandardOutput() + probe.readAllStandardError()).toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(probe.exitCode(), 0) << output;
    EXPECT_NE(output.find("network threads after the end: 0"), std::string::npos) << output;
}

} // namespace

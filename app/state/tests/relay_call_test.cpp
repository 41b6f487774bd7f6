// The one step every operation goes through, seen from outside: busy from start to end and
// announced once each way, a failure's message on the error line, the notice of a success, and
// an answer that comes after a sign-out dropped, and a call still out when its sign-in or the state
// ends stopped. One table of operations, run each of these ways.

#include "fake_state.h"

#include <df_api/df_failure.h>

namespace df {
namespace {

using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::FakeState;
using testing::person;
using testing::run;

// Starts an operation and tells whether it has ended.
using Started = std::function<bool()>;

template<typename T> Started started(QCoro::Task<T> task)
{
    auto running = testing::start(std::move(task));
    return [running] { return running->done; };
}

struct Case
{
    const char *name;
    const char *route; // the call the operation makes, held until the test answers it
    bool answersWorld; // the relay answers with a snapshot
    bool takesBusy;
    bool clearsError; // when it starts
    const char *notice; // on success
    std::function<Started(AppState &)> start;
};

// The friend as the state knows her, or as a view still holds her after a sign-out.
api::Profile bea(AppState &state)
{
    if (std::optional<api::Profile> known = state.personById(QStringLiteral("B1")))
        return *known;
    return api::Profile(
        std::make_shared<Json>(person(QStringLiteral("B1"), QStringLiteral("Bea"))));
}

Gesture wave(AppState &state)
{
    return *state.catalogue().gesture(QStringLiteral("wave"));
}

const Case kCases[] = {
    { "send",
      "POST v2/moments",
      false,
      true,
      true,
      "Sent to Bea.",
      [](AppState &s) { return started(s.send(bea(s), wave(s))); } },
    { "send to a circle",
      "POST v2/circle-moments",
      false,
      true,
      true,
      "Sent to Pals.",
      [](AppState &s) {
          api::FriendCircle pals(std::make_shared<Json>(
              Json { { "id", "C1" }, { "name", "Pals" }, { "members", { "B1" } } }));
          return started(s.sendToCircle(pals, wave(s), QStringLiteral("hi")));
      } },
    { "add a friend",
      "POST v2/friends",
      true,
      true,
      true,
      "Friend request sent.",
      [](AppState &s) { return started(s.addFriend(QStringLiteral("@mia"))); } },
    { "unfriend",
      "DELETE v2/connections/B1",
      true,
      true,
      false,
      "You are no longer friends with Bea.",
      [](AppState &s) { return started(s.unfriend(bea(s))); } },
    { "save a circle",
      "PUT v2/circles",
      true,
      true,
      true,
      "",
      [](AppState &s) {
          return started(
              s.saveCircle(std::nullopt, { QStringLiteral("B1") }, QStringLiteral("Pals")));
      } },
    { "set a nickname",
      "PUT v2/nicknames",
      true,
      false,
      false,
      "",
      [](AppState &s) { return started(s.setNickname(bea(s), QStringLiteral("Bee"))); } },
    { "remove a device",
      "DELETE v2/devices/D1",
      false,
      false,
      false,
      "",
      [](AppState &s) { return started(s.removeDevice(QStringLiteral("D1"))); } },
};

class RelayCall : public FakeState
{
protected:
    // What every changed() found busy, in order.
    void watchBusy()
    {
        auto seen = std::make_shared<QList<bool>>();
        QObject::connect(state.get(), &AppState::changed, &listener, [this, seen] {
            seen->append(state->busy());
        });
        _seen = seen;
    }
    QList<bool> busySeen() const { return *_seen; }

    // Holds the case's call and starts it.
    Started begin(const Case &c)
    {
        holdNext(QString::fromLatin1(c.route));
        Started done = c.start(*state);
        drain();
        const auto calls = network.to(QString::fromLatin1(c.route).section(QLatin1Char(' '), 1));
        EXPECT_EQ(calls.size(), 1u) << "the call went out";
        EXPECT_EQ(state->busy(), c.takesBusy);
        EXPECT_FALSE(done());
        return done;
    }

    Answer success(const Case &c) const
    {
        return c.answersWorld ? Answer::json(world) : Answer::json(Json::object());
    }

    // A new state on the stored sign-in (a sign-out clears the store).
    void signedInAgain()
    {
        state = makeState();
        store->stored = testing::sessionFor(testing::kMe, QStringLiteral("me@example.com"), clock);
        startReady();
    }

private:
    std::shared_ptr<QList<bool>> _seen;
};

TEST_F(RelayCall, ASuccessHoldsBusyOnceAndShowsItsNotice)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        signedInAgain();
        state->showError(QStringLiteral("Earlier problem"));
        watchBusy();
        Started done = begin(c);
        network.releaseOldest(success(c));
        drain();
        EXPECT_TRUE(done());
        EXPECT_FALSE(state->busy());
        EXPECT_EQ(state->notice(), QString::fromUtf8(c.notice));
        if (c.takesBusy) {
            // Once on, once off, and the notice comes with the second.
            EXPECT_EQ(busySeen(), (QList<bool> { true, false }));
            EXPECT_EQ(state->error().isEmpty(), c.clearsError);
        } else {
            EXPECT_FALSE(busySeen().contains(true));
            EXPECT_LE(busySeen().size(), 1);
        }
    }
}

TEST_F(RelayCall, AFailurePutsItsMessageOnTheErrorLineAndEndsBusy)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        signedInAgain();
        watchBusy();
        Started done = begin(c);
        network.releaseOldest(Answer::failure(403, QStringLiteral("Not allowed.")));
        drain();
        EXPECT_TRUE(done());
        EXPECT_FALSE(state->busy());
        EXPECT_EQ(state->error(), QStringLiteral("Not allowed."));
        EXPECT_TRUE(state->notice().isEmpty());
        if (c.takesBusy)
            EXPECT_EQ(busySeen(), (QList<bool> { true, false }));
        else
            EXPECT_EQ(busySeen(), (QList<bool> { false }));
    }
}

TEST_F(RelayCall, AnAnswerAfterASignOutReachesNobody)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        signedInAgain();
        Started done = begin(c);
        // The answer comes while the sign-out waits for the auth service (its calls still out
        // are stopped only once it is through).
        holdNext(QStringLiteral("POST logout"));
        auto signingOut = testing::start(state->signOut());
        drain();
        ASSERT_FALSE(signingOut->done);
        watchBusy();
        // A failure would say something, a success would bring the old world back.
        network.releaseOldest(c.answersWorld ? success(c)
                                             : Answer::failure(500, QStringLiteral("Late.")));
        drain();
        EXPECT_TRUE(done());
        EXPECT_TRUE(busySeen().isEmpty()) << "nothing announced";
        network.releaseOldest(Answer::json(Json::object()));
        drain();
        ASSERT_TRUE(signingOut->done);
        ASSERT_EQ(state->phase(), Phase::signedOut);
        EXPECT_FALSE(state->snapshot());
        EXPECT_TRUE(state->error().isEmpty());
        EXPECT_TRUE(state->notice().isEmpty());
        EXPECT_FALSE(state->busy());
    }
}

TEST_F(RelayCall, ACallStillOutEndsWithTheSignInOrTheStateAndLetsItsClientGo)
{
    enum class End { signOut, stateGoes };
    for (const End end : { End::signOut, End::stateGoes }) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(c.name)
                         + (end == End::signOut ? " at sign-out" : " as the state goes"));
            signedInAgain();
            const std::weak_ptr<api::RelayClient> client = state->relay();
            const QString operation = QString::fromLatin1(c.route).section(QLatin1Char(' '), 1);
            const size_t before = network.to(operation).size();
            holdNext(QString::fromLatin1(c.route));
            Started done = c.start(*state);
            drain();
            ASSERT_EQ(network.to(operation).size(), before + 1);
            ASSERT_FALSE(done());
            if (end == End::signOut)
                run(state->signOut());
            else
                state.reset();
            drain();

            EXPECT_TRUE(network.to(operation).back().aborted) << "the request is given up";
            EXPECT_TRUE(done()) << "the operation's task ended";
            EXPECT_TRUE(client.expired()) << "a task still holds the relay client";
            if (end == End::stateGoes)
                continue;
            // The stopped call changed nothing the views read.
            EXPECT_EQ(state->phase(), Phase::signedOut);
            EXPECT_FALSE(state->snapshot());
            EXPECT_TRUE(state->error().isEmpty());
            EXPECT_TRUE(state->notice().isEmpty());
            EXPECT_FALSE(state->busy());
        }
    }
}

TEST_F(RelayCall, SignedOutOrBusyNothingIsSent)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        state = makeState();
        store->stored.reset();
        run(state->start());
        const size_t before = network.requests.size();
        Started done = c.start(*state);
        drain();
        EXPECT_TRUE(done());
        EXPECT_EQ(network.requests.size(), before) << "nothing sent while signed out";
    }
    // While a busy operation runs, every other busy operation is refused.
    signedInAgain();
    holdNext(QStringLiteral("POST v2/moments"));
    Started first = kCases[0].start(*state);
    drain();
    ASSERT_TRUE(state->busy());
    for (const Case &c : kCases) {
        if (!c.takesBusy)
            continue;
        SCOPED_TRACE(c.name);
        const size_t before = network.requests.size();
        Started done = c.start(*state);
        drain();
        EXPECT_TRUE(done());
        EXPECT_EQ(network.requests.size(), before);
    }
    network.releaseOldest(Answer::json(Json::object()));
    drain();
    EXPECT_TRUE(first());
}

} // namespace
} // namespace df

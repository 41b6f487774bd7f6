// The sync loop on the fake clock and the fake network: its pace and back-off, the shared
// sleeper, entering the ready phase, the end of a session, sign-out and going offline.

#include "fake_state.h"

#include <df_api/message_sealer.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::FakeState;
using testing::kMe;
using testing::moment;
using testing::person;
using testing::run;

using SyncLoop = FakeState;

// The fake times of the sync calls from the `from`-th on, as gaps between them.
std::vector<qint64> gapsBetween(const std::vector<FakeRequest> &calls, size_t from)
{
    // `from` is the index of the call the first gap is measured from. Calls at 0, 1000 and 3000 ms
    // with `from` 0 give {1000, 2000}.
    std::vector<qint64> gaps;
    for (size_t i = from + 1; i < calls.size(); ++i)
        gaps.push_back((calls[i].at - calls[i - 1].at).count());
    return gaps;
}

// Fires the next due timer and lets what it started finish on the fake network.
void step(testing::FakeClock &clock)
{
    // A failed assertion here leaves only this helper, and the calling test runs on. The drain
    // lets the cycle end and set its next timer; without it the next step could find nothing due.
    ASSERT_TRUE(clock.fireNext());
    drain();
}

// A failure doubles the pause up to 30 s, and one success resets it. The first gap is still the
// normal second, because it precedes the first failing call. After that failures one to six wait
// 2, 4, 8, 16, 30 and 30 s, the fifth being cut from 32, and the seventh call succeeds, so the
// eighth follows after 1 s.
TEST_F(SyncLoop, BacksOffAfterFailuresAndReturnsToOneSecond)
{
    startReady();
    int failures = 6;
    handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) {
        if (failures > 0) {
            --failures;
            return Answer::failure(503, QStringLiteral("Busy"));
        }
        return Answer::json(world);
    };
    // The index of the last call made before the steps, so the first gap runs from the entering
    // phase into the first failure. It needs at least one earlier sync, which startReady() has
    // made.
    const size_t before = network.to(QStringLiteral("v2/sync")).size() - 1;
    for (int i = 0; i < 8; ++i)
        step(clock);

    EXPECT_EQ(gapsBetween(network.to(QStringLiteral("v2/sync")), before),
              (std::vector<qint64> { 1000, 2000, 4000, 8000, 16000, 30000, 30000, 1000 }));
    // Failed syncs in the ready phase are retried quietly: no error is shown and the loop still
    // counts as syncing.
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_TRUE(state->syncing());
    EXPECT_TRUE(state->error().isEmpty());
}

TEST_F(SyncLoop, WakeDuringABackOffStartsTheNextCycleAtOnce)
{
    startReady();
    handlers[QStringLiteral("GET v2/sync")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Down")); };
    for (int i = 0; i < 4; ++i)
        step(clock); // failures wait 2, 4, 8 and now 16 s
    const int calls = syncCalls();
    const Millis waitingSince = clock.elapsed();

    // Three of the 16 seconds pass without a call, which shows the back-off is really being waited
    // out before wake() cuts it short.
    clock.advance(3s);
    EXPECT_EQ(syncCalls(), calls);
    state->wake();
    drain();

    ASSERT_EQ(syncCalls(), calls + 1);
    // The call carries the time of the wake itself, 3 s into the wait, not that of the timer it
    // replaced.
    EXPECT_EQ(network.requests.back().at, waitingSince + 3s);
}

// A pause is counted from when the cycle's request went out, not from when its answer came, so a
// slow reply does not add to the pace.
TEST_F(SyncLoop, MeasuresEachPauseFromTheStartOfItsCycle)
{
    startReady();
    bool hold = false;
    handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) -> std::optional<Answer> {
        // Holds exactly one sync for each time the flag is set: the exchange clears it, and the
        // following calls are answered at once.
        if (std::exchange(hold, false))
            return std::nullopt;
        return Answer::json(world);
    };

    hold = true;
    step(clock);
    const Millis slowStart = network.requests.back().at;
    clock.advance(1500ms); // slower than the pause
    network.releaseOldest(Answer::json(world));
    drain();
    // The answer took 1500 ms, more than the 1000 ms pause, so nothing of the pause is left and
    // the next cycle starts at the same fake instant.
    EXPECT_EQ(network.requests.back().at, slowStart + 1500ms) << "the next call comes at once";

    hold = true;
    step(clock);
    const Millis quickStart = network.requests.back().at;
    // That immediate cycle started at 1500 ms, and one full pause later gives 2500 ms.
    EXPECT_EQ(quickStart, slowStart + 2500ms);
    clock.advance(400ms);
    network.releaseOldest(Answer::json(world));
    drain();
    step(clock);
    // The answer came after 400 ms, so the loop waits the other 600 ms and the two starts lie 1000
    // ms apart.
    EXPECT_EQ(network.requests.back().at, quickStart + 1000ms) << "only the rest of the second";
}

// A sync reply that was asked for before a save may hold the old profile. The state has to drop it
// and ask again, or the user's new name would jump back on screen.
TEST_F(SyncLoop, ASyncSentBeforeASaveDoesNotTakeTheSaveBack)
{
    startReady();
    answerWithWorld(QStringLiteral("PUT v2/profile"));
    holdNext(QStringLiteral("GET v2/sync"));
    step(clock); // the sync goes out and waits for its answer
    // Copied before the change below, so the held sync can be answered with the old name while the
    // save already gets the new one.
    const Json before = world;
    world["profile"]["name"] = "New me";
    // The save starts and ends while the sync is still held, which is the overlap this test needs.
    ASSERT_TRUE(run(state->saveProfile({ { "name", "New me" } })));
    const int calls = syncCalls();

    network.releaseOldest(Answer::json(before)); // read before the save
    drain();
    EXPECT_EQ(state->snapshot()->profile.name(), QStringLiteral("New me"));
    EXPECT_EQ(syncCalls(), calls + 1) << "asked again at once";
    // The repeated sync goes out without any time passing, so the user does not wait a pause for
    // fresh data.
    EXPECT_EQ(network.requests.back().at, clock.elapsed());

    // A sync that answers with no save meanwhile is laid as ever.
    world["profile"]["name"] = "Renamed elsewhere";
    step(clock);
    EXPECT_EQ(state->snapshot()->profile.name(), QStringLiteral("Renamed elsewhere"));
}

TEST_F(SyncLoop, NotifiesOnlyWhenWhatViewsReadChanged)
{
    startReady();
    int changes = 0;
    // The connection's context. Declared after `changes`, it is destroyed before it and cuts the
    // connection, so the fixture's state cannot call a lambda whose counter is gone.
    QObject counter;
    QObject::connect(state.get(), &AppState::changed, &counter, [&changes] { ++changes; });
    const int before = syncCalls();

    for (int i = 0; i < 30; ++i)
        step(clock);
    // Shows that the thirty syncs really went out; otherwise zero changes would prove nothing.
    EXPECT_EQ(syncCalls(), before + 30);
    EXPECT_EQ(changes, 0) << "thirty unchanged syncs";

    world["moments"].push_back(moment(QStringLiteral("new"), QStringLiteral("B1"), kMe, 9e8));
    step(clock);
    EXPECT_EQ(changes, 1) << "one new moment";
    step(clock);
    EXPECT_EQ(changes, 1);

    // Setters compare before they announce.
    state->select(QStringLiteral("B1"));
    state->select(QStringLiteral("B1"));
    state->clearError();
    state->skipNamePrompt();
    state->skipNamePrompt();
    // The total since the start: one for the new moment, one for the first select() and one for
    // the first skipNamePrompt(). The repeats add none, nor does clearError() with no error to
    // clear.
    EXPECT_EQ(changes, 3);
}

// The watch centre counts the relay's views: an unchanged reply is still a new one to it.
TEST_F(SyncLoop, EveryStoredSnapshotGetsANewMarkChangedOrNot)
{
    EXPECT_FALSE(state->snapshotMark()) << "before the first snapshot";
    QStringList heard;
    QObject::connect(state.get(), &AppState::snapshotStored, &listener, [&] {
        // The mark is read without a check, as snapshotStored must come only once a snapshot and
        // its mark are in place.
        heard << QStringLiteral("stored %1").arg(*state->snapshotMark());
    });
    QObject::connect(state.get(), &AppState::changed, &listener, [&] {
        // changed also comes when there is no snapshot, as after the sign-out below, so here the
        // mark may be empty.
        const std::optional<quint64> mark = state->snapshotMark();
        heard << (mark ? QStringLiteral("changed %1").arg(*mark) : QStringLiteral("changed"));
    });
    startReady();
    ASSERT_TRUE(state->snapshotMark());
    // Entering may store more than one snapshot, so the later marks are counted from this one and
    // not from 1.
    const quint64 first = *state->snapshotMark();
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(heard.mid(0, 2), QStringList({ "stored 1", "changed 1" })) << "the entering one";

    heard.clear();
    step(clock);
    step(clock);
    world["moments"].push_back(moment(QStringLiteral("new"), QStringLiteral("B1"), kMe, 9e8));
    step(clock);
    // Each of the three replies raises the mark by one, but only the third differs and announces a
    // change. Its "stored" comes first, so a listener to changed already reads the new mark.
    EXPECT_EQ(heard,
              QStringList({ QStringLiteral("stored %1").arg(first + 1),
                            QStringLiteral("stored %1").arg(first + 2),
                            QStringLiteral("stored %1").arg(first + 3),
                            QStringLiteral("changed %1").arg(first + 3) }))
        << "two unchanged replies are stored without a notification";

    heard.clear();
    state->select(QStringLiteral("B1"));
    EXPECT_EQ(*state->snapshotMark(), first + 3) << "a selection stores no snapshot";
    run(state->signOut());
    EXPECT_FALSE(state->snapshotMark());
    EXPECT_EQ(heard.last(), QStringLiteral("changed"));
}

TEST_F(SyncLoop, AListenerGoneBeforeTheStateHearsNothingMore)
{
    // The context object of both connections. Destroying it disconnects them while the state lives
    // on, so neither lambda may run afterwards.
    auto gone = std::make_unique<QObject>();
    QStringList heard;
    QObject::connect(state.get(),
                     &AppState::onArrival,
                     gone.get(),
                     [&heard](const api::Moment &m, const api::Profile &) { heard << m.id(); });
    QObject::connect(
        state.get(), &AppState::onSignedOut, gone.get(), [&heard] { heard << "signed out"; });
    startReady();
    world["moments"].push_back(moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 9e8));
    step(clock);
    ASSERT_EQ(heard, QStringList({ "m1" }));

    gone.reset();
    world["moments"].push_back(moment(QStringLiteral("m2"), QStringLiteral("B1"), kMe, 9e8 + 1));
    step(clock);
    run(state->signOut());

    // m2 arrives and the user signs out after the listener is gone, yet the list still ends at m1,
    // with no "signed out" in it.
    EXPECT_EQ(heard, QStringList({ "m1" }));
    EXPECT_EQ(arrivals.size(), 2) << "the fixture's own listener still hears";
    EXPECT_EQ(state->phase(), Phase::signedOut);
}

// A reply with status 200 but the wrong shape counts as a failed cycle. It must leave the snapshot
// and the seen ids alone and lengthen the pause like a 503.
TEST_F(SyncLoop, UnreadableRepliesBackOffLikeFailures)
{
    startReady();
    const QSet<QString> seen = state->seenIds();
    std::vector<Json> replies = {
        Json { { "connections", Json::array() } }, // no profile
        // Moments that are no list: the reply must change nothing.
        Json { { "profile", person(kMe, QStringLiteral("Broken")) },
               { "moments", moment(QStringLiteral("fine"), QStringLiteral("B1"), kMe, 5) } },
        Json::array(),
    };
    handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) {
        if (replies.empty())
            return Answer::json(world);
        // Each bad reply is used once, in order; when the list is empty the normal world is served
        // again.
        Json next = replies.front();
        replies.erase(replies.begin());
        return Answer::json(next);
    };
    const size_t before = network.to(QStringLiteral("v2/sync")).size() - 1;
    for (int i = 0; i < 3; ++i)
        step(clock);
    EXPECT_TRUE(state->syncing());
    EXPECT_EQ(state->phase(), Phase::ready);
    ASSERT_TRUE(state->snapshot());
    // The second reply had a readable profile named "Broken". The name staying "Me" shows that a
    // reply is refused as a whole, not taken over in parts.
    EXPECT_EQ(state->snapshot()->profile.name(), QStringLiteral("Me"));
    EXPECT_EQ(state->seenIds(), seen);

    // The first of these is the good reply after the 8 s wait, the second the call one second
    // later. With the three failures that makes five gaps.
    for (int i = 0; i < 2; ++i)
        step(clock);
    EXPECT_EQ(gapsBetween(network.to(QStringLiteral("v2/sync")), before),
              (std::vector<qint64> { 1000, 2000, 4000, 8000, 1000 }));
}

TEST_F(SyncLoop, ABodyThatStopsEndsItsCallAfterThirtySecondsAndTheLoopGoesOn)
{
    startReady();
    bool stall = true;
    handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) {
        return std::exchange(stall, false) ? Answer::stall(R"({"profile")") : Answer::json(world);
    };
    const int before = syncCalls();
    step(clock);
    ASSERT_EQ(syncCalls(), before + 1);
    const Millis stalledAt = network.requests.back().at;

    // One millisecond short of the limit, so the next advance of 1 ms pins it at exactly 30 s.
    clock.advance(30s - 1ms);
    drain();
    EXPECT_EQ(syncCalls(), before + 1) << "ten bytes and then silence: still waiting";
    clock.advance(1ms);
    drain();
    // The failed cycle took longer than its back-off: the next call comes at once, then the
    // loop is back to its one-second pace.
    ASSERT_EQ(syncCalls(), before + 2);
    // One failure would mean a 2 s back-off counted from the start of the cycle. After 30 s that
    // is long over, so nothing remains to be waited.
    EXPECT_EQ(network.requests.back().at, stalledAt + 30s);
    step(clock);
    ASSERT_EQ(syncCalls(), before + 3);
    EXPECT_EQ(network.requests.back().at, stalledAt + 31s);
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_TRUE(state->syncing());
    EXPECT_TRUE(state->error().isEmpty());
}

// Only a refusal ends the session: a 401 from the relay or a rejected refresh token. A server that
// is down or a refresh that fails on the way says nothing about the token, so the loop must keep
// trying and the user stays signed in.
TEST_F(SyncLoop, EndsTheSessionOnlyWhenTheTokenIsRefused)
{
    struct Case
    {
        const char *name;
        Answer syncAnswer; // what the relay says to the next sync
        std::optional<Answer> refreshAnswer; // the auth service's answer to a refresh
        bool signedOut;
    };
    const Answer refused = Answer::json({ { "error_description", "Invalid Refresh Token" } }, 400);
    const Case cases[] = {
        { "relay refuses the token",
          Answer::failure(401, QStringLiteral("Sign in again.")),
          {},
          true },
        { "auth service refuses the refresh", Answer::json(world), refused, true },
        { "refresh fails on the way",
          Answer::json(world),
          Answer::failure(503, QStringLiteral("Unavailable")),
          false },
        { "relay is down", Answer::failure(502, QStringLiteral("Bad gateway")), {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state = makeState();
        signedOut = 0;
        // Otherwise the previous case's handlers would still answer and could refuse the entering
        // sync of this one.
        handlers.clear();
        // A token that needs refreshing 10 s from now.
        api::AccountSession session
            = testing::sessionFor(kMe, QStringLiteral("me@example.com"), clock);
        session.expiresAt = double(clock.now().toSecsSinceEpoch()) + 100;
        store->stored = session;
        // `auth` is shared by all cases, so what is left of the last session is ended first.
        // Signing out can empty the store, so the session is put in again before the start.
        run(auth.signOut());
        store->stored = session;
        startReady();

        handlers[QStringLiteral("GET v2/sync")]
            = [&c](const FakeRequest &) { return c.syncAnswer; };
        // A case without a refresh answer may still reach the refresh time while it steps. It then
        // gets a 500, a plain server failure, which must not end the session either.
        handlers[QStringLiteral("POST token")] = [&c](const FakeRequest &) {
            return c.refreshAnswer.value_or(Answer::failure(500, QStringLiteral("unused")));
        };
        // Twenty steps of a second or more carry the clock past the 10 s at which the refresh
        // falls due. The loop stops early once the session has ended, since no sync timer may be
        // left to fire.
        for (int i = 0; i < 20 && state->phase() == Phase::ready; ++i)
            step(clock);

        EXPECT_EQ(state->phase() == Phase::signedOut, c.signedOut);
        EXPECT_EQ(signedOut, c.signedOut ? 1 : 0);
        if (c.signedOut) {
            EXPECT_FALSE(auth.session());
            EXPECT_FALSE(state->relay());
            const int calls = syncCalls();
            // Four times the longest back-off, so a timer that survived the sign-out would have
            // fired by now.
            clock.advance(120s);
            drain();
            EXPECT_EQ(syncCalls(), calls) << "no sync after the session ended";
        } else {
            EXPECT_TRUE(state->syncing());
            EXPECT_TRUE(state->error().isEmpty());
        }
    }
}

// The first sync decides how a start ends. Only a 404 leads to registering a profile; another
// failure, or a reply that cannot be read, puts the state back to signed out with a message and
// sends no registration.
TEST_F(SyncLoop, EntersWithTheFirstSnapshotOrRegistersTheStarterProfile)
{
    struct Case
    {
        const char *name;
        Answer firstSync;
        Answer registered;
        Phase phase;
        QString error;
        bool registers;
    };
    const QString unreadable = QStringLiteral(
        "The connection service returned an unreadable reply. Update the app and try again.");
    const Case cases[] = {
        { "known profile", Answer::json(world), Answer::json(world), Phase::ready, {}, false },
        { "no profile yet",
          Answer::failure(404, QStringLiteral("No profile")),
          Answer::json(world),
          Phase::ready,
          {},
          true },
        { "registering fails",
          Answer::failure(404, QStringLiteral("No profile")),
          Answer::failure(409, QStringLiteral("Taken")),
          Phase::signedOut,
          QStringLiteral("Taken"),
          true },
        { "relay fails",
          Answer::failure(500, QStringLiteral("Server sad")),
          Answer::json(world),
          Phase::signedOut,
          QStringLiteral("Server sad"),
          false },
        { "unreadable reply",
          Answer::json({ { "profile", "nobody" } }),
          Answer::json(world),
          Phase::signedOut,
          unreadable,
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state = makeState();
        // Registrations are counted per case, so the requests of the case before must not be among
        // them.
        network.requests.clear();
        bool first = true;
        handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) {
            // Just the entering sync gets the case's answer. The loop's own calls get the normal
            // world, so a case that becomes ready stays ready.
            return std::exchange(first, false) ? c.firstSync : Answer::json(world);
        };
        handlers[QStringLiteral("POST v2/register")]
            = [&c](const FakeRequest &) { return c.registered; };
        int signedIn = 0;
        QObject::connect(
            state.get(), &AppState::onSignedIn, &listener, [&signedIn] { ++signedIn; });

        run(state->start());

        EXPECT_EQ(state->phase(), c.phase);
        EXPECT_EQ(state->error(), c.error);
        EXPECT_FALSE(state->busy());
        // The relay client, the running loop and the onSignedIn signal go with the ready phase; a
        // failed start leaves none of them behind.
        EXPECT_EQ(bool(state->relay()), c.phase == Phase::ready);
        EXPECT_EQ(state->syncing(), c.phase == Phase::ready);
        EXPECT_EQ(signedIn, c.phase == Phase::ready ? 1 : 0);
        const auto registrations = network.to(QStringLiteral("v2/register"));
        // An assertion rather than an expectation, because front() below needs an element.
        ASSERT_EQ(registrations.size(), c.registers ? 1u : 0u);
        if (c.registers) {
            const Json &body = *registrations.front().body;
            EXPECT_EQ(body["name"], "Me");
            EXPECT_EQ(body["avatar"]["character"], "human-1");
        }
    }
}

// With nothing stored the start settles without the network: one notification, so that views leave
// the starting phase, and not a single request.
TEST_F(SyncLoop, NoStoredSessionMeansSignedOut)
{
    store->stored.reset();
    int notified = 0;
    QObject::connect(state.get(), &AppState::changed, [&notified] { ++notified; });
    run(state->start());
    EXPECT_EQ(state->phase(), Phase::signedOut);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(network.requests.empty());
}

TEST_F(SyncLoop, ReplaysMissedMomentsSevenSecondsApartWhileTheLoopRuns)
{
    // The stored mark of the last moment already handled. Those dated after it, here 200, 300 and
    // 400, count as missed and wait for playMissed() instead of arriving by themselves.
    marks[kMe] = 100;
    world["moments"]
        = { moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 200),
            moment(QStringLiteral("m2"), QStringLiteral("b1"), kMe, 300, QStringLiteral("stars")),
            moment(QStringLiteral("m3"), QStringLiteral("B1"), kMe, 400) };
    startReady();
    // Asked for as "b1" although two moments come from "B1": ids are compared without regard to
    // case, and all three belong to one sender.
    ASSERT_EQ(state->missedFrom(QStringLiteral("b1")).size(), 3);
    EXPECT_TRUE(arrivals.isEmpty());
    const qint64 t0 = clock.elapsed().count();

    auto replay = testing::start(state->playMissed(QStringLiteral("b1")));
    // The sync loop and the replay wait on the same clock, so a step may fire either. Fourteen
    // seconds of syncs and the two replay pauses fit within the 20 steps.
    for (int i = 0; i < 20 && !replay->done; ++i)
        step(clock);

    ASSERT_TRUE(replay->done);
    const auto at = [t0](const char *id, qint64 offset) {
        return QString::fromLatin1(id) + QLatin1Char('@') + QString::number(t0 + offset)
            + QStringLiteral(":B1");
    };
    // The first moment plays at once and the others 7 s apart: 0, 7000 and 14000 ms after t0. The
    // sender reads "B1" for m2 too, though its moment was written with "b1".
    EXPECT_EQ(arrivals, (QStringList { at("m1", 0), at("m2", 7000), at("m3", 14000) }));
    // Only m2 carries a spark, so the replay leaves a single show.
    ASSERT_EQ(state->shows().size(), 1);
    EXPECT_EQ(state->showing()->spark.id, QStringLiteral("stars"));
    EXPECT_NE(state->showing()->id, 0u) << "a replayed show is given its id too";
    EXPECT_TRUE(state->missed().isEmpty());
    EXPECT_GE(syncCalls(), 14) << "the loop went on meanwhile";

    run(state->playMissed(QStringLiteral("B1")));
    EXPECT_EQ(arrivals.size(), 3) << "a second replay has nothing left";
}

// The chat stage acts out what the state counts new: moments that come or go while the app runs,
// and each replayed one, even when it is already the newest of its conversation.
TEST_F(SyncLoop, FreshMomentsAreThoseThatComeOrGoWhileRunningAndEachReplay)
{
    marks[kMe] = 100;
    world["moments"] = { moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 200) };
    startReady();
    EXPECT_FALSE(state->freshWith(QStringLiteral("B1"))) << "what came while closed is not new";

    // Sent by the user and addressed to "b1". It belongs to the same conversation as m1 and is
    // found under either spelling.
    world["moments"].push_back(moment(QStringLiteral("m2"), kMe, QStringLiteral("b1"), 300));
    step(clock);
    std::optional<FreshMoment> fresh = state->freshWith(QStringLiteral("b1"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->moment.id(), QStringLiteral("m2")) << "a sent moment is new too";
    const quint64 sentMark = fresh->mark;
    step(clock);
    // A moment that later syncs bring again keeps its mark; a new one would make the stage act it
    // out every second.
    EXPECT_EQ(state->freshWith(QStringLiteral("B1"))->mark, sentMark) << "seen once, new once";

    int notified = 0;
    QObject::connect(state.get(), &AppState::changed, [&notified] { ++notified; });
    run(state->playMissed(QStringLiteral("B1")));
    fresh = state->freshWith(QStringLiteral("B1"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->moment.id(), QStringLiteral("m1"));
    // m1 is dated before m2, yet its mark is higher: marks follow the order in which moments
    // become news, not their dates.
    EXPECT_GT(fresh->mark, sentMark);
    EXPECT_EQ(notified, 2) << "once for the missed marks, once for the replayed moment";
}

// Stands in for the encryption engine once its keys are loaded: an envelope {"payload": {...}}
// opens into the moment's own keys.
class PayloadOpener final : public api::MessageSealer
{
public:
    QCoro::Task<> openReply(std::shared_ptr<Json> reply) override
    {
        for (const char *key : { "moments", "groupMoments" }) {
            // Lists that are absent or of another type are passed over, so a broken reply reaches
            // its reader as it came.
            if (!reply->contains(key) || !(*reply)[key].is_array())
                continue;
            for (Json &item : (*reply)[key]) {
                if (item.contains("envelope")) {
                    // Copied first, because update() writes into the very object that the payload
                    // is a part of.
                    const Json payload = item["envelope"]["payload"];
                    item.update(payload);
                    item["sealed"] = true;
                }
            }
        }
        co_return;
    }
    QCoro::Task<> openReminders(std::vector<std::shared_ptr<Json>>) override { co_return; }
    // These tests seal nothing, so both sealing calls give no value at once.
    QCoro::Task<std::optional<Json>> sealDirect(Json, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<Json>> sealCircle(QString, Json, QString) override
    {
        co_return std::nullopt;
    }
};

Json sealedMoment(const QString &id, double date, const QString &spark)
{
    // Gesture, text, tone and spark sit only inside the envelope. Until PayloadOpener lifts them
    // out, the moment has just its id, its two people and its date.
    return { { "id", id.toStdString() },
             { "sender", "B1" },
             { "recipient", kMe.toStdString() },
             { "date", date },
             { "envelope",
               { { "payload",
                   { { "gesture", "hug" },
                     { "text", "for you" },
                     { "tone", "friendly" },
                     { "surprise", spark.isEmpty() ? Json() : Json(spark.toStdString()) } } } } } };
}

// The keys are loaded only after the first merge of a sign-in; what they open then was in that
// first snapshot all along and is no news.
TEST_F(SyncLoop, SealedMomentsOfTheFirstSnapshotNeverArriveOnceTheKeysOpenThem)
{
    struct Case
    {
        const char *what;
        std::optional<double> mark; // the stored last-moment mark
        QStringList missed; // from B1, once the keys opened them
    };
    // The moments are dated 200 and 300. A mark of 100 leaves both missed, a mark of 500 neither.
    // Without a mark it is the user's first run, and old moments are not held against them.
    const Case cases[] = {
        { "a start after the moments came", 100, { "s1", "s2" } },
        { "a start before anything newer", 500, {} },
        { "the first run of this user", std::nullopt, {} },
    };
    PayloadOpener opener;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state = makeState();
        arrivals.clear();
        marks.clear();
        if (c.mark)
            marks[kMe] = *c.mark;
        store->stored = testing::sessionFor(kMe, QStringLiteral("me@example.com"), clock);
        world["moments"] = { sealedMoment(QStringLiteral("s1"), 200, {}),
                             sealedMoment(QStringLiteral("s2"), 300, QStringLiteral("stars")) };
        startReady();
        // A reference into the current snapshot, used only until the wake below, since the next
        // sync may replace that snapshot.
        const QList<api::Moment> &first = state->snapshot()->moments;
        EXPECT_EQ(first.size(), 2) << "sealed moments read as locked, not left out";
        EXPECT_TRUE(!first.isEmpty() && first.last().locked());

        // The engine attaches and asks for everything again.
        state->relay()->expectE2ee();
        state->relay()->setSealer(&opener);
        state->relay()->resetSync();
        // Starts the full sync now instead of after the pause, so the moments are opened at the
        // same fake time they were first seen locked.
        state->wake();
        drain();
        for (int i = 0; i < 3; ++i)
            step(clock);
        ASSERT_EQ(state->snapshot()->moments.size(), 2);
        // The spark can be read now, which proves the envelopes were opened; without that, the
        // empty arrivals below would mean little.
        EXPECT_EQ(state->snapshot()->moments[1].spark(), QStringLiteral("stars"));

        EXPECT_TRUE(arrivals.isEmpty());
        EXPECT_TRUE(state->shows().isEmpty());
        QStringList missed;
        for (const api::Moment &m : state->missedFrom(QStringLiteral("B1")))
            missed << m.id();
        EXPECT_EQ(missed, c.missed);

        // A replay of what was missed plays the opened moment, spark and all.
        auto replay = testing::start(state->playMissed(QStringLiteral("B1")));
        // The two missed moments lie 7 s apart, so about seven syncs and one replay timer are
        // needed, which ten steps cover.
        for (int i = 0; i < 10 && !replay->done; ++i)
            step(clock);
        EXPECT_TRUE(replay->done);
        // Only s2 has a spark, so a replay of both gives one show and a replay of nothing gives
        // none.
        ASSERT_EQ(state->shows().size(), c.missed.size() > 1 ? 1 : 0);
        if (!state->shows().isEmpty()) {
            EXPECT_EQ(state->showing()->spark.id, QStringLiteral("stars"));
            EXPECT_EQ(state->showing()->text, QStringLiteral("for you"));
        }
        // The relay client was given a bare pointer to the local `opener`, and the state outlives
        // this function. It is taken back before `opener` goes.
        state->relay()->setSealer(nullptr);
    }
}

// Signing out must forget everything of this user in memory, even when the stored session cannot
// be removed. The second round covers that failure and expects the same empty state.
TEST_F(SyncLoop, SignOutClearsThisUsersWorldAndStopsAReplay)
{
    for (const bool storeFails : { false, true }) {
        SCOPED_TRACE(storeFails ? "the stored session cannot be cleared" : "plain sign-out");
        state = makeState();
        arrivals.clear();
        signedOut = 0;
        store->stored = testing::sessionFor(kMe, QStringLiteral("me@example.com"), clock);
        store->failClear = storeFails;
        marks[kMe] = 100;
        world["moments"] = { moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 200),
                             moment(QStringLiteral("m2"), QStringLiteral("B1"), kMe, 300) };
        handlers[QStringLiteral("GET v2/handle")] = [](const FakeRequest &) {
            return Answer::json({ { "handle", "me_1" } });
        };
        startReady();
        run(state->loadHandle());
        // Each round makes one kind of selection, a person or a circle, so together they show that
        // both are cleared.
        if (storeFails)
            state->selectCircle(QStringLiteral("C1"));
        else
            state->select(QStringLiteral("B1"));
        state->preview(testing::testCatalogue().sparks().first(),
                       state->snapshot()->profile,
                       QStringLiteral("hi"));
        // Plays m1 at once and then waits 7 s for m2; the sign-out falls into that wait.
        auto replay = testing::start(state->playMissed(QStringLiteral("B1")));
        drain();
        ASSERT_EQ(arrivals.size(), 1);
        // Gives the sign-out an error to clear, so the empty text checked below is not just the
        // initial one.
        state->showError(QStringLiteral("Something"));
        const int calls = syncCalls();

        run(state->signOut());

        EXPECT_EQ(state->phase(), Phase::signedOut);
        EXPECT_FALSE(state->snapshot());
        EXPECT_FALSE(state->relay());
        EXPECT_FALSE(state->selectedId());
        EXPECT_FALSE(state->selectedCircleId());
        EXPECT_FALSE(state->handle());
        EXPECT_TRUE(state->shows().isEmpty());
        EXPECT_TRUE(state->missed().isEmpty());
        EXPECT_TRUE(state->seenIds().isEmpty());
        EXPECT_TRUE(state->error().isEmpty());
        EXPECT_TRUE(state->notice().isEmpty());
        EXPECT_FALSE(state->busy());
        EXPECT_FALSE(state->syncing());
        EXPECT_EQ(signedOut, 1);
        EXPECT_FALSE(auth.session());
        // Only the store differs between the rounds: a failed clear() leaves the session there,
        // while `auth` no longer has one.
        EXPECT_EQ(bool(store->stored), storeFails);

        // Long enough for m2, due 7 s into the replay, and for the loop's next syncs. Neither may
        // come, and the replay's task must still end rather than hang.
        clock.advance(30s);
        drain();
        EXPECT_TRUE(replay->done);
        EXPECT_EQ(arrivals.size(), 1) << "the replay stopped";
        EXPECT_EQ(syncCalls(), calls);
        store->failClear = false;
    }
}

TEST_F(SyncLoop, ALateReplyOfAnEarlierSignInIsDropped)
{
    startReady();
    // Would leave traces everywhere if it were merged late: its moment is unseen, newer than the
    // stored mark and carries a spark, so it would bring an arrival, a show, a seen id and a
    // higher mark.
    const Json earlierWorld = {
        { "profile", person(kMe, QStringLiteral("Me")) },
        { "connections", { person(QStringLiteral("B1"), QStringLiteral("Bea")) } },
        { "moments",
          { moment(
              QStringLiteral("late"), QStringLiteral("B1"), kMe, 9e9, QStringLiteral("stars")) } }
    };
    bool hold = true;
    handlers[QStringLiteral("GET v2/sync")] = [&](const FakeRequest &) -> std::optional<Answer> {
        if (std::exchange(hold, false))
            return std::nullopt;
        return Answer::json(world);
    };
    step(clock);
    ASSERT_EQ(network.heldCount(), 1);
    // Remembered before the late reply, to show that it did not move the first user's mark.
    const double markBefore = marks.value(kMe);

    // The reply comes while the sign-out waits for the auth service; once through, the sign-out
    // stops what is still out.
    holdNext(QStringLiteral("POST logout"));
    // Two requests are now held, the sync first and the logout second. Replies are released oldest
    // first, so the two releases below answer them in that order.
    auto signingOut = testing::start(state->signOut());
    drain();
    ASSERT_FALSE(signingOut->done);
    network.releaseOldest(Answer::json(earlierWorld));
    drain();
    network.releaseOldest(Answer::json(Json::object()));
    drain();
    ASSERT_TRUE(signingOut->done);
    const api::AccountSession you
        = testing::sessionFor(QStringLiteral("YOU"), QStringLiteral("you@example.com"), clock);
    handlers[QStringLiteral("POST token")]
        = [&you](const FakeRequest &) { return Answer::json(testing::sessionReply(you)); };
    world = { { "profile", person(QStringLiteral("YOU"), QStringLiteral("You")) },
              { "moments", Json::array() } };
    // The number of syncs so far, which is also the index of the first one the second user sends.
    const size_t yourFirst = network.to(QStringLiteral("v2/sync")).size();
    ASSERT_TRUE(run(state->signIn(QStringLiteral("you@example.com"), QStringLiteral("pw"))));

    // Five one-second cycles on top of the entering sync and the loop's first cycle make the 7
    // calls expected at the end. A loop left over from the first sign-in would add to them, or
    // send the wrong token.
    for (int i = 0; i < 5; ++i)
        step(clock);

    ASSERT_TRUE(state->snapshot());
    EXPECT_EQ(state->snapshot()->profile.id(), QStringLiteral("YOU"));
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_TRUE(state->shows().isEmpty());
    EXPECT_FALSE(state->seenIds().contains(QStringLiteral("late")));
    EXPECT_EQ(marks.value(kMe), markBefore);
    const auto syncs = network.to(QStringLiteral("v2/sync"));
    for (size_t i = yourFirst; i < syncs.size(); ++i)
        EXPECT_EQ(syncs[i].authorization, QByteArray("Bearer access-YOU"));
    // Entering, the loop's first cycle, then one call a second: one loop.
    EXPECT_EQ(syncs.size() - yourFirst, 7u);
}

// Going offline tells the relay, but gives it only 2 s, so that quitting cannot hang on a dead
// connection. After that the request is aborted and the task ends normally.
TEST_F(SyncLoop, GoingOfflineStopsTheLoopAndAbortsARelayThatIsNotDoneInTwoSeconds)
{
    startReady();
    handlers[QStringLiteral("POST v2/offline")]
        = [](const FakeRequest &) -> std::optional<Answer> { return std::nullopt; };
    const int calls = syncCalls();

    auto offline = testing::start(state->goOffline());
    drain();
    // One millisecond before the limit the task still waits and the request is untouched; the next
    // millisecond ends both.
    clock.advance(1999ms);
    drain();
    EXPECT_FALSE(offline->done);
    ASSERT_EQ(network.to(QStringLiteral("v2/offline")).size(), 1u);
    EXPECT_FALSE(network.to(QStringLiteral("v2/offline"))[0].aborted);
    clock.advance(1ms);
    drain();

    EXPECT_TRUE(offline->done);
    EXPECT_TRUE(network.to(QStringLiteral("v2/offline"))[0].aborted)
        << "the request is stopped, not left running";
    EXPECT_FALSE(state->syncing());
    // Offline is not signed out: the loop stops, but the phase stays ready.
    EXPECT_EQ(state->phase(), Phase::ready);
    // Twice the longest back-off, so any sync timer still set would show as another call.
    clock.advance(60s);
    drain();
    EXPECT_EQ(syncCalls(), calls);
}

// The counterpart: an answer after 1500 ms ends the task within the 2 s limit, and the limit must
// have no effect later.
TEST_F(SyncLoop, GoingOfflineLeavesARelayThatAnswersInTimeAlone)
{
    startReady();
    holdNext(QStringLiteral("POST v2/offline"));
    auto offline = testing::start(state->goOffline());
    drain();
    clock.advance(1500ms);
    network.releaseOldest(Answer::json(world));
    drain();
    EXPECT_TRUE(offline->done);
    // Moves the clock to 6500 ms, well past the 2 s limit, where a timer left behind would fire
    // and abort a request that is already answered.
    clock.advance(5s);
    drain();
    ASSERT_EQ(network.to(QStringLiteral("v2/offline")).size(), 1u);
    EXPECT_FALSE(network.to(QStringLiteral("v2/offline"))[0].aborted);
}

// Destroying the state with a sync under way must abort that request and release the relay client.
// Whatever still held the client, such as a waiting coroutine, would keep it alive.
TEST_F(SyncLoop, AStateThatGoesStopsItsSyncUnderWayAndLetsItsRelayClientGo)
{
    startReady();
    handlers[QStringLiteral("GET v2/sync")]
        = [](const FakeRequest &) -> std::optional<Answer> { return std::nullopt; };
    // Exactly one pause, so the next sync goes out and is left waiting by the handler.
    clock.advance(AppState::kSyncPause);
    drain();
    // These are copies of the records. Their aborted flags do not change later, which is why the
    // records are fetched again after the state is gone.
    const auto syncs = network.to(QStringLiteral("v2/sync"));
    ASSERT_FALSE(syncs.empty());
    ASSERT_FALSE(syncs.back().aborted);
    // A weak pointer watches the client without keeping it alive, so expired() is true only when
    // its last owner has let go.
    const std::weak_ptr<api::RelayClient> client = state->relay();

    state.reset();
    drain();

    EXPECT_TRUE(network.to(QStringLiteral("v2/sync")).back().aborted)
        << "a sync left running keeps the client's network thread alive past the application";
    EXPECT_TRUE(client.expired());
}

} // namespace
} // namespace df

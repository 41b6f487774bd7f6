// Central states against a real df-standin: two people befriend each other and exchange a
// moment with a spark, a closed app replays what it missed, a refused token ends the session, and
// a sync reply held across a change of user reaches nobody. The loop's waits run on a fake clock
// that moves only while no call is under way.

#include "state/app_state.h"
#include "state_support.h"

#include <QNetworkAccessManager>
#include <QUuid>
#include <df_testkit/processes.h>
#include <standin_process.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::StandinProcess;
using testing::StandinUser;
using testing::waitReal;

// The real network, with a record of every call: whose token it carried and when it ended.
class SpyNetwork : public QNetworkAccessManager
{
public:
    // Shared between the list, the finished handler and a test that keeps one, so a record stays
    // valid while the list grows.
    struct Call
    {
        QString path;
        QByteArray authorization;
        int finishedAs = 0; // 0 while under way, else its place among finished calls
    };

    // In the order the calls were started, so back() is the newest one.
    std::vector<std::shared_ptr<Call>> calls;
    int inFlight = 0;
    int finished = 0;

    // Counts syncs that were started, whether or not they have ended. The token tells whose they
    // are, so two people on the same network, or two users of one app in turn, are counted apart.
    int syncsWith(const QString &token) const
    {
        const QByteArray bearer = "Bearer " + token.toUtf8();
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto &call) {
            return call->path.endsWith(QStringLiteral("/v2/sync")) && call->authorization == bearer;
        }));
    }

protected:
    // QNetworkAccessManager passes its requests through here, so the callers need not know that
    // they are being recorded.
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoing);
        auto call = std::make_shared<Call>();
        call->path = request.url().path();
        call->authorization = request.rawHeader("Authorization");
        calls.push_back(call);
        ++inFlight;
        // Connected before anyone awaits the reply, so this runs first when it ends.
        connect(reply, &QNetworkReply::finished, this, [this, call] {
            --inFlight;
            call->finishedAs = ++finished;
        });
        return reply;
    }
};

// The tests hold their persons as locals, which go before the fixture's members. That matters
// because the accounts and states keep using the clock and the network declared at the end.
class StandinState : public ::testing::Test
{
protected:
    // One person's device. The store, the account and the marks outlive a closed app, while state
    // is the running app itself. It is declared last and so destroyed first, before the account it
    // refers to and the marks its callbacks use.
    struct Person
    {
        std::shared_ptr<testing::MemorySessionStore> store
            = std::make_shared<testing::MemorySessionStore>();
        std::unique_ptr<api::AccountAuth> auth;
        QMap<QString, double> marks;
        QStringList arrivals; // "gesture|text|sender id@fake ms"
        std::unique_ptr<AppState> state;

        // Empty once signed out, so a test that still needs the token after a sign-out has to copy
        // it before.
        QString token() const { return auth->session() ? auth->session()->accessToken : QString(); }
    };

    api::BackendConfig config() const
    {
        return api::BackendConfig::build().withBaseUrl(standin.baseUrl());
    }

    // Persons live on the heap because openApp() hands their address to callbacks. Moving the
    // unique_ptr around leaves that address as it is.
    std::unique_ptr<Person> makePerson()
    {
        auto person = std::make_unique<Person>();
        person->auth = std::make_unique<api::AccountAuth>(config(), person->store, clock, &network);
        openApp(*person);
        return person;
    }

    // A new AppState over the person's account and preferences, as at the start of the app.
    void openApp(Person &person)
    {
        // Only the state is new. A session in the account and the marks in the person carry over,
        // which is how a reopened app can tell what it missed. The caller still has to call
        // start() or signIn().
        person.state = std::make_unique<AppState>(*person.auth,
                                                  testing::testCatalogue(),
                                                  testing::testRelay(config(), clock, &network),
                                                  clock);
        Person *const p = &person;
        // A person without a mark reads as 0.0.
        person.state->lastMomentOf = [p](const QString &id) { return p->marks.value(id, 0.0); };
        person.state->setLastMoment = [p](const QString &id, double at) { p->marks[id] = at; };
        // The state is sender and context alike, so the connection ends with it and a reopened app
        // does not report twice. The fake time in the entry lets a test check the pace of a
        // replay.
        QObject::connect(person.state.get(),
                         &AppState::onArrival,
                         person.state.get(),
                         [this, p](const api::Moment &m, const api::Profile &from) {
                             p->arrivals << m.gesture() + QLatin1Char('|') + m.text()
                                     + QLatin1Char('|') + from.id() + QLatin1Char('@')
                                     + QString::number(clock.elapsed().count());
                         });
    }

    // Destroys the state first, then waits until the network has no call under way, so that what
    // the closed app left behind cannot mix with the next step. The person stays usable for
    // another openApp().
    void closeApp(Person &person)
    {
        person.state.reset();
        waitReal([this] { return network.inFlight == 0; });
        testing::settle();
    }

    // Waits in real time and does not move the fake clock. It suits operations that wait for the
    // network; a task that sleeps on the clock, such as a replay, has to be started and then
    // driven with drive().
    template<typename T> T finish(QCoro::Task<T> task)
    {
        auto started = testing::start(std::move(task));
        if (!waitReal([&] { return started->done; }))
            throw std::runtime_error("the task did not finish");
        // Passes on the task's own exception, so the test fails with the real cause. It must come
        // before the value is read, as a failed task has none.
        if (started->error)
            std::rethrow_exception(started->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*started->value);
    }

    // Lets the sync loops run: a second of fake time whenever no call is under way. Stops as soon
    // as `done` holds, even while a call it started is still out.
    bool drive(const std::function<bool()> &done, int seconds = 90)
    {
        // The limit counts fake seconds. A slow answer costs real time but no fake time, so the
        // speed of the machine does not change how many syncs fit into it.
        for (int i = 0; i < seconds; ++i) {
            if (done())
                return true;
            if (!waitReal([this] { return network.inFlight == 0; }))
                return false;
            testing::settle();
            // Asked again because the calls that just ended may have brought what is awaited; the
            // clock then stays where it is.
            if (done())
                return true;
            clock.advance(1s);
        }
        // The last step moved the clock after the check, so the condition gets one more look.
        return done();
    }

    // Throws when the sign-in fails, because an ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<Person> signedIn(const StandinUser &user)
    {
        std::unique_ptr<Person> person = makePerson();
        if (!finish(person->state->signIn(user.email, StandinProcess::kTestPassword)))
            throw std::runtime_error("sign-in failed");
        return person;
    }

    // Counted by the server, whatever the token. It would also show a sync sent without one, which
    // syncsWith() cannot see.
    int standinSyncs()
    {
        int count = 0;
        for (const testing::StandinRequest &request : standin.requests())
            count += request.path == QLatin1String("/functions/v1/relay/v2/sync");
        return count;
    }

    StandinProcess standin;
    testing::FakeClock clock { QDateTime::currentDateTimeUtc() };
    SpyNetwork network;
};

// Two apps share one network and one clock, so each drive() advances both sync loops. What one
// person does reaches the other through the other's own sync.
TEST_F(StandinState, TwoFriendsExchangeAMomentAndAClosedAppReplaysWhatItMissed)
{
    const StandinUser annUser = standin.createUser(QStringLiteral("ann.lee@example.com"));
    const StandinUser benUser = standin.createUser(QStringLiteral("ben@example.com"));
    std::unique_ptr<Person> ann = signedIn(annUser);
    std::unique_ptr<Person> ben = signedIn(benUser);
    ASSERT_EQ(ann->state->phase(), Phase::ready) << ann->state->error().toStdString();
    // The account was made from an address alone, and the name expected for ann.lee is "Ann lee".
    EXPECT_EQ(ann->state->snapshot()->profile.name(), QStringLiteral("Ann lee"));

    // The handle has to be loaded before it can be read. Ann then types it with the leading @.
    finish(ben->state->loadHandle());
    ASSERT_TRUE(ben->state->handle());
    finish(ann->state->addFriend(QLatin1Char('@') + *ben->state->handle()));
    EXPECT_EQ(ann->state->notice(), QStringLiteral("Friend request sent."));
    ASSERT_TRUE(drive([&] { return !ben->state->incomingRequests().isEmpty(); }));
    ASSERT_TRUE(finish(ben->state->answerRequest(ben->state->incomingRequests().first(),
                                                 api::RequestDecision::accept)));
    EXPECT_EQ(ben->state->notice(), QStringLiteral("You and Ann lee are friends now ♡"));
    ASSERT_TRUE(drive([&] { return !ann->state->friends().isEmpty(); }));

    // A copy, used again for the three later moments while Ben's app is closed.
    const api::Profile benSeenByAnn = ann->state->friends().first();
    const Catalogue &catalogue = ann->state->catalogue();
    ASSERT_TRUE(finish(ann->state->send(benSeenByAnn,
                                        *catalogue.gesture(QStringLiteral("hug")),
                                        catalogue.spark(QStringLiteral("stars")),
                                        QStringLiteral("For you"))));
    ASSERT_TRUE(drive([&] { return !ben->arrivals.isEmpty(); }));
    // Three more of Ben's syncs follow the arrival. Only after them does a count of one show that
    // later replies do not announce the same moment again.
    const int benSyncs = network.syncsWith(ben->token());
    ASSERT_TRUE(drive([&] { return network.syncsWith(ben->token()) >= benSyncs + 3; }));

    ASSERT_EQ(ben->arrivals.size(), 1) << "the moment arrives once";
    EXPECT_TRUE(ben->arrivals.first().startsWith(QStringLiteral("hug|For you|") + annUser.id));
    ASSERT_EQ(ben->state->shows().size(), 1);
    // Copied out of the state, because finishShow() below takes the show away.
    const SparkShow show = *ben->state->showing();
    EXPECT_EQ(show.spark.id, QStringLiteral("stars"));
    EXPECT_EQ(show.text, QStringLiteral("For you"));
    EXPECT_EQ(show.sender.id(), annUser.id);
    EXPECT_FALSE(show.partner);
    EXPECT_NE(show.id, 0u) << "an arriving show is given its id too";
    ben->state->finishShow();
    EXPECT_FALSE(ben->state->showing());

    // Ben closes the app; Ann sends three more; Ben opens it again.
    finish(ben->state->goOffline());
    closeApp(*ben);
    // Forgets the first moment, so that whatever is listed from here on was announced by the
    // reopened app.
    ben->arrivals.clear();
    const struct
    {
        const char *gesture;
        const char *text;
        const char *spark;
    } later[]
        = { { "wave", "one", nullptr }, { "cookie", "two", "rain" }, { "hug", "three", nullptr } };
    for (const auto &moment : later) {
        // No spark name gives nullopt. Only the second moment, the cookie, carries one, which the
        // check on the show after the replay relies on.
        const std::optional<Spark> spark
            = moment.spark ? catalogue.spark(QString::fromLatin1(moment.spark)) : std::nullopt;
        ASSERT_TRUE(finish(ann->state->send(benSeenByAnn,
                                            *catalogue.gesture(QString::fromLatin1(moment.gesture)),
                                            spark,
                                            QString::fromLatin1(moment.text))));
    }
    // Same account and same marks, new state: start() resumes the stored session without a
    // sign-in. The hug from before was marked and is not missed, so three moments remain.
    openApp(*ben);
    finish(ben->state->start());
    ASSERT_EQ(ben->state->phase(), Phase::ready);
    ASSERT_EQ(ben->state->missedFrom(annUser.id).size(), 3);
    EXPECT_TRUE(ben->arrivals.isEmpty()) << "what came while closed waits for its replay";

    // Taken right before the replay, so the arrival times can be written as distances from it.
    const qint64 t0 = clock.elapsed().count();
    // Started and driven rather than finished, since the replay waits on the fake clock between
    // moments.
    auto replay = testing::start(ben->state->playMissed(annUser.id));
    ASSERT_TRUE(drive([&] { return replay->done; }));
    const QString from = QLatin1Char('|') + annUser.id + QLatin1Char('@');
    // Oldest first and seven fake seconds apart: the first at once at t0, the second at t0 + 7000
    // ms, the third at t0 + 14000 ms. The clock moves in steps of one second, so the times come
    // out exact.
    EXPECT_EQ(ben->arrivals,
              (QStringList { QStringLiteral("wave|one") + from + QString::number(t0),
                             QStringLiteral("cookie|two") + from + QString::number(t0 + 7000),
                             QStringLiteral("hug|three") + from + QString::number(t0 + 14000) }));
    // Of the three replayed moments one had a spark, and its show is still there because nobody
    // finished it.
    ASSERT_EQ(ben->state->shows().size(), 1);
    EXPECT_EQ(ben->state->showing()->spark.id, QStringLiteral("rain"));

    closeApp(*ann);
    closeApp(*ben);
}

// One refused sync must end the session for good, with no retry and no further syncs.
TEST_F(StandinState, ARefusedTokenSignsOutAndTheSyncingStops)
{
    std::unique_ptr<Person> ann = signedIn(standin.createUser(QStringLiteral("ann@example.com")));
    const QString token = ann->token();
    // Several syncs first, to be sure that the loop was running before it is expected to stop.
    ASSERT_TRUE(drive([&] { return network.syncsWith(token) >= 4; }));

    // The fault applies once. A sync sent after it would not be refused by it, so a loop that went
    // on would show in the count below.
    standin.addFault(
        { { "path", "/functions/v1/relay/v2/sync" }, { "status", 401 }, { "times", 1 } });
    ASSERT_TRUE(drive([&] { return ann->state->phase() == Phase::signedOut; }));
    const int syncs = standinSyncs();
    // The condition does not come true, so this simply lets 40 fake seconds pass. The result is of
    // no interest.
    drive([] { return false; }, 40);

    EXPECT_EQ(standinSyncs(), syncs);
    EXPECT_FALSE(ann->auth->session());
    EXPECT_FALSE(ann->state->snapshot());
    closeApp(*ann);
}

// One app and one state, used by Ann and then by Ben. Ann's last sync is held by the server while
// she signs out, and what it would have brought must not turn up in Ben's session.
TEST_F(StandinState, ASyncHeldAcrossAChangeOfUserReachesNobody)
{
    const StandinUser ann
        = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    const StandinUser cy
        = standin.registeredUser(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
    const StandinUser ben = standin.createUser(QStringLiteral("ben@example.com"));
    standin.makeFriends(ann, cy);

    std::unique_ptr<Person> app = signedIn(ann);
    // Copied while Ann is signed in, as her syncs are still counted at the end, when the account
    // holds Ben's session.
    const QString annToken = app->token();
    ASSERT_TRUE(drive([&] { return network.syncsWith(annToken) >= 3; }));
    // No sync may be under way when Cy's moment is posted: one already sent could bring it in.
    // The next one starts only when the fake clock moves.
    ASSERT_TRUE(waitReal([this] { return network.inFlight == 0; }));
    testing::settle();
    // Ann's mark before Cy's moment. If the held sync were handled after all, the mark could move,
    // so it is compared again at the end.
    const double annMark = app->marks.value(ann.id);
    ASSERT_TRUE(app->arrivals.isEmpty());

    // Cy's moment is new to Ann's next sync, whose answer the stand-in holds far longer than the
    // change of user below takes, even on a loaded machine.
    const QString momentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto [status, body] = standin.relay("POST",
                                              QStringLiteral("v2/moments"),
                                              cy,
                                              { { "id", momentId.toStdString() },
                                                { "recipient", ann.id.toStdString() },
                                                { "gesture", "hug" },
                                                { "text", "psst" },
                                                { "tone", "friendly" },
                                                { "surprise", "stars" },
                                                { "duration", 4 } });
    ASSERT_EQ(status, 200) << body.toStdString();
    // Two minutes of real time, in milliseconds.
    constexpr int kHoldMs = 120000;
    standin.addFault(
        { { "path", "/functions/v1/relay/v2/sync" }, { "delayMs", kHoldMs }, { "times", 1 } });
    const int annSyncs = network.syncsWith(annToken);
    // Ends as soon as the held sync has gone out. drive() asks its condition before it waits for a
    // quiet network, so it does not sit out the delay.
    ASSERT_TRUE(drive([&] { return network.syncsWith(annToken) == annSyncs + 1; }));
    // The count has just gone up, so the newest call is the held one. Keeping its record lets the
    // test see when it ends.
    const std::shared_ptr<SpyNetwork::Call> held = network.calls.back();

    finish(app->state->signOut());
    // Held far longer than this takes: the sign-out stopped Ann's sync under way, so nothing of
    // it can come after the new sign-in.
    ASSERT_NE(held->finishedAs, 0);
    // The same state takes the next user, so anything left over from Ann would show in the checks
    // below.
    ASSERT_TRUE(finish(app->state->signIn(ben.email, StandinProcess::kTestPassword)));
    ASSERT_EQ(app->state->phase(), Phase::ready);
    const QString benToken = app->token();
    testing::settle();
    // Gives Ben's loop several rounds, so a late effect of Ann's sync would have had time to
    // appear.
    ASSERT_TRUE(drive([&] { return network.syncsWith(benToken) >= 4; }));

    // Each place the moment could have reached is checked: the profile shown, arrivals, shows,
    // missed moments, seen ids and Ann's mark.
    EXPECT_EQ(app->state->snapshot()->profile.id(), ben.id);
    EXPECT_TRUE(app->arrivals.isEmpty());
    EXPECT_TRUE(app->state->shows().isEmpty());
    EXPECT_TRUE(app->state->missed().isEmpty());
    EXPECT_FALSE(app->state->seenIds().contains(momentId));
    EXPECT_EQ(app->marks.value(ann.id), annMark);
    // One more than before the hold, which is the held sync itself. Nothing was sent with Ann's
    // token after it.
    EXPECT_EQ(network.syncsWith(annToken), annSyncs + 1) << "Ann's loop ended with her sign-out";
    closeApp(*app);
}

} // namespace
} // namespace df

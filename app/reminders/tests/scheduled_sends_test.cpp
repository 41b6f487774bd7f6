// Sending later on the fake network and the fake clock: what is refused and in which order, the
// stored plan of each account, and the tick that sends what fell due, holds what failed and drops
// what can no longer go out.

#include "frame/preferences.h"
#include "reminders/scheduled_sends.h"
#include "state/tests/fake_state.h"

#include <QTemporaryDir>

namespace df {
namespace {

using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::FakeState;
using testing::person;
using testing::run;

// Runs the store of planned sparks through its life: planning, writing to the preferences, reading
// back, and sending on a tick. A test either plans through the store or writes a list straight
// into the preferences as an earlier run would have left it, then advances the fake clock by one
// tick and reads the requests the fake network recorded. The preferences outlive the store, so
// replacing the store stands for starting the program again. The plan belongs to the signed-in
// account, and is loaded whether the store is made before or after sign-in.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

class ScheduledSending : public FakeState
{
protected:
    ScheduledSending()
    {
        world["connections"] = { person(QStringLiteral("B1"), QStringLiteral("Bea")),
                                 person(QStringLiteral("B2"), QStringLiteral("Ben")) };
        world["nicknames"] = { { "B1", "Bee" } };
        // Fails as many sends as failSends says, counting down, and accepts the rest. The count is
        // read at each request, so a test can set it at any point before the tick.
        handlers[QStringLiteral("POST v2/moments")] = [this](const FakeRequest &) {
            if (failSends > 0) {
                --failSends;
                return Answer::failure(400, QStringLiteral("The relay said no"));
            }
            return Answer::json(Json::object());
        };
    }

    ~ScheduledSending() override { sends.reset(); }

    // Also serves to replace a store. The new one is built before the old one is destroyed, so a
    // test that swaps the state has to reset the store itself first.
    void makeStore() { sends = std::make_unique<ScheduledSendStore>(*prefs, *state, clock); }

    api::Profile friendNamed(const char *id) const
    {
        return *state->personById(QString::fromLatin1(id));
    }

    // Gives back nothing when the plan was accepted, otherwise the sentence that refuses it. The
    // time is counted from the fake clock's present, and may be negative.
    std::optional<QString> plan(const char *to, qint64 aheadMs, const QString &words = {})
    {
        return run(sends->add(
            friendNamed(to), QStringLiteral("stars"), words, clock.now().addMSecs(aheadMs)));
    }

    // Stores a plan for "ME" as an earlier run left it.
    void storePlan(const Json &list)
    {
        // Goes round any store that is already running: the list is seen by a store made, or an
        // account signed in, after this.
        prefs->setString(QStringLiteral("df.scheduled.ME"), QString::fromStdString(list.dump()));
    }

    // The time is in milliseconds since the epoch. The text is empty, so such a send goes out with
    // the gesture's own message, "Hello there!" in the tests below.
    Json storedSend(const char *id, const char *to, const char *spark, qint64 atMs)
    {
        return {
            { "id", id }, { "friend", to }, { "spark", spark }, { "text", "" }, { "at", atMs }
        };
    }

    // The moments sent, as "recipient/gesture/spark/text".
    QStringList sentMoments() const
    {
        QStringList out;
        // The network records every request it was given, so sends that were refused are in this
        // list too, and a retry appears a second time.
        for (const FakeRequest &request : network.to(QStringLiteral("v2/moments"))) {
            const Json &body = *request.body;
            out << text(body["recipient"]) + QLatin1Char('/') + text(body["gesture"])
                    + QLatin1Char('/') + text(body.value("surprise", Json(""))) + QLatin1Char('/')
                    + text(body["text"]);
        }
        return out;
    }

    QStringList plannedIds() const
    {
        QStringList ids;
        for (const ScheduledSend &send : sends->planned())
            ids << send.id;
        return ids;
    }

    // Moves the clock by exactly one interval, so the store's own timer does the work, and drain()
    // lets the whole run of sends finish unless a request is being held.
    void tick()
    {
        clock.advance(ScheduledSendStore::kTick);
        drain();
    }

    QTemporaryDir folder;
    // Must come after the folder and before the store: members are built in this order and
    // destroyed in reverse, so the store goes before its preferences and the file's folder goes
    // last.
    std::unique_ptr<Preferences> prefs
        = std::make_unique<Preferences>(folder.filePath(QStringLiteral("prefs.ini")));
    std::unique_ptr<ScheduledSendStore> sends;
    int failSends = 0;
};

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
// 366 days, the furthest a plan may lie ahead, itself included. That is 31,622,400,000 ms, more
// than 32 bits hold, so these are all 64-bit.
constexpr qint64 kYear = 366 * 24 * kHour;

TEST_F(ScheduledSending, RefusesInItsOrder)
{
    makeStore();
    EXPECT_EQ(plan("B1", kHour), QStringLiteral("Sign in first."))
        << "nothing can be planned before an account is loaded";
    startReady();

    const QString future = QStringLiteral("Choose a time in the future.");
    const QString year = QStringLiteral("Choose a time within a year.");
    const QString full = QStringLiteral("You can plan up to 20 sparks. Remove one first.");
    struct Case
    {
        qint64 ahead;
        int plannedBefore;
        // Empty when the plan is accepted.
        std::optional<QString> answer;
    };
    // clang-format off
    const Case cases[] = {
        { kMinute, 0, future },
        { kMinute + 1000, 0, std::nullopt },
        { -kHour, 0, future },
        { kYear, 0, std::nullopt },
        { kYear + 1, 0, year },
        { kHour, 19, std::nullopt }, // the 20th
        { kHour, 20, full }, // the 21st, whatever the friend
        { kMinute, 20, future }, // the time is judged before the count
        { kYear + 1, 20, year },
    };
    // clang-format on
    for (const Case &c : cases) {
        // The leading "::" is needed: inside df, plain "testing" would find df::testing and not
        // GoogleTest's namespace.
        SCOPED_TRACE(::testing::Message() << c.ahead << " ms ahead, " << c.plannedBefore);
        // Each case starts from an empty stored list and a store that reads it, or the plans of
        // earlier cases would count towards the limit of 20.
        storePlan(Json::array());
        sends = std::make_unique<ScheduledSendStore>(*prefs, *state, clock);
        // Fills the plan with times that pass the checks themselves, from 2 h to at most 2 h 19
        // min ahead. They alternate between two friends, so 20 of them are 10 each and the limit
        // is seen to count the account's plans, not a friend's.
        for (int i = 0; i < c.plannedBefore; ++i)
            ASSERT_EQ(plan(i % 2 ? "B1" : "B2", 2 * kHour + i * kMinute), std::nullopt);
        EXPECT_EQ(plan("B1", c.ahead), c.answer);
        // A refusal must leave the plan as it was: 19 and an accepted one make 20, while 20 and a
        // refused one stay 20.
        EXPECT_EQ(sends->planned().size(), c.plannedBefore + (c.answer ? 0 : 1));
    }
    // A time that is not valid is answered like one in the past. The store still holds the last
    // case's 20 plans, so this too is judged before the count.
    EXPECT_EQ(run(sends->add(friendNamed("B1"), QStringLiteral("stars"), {}, QDateTime())), future);
}

TEST_F(ScheduledSending, KeepsEachAccountsPlanUnderItsOwnKey)
{
    startReady();
    makeStore();
    int changes = 0;
    QObject::connect(sends.get(), &ScheduledSends::changed, &listener, [&] { ++changes; });
    // Planned latest first. The stored list below is ordered by time, so this one ends up last,
    // and the two at the same instant keep the order they were planned in.
    ASSERT_EQ(plan("B2", 3 * kHour, QStringLiteral("  later  ")), std::nullopt);
    ASSERT_EQ(plan("B1", 2 * kHour, QStringLiteral("soon")), std::nullopt);
    ASSERT_EQ(plan("B1", 2 * kHour), std::nullopt); // the same instant as the one before
    EXPECT_EQ(changes, 3);

    const Json stored = parseJson(prefs->string(QStringLiteral("df.scheduled.ME"))->toUtf8());
    ASSERT_EQ(stored.size(), 3u);
    const qint64 base = clock.now().toMSecsSinceEpoch();
    EXPECT_EQ(stored[0]["friend"], "B1");
    EXPECT_EQ(stored[0]["text"], "soon");
    EXPECT_EQ(stored[0]["at"], base + 2 * kHour) << "whole milliseconds";
    EXPECT_TRUE(stored[0]["at"].is_number_integer());
    EXPECT_EQ(stored[2]["friend"], "B2");
    EXPECT_EQ(stored[2]["text"], "later") << "trimmed";
    EXPECT_EQ(stored[2]["spark"], "stars");
    for (const Json &entry : stored) {
        // Compares the whole set of keys, so an extra field in the stored form fails as well as a
        // missing one.
        QStringList keys;
        for (const auto &[key, value] : entry.items())
            keys << QString::fromStdString(key);
        keys.sort();
        EXPECT_EQ(keys, QStringList({ "at", "friend", "id", "spark", "text" }));
    }
    // Planned in the same microsecond, told apart by the counter.
    const QString first = text(stored[0]["id"]);
    const QString second = text(stored[1]["id"]);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.section(QLatin1Char('-'), 0, 0), second.section(QLatin1Char('-'), 0, 0));
    // The part before the dash is the time of planning in microseconds, so the clock's
    // milliseconds times 1000. What follows the dash is the counter that keeps two ids of one
    // instant apart.
    EXPECT_EQ(first.section(QLatin1Char('-'), 0, 0), QString::number(base * 1000));

    // Another run reads the same plan back; a friend's sends are matched by the exact id.
    sends = std::make_unique<ScheduledSendStore>(*prefs, *state, clock);
    EXPECT_EQ(plannedIds(), QStringList({ first, second, text(stored[2]["id"]) }));
    EXPECT_EQ(sends->forFriend(QStringLiteral("B1")).size(), 2);
    EXPECT_TRUE(sends->forFriend(QStringLiteral("b1")).isEmpty());
    EXPECT_EQ(sends->forFriend(QStringLiteral("B2")).first().text, QStringLiteral("later"));

    // Removing writes the shorter list at once: the preferences are read again below without
    // another run or a tick.
    run(sends->remove(first));
    EXPECT_EQ(plannedIds(), QStringList({ second, text(stored[2]["id"]) }));
    EXPECT_EQ(parseJson(prefs->string(QStringLiteral("df.scheduled.ME"))->toUtf8()).size(), 2u);
}

TEST_F(ScheduledSending, ReadsWhatItCanOfAStoredPlan)
{
    const qint64 at = clock.now().toMSecsSinceEpoch() + kHour;
    struct Case
    {
        const char *what;
        QString stored;
        QStringList ids;
    };
    // One good entry with the given fields laid over it. An empty {} arrives as JSON null, which
    // update() would reject, so it leaves the entry as it is.
    const auto entry = [&](const Json &changes) {
        Json e = storedSend("good", "B1", "stars", at);
        if (changes.is_object())
            e.update(changes);
        return e;
    };
    const auto list = [](std::initializer_list<Json> entries) {
        Json array = Json::array();
        for (const Json &entry : entries)
            array.push_back(entry);
        return QString::fromStdString(array.dump());
    };
    // An entry that cannot be read is dropped alone and its neighbours stay, while a text that is
    // no list gives an empty plan. In the "a list of sends" case "b" is stored first but lies 5 ms
    // later, so it is read back second.
    const Case cases[] = {
        { "not JSON", QStringLiteral("[{"), {} },
        { "not a list", QStringLiteral("{\"id\":\"x\"}"), {} },
        { "a list of sends",
          list({ entry({ { "id", "b" }, { "at", at + 5 } }), entry({}) }),
          { "good", "b" } },
        { "an id that is a number",
          list({ entry({ { "id", 7 } }), entry({ { "id", "kept" } }) }),
          { "kept" } },
        { "a time that is text", list({ entry({ { "at", "soon" } }) }), {} },
        { "a fractional time", list({ entry({ { "at", double(at) + 0.75 } }) }), { "good" } },
        { "a time no date holds", list({ entry({ { "at", 1e300 } }) }), {} },
        { "an entry that is no object", list({ Json(3), entry({}) }), { "good" } },
        { "a missing spark",
          QString::fromStdString(
              Json::array({ { { "id", "x" }, { "friend", "B1" }, { "at", at } } }).dump()),
          {} },
    };
    startReady();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prefs->setString(QStringLiteral("df.scheduled.ME"), c.stored);
        sends = std::make_unique<ScheduledSendStore>(*prefs, *state, clock);
        EXPECT_EQ(plannedIds(), c.ids);
    }
    // A text that is not text reads as none.
    storePlan(Json::array({ entry({ { "text", 42 } }) }));
    sends = std::make_unique<ScheduledSendStore>(*prefs, *state, clock);
    ASSERT_EQ(sends->planned().size(), 1);
    EXPECT_EQ(sends->planned().first().text, QString());
    EXPECT_EQ(sends->planned().first().at.toMSecsSinceEpoch(), at);
}

TEST_F(ScheduledSending, SendsWhatFellDueEarliestFirstOnceSignedIn)
{
    // Due at 10:00 and 10:05 while the program was closed; it starts at 10:10.
    const qint64 now = clock.now().toMSecsSinceEpoch();
    // Stored out of order on purpose: "second" fell due 5 minutes ago and "first" 10, and the
    // sends must follow the times and not the list.
    storePlan(Json::array({ storedSend("second", "B2", "rain", now - 5 * kMinute),
                            storedSend("first", "B1", "stars", now - 10 * kMinute),
                            storedSend("later", "B1", "stars", now + kHour) }));
    makeStore();
    tick();
    EXPECT_TRUE(network.to(QStringLiteral("v2/moments")).empty()) << "signed out: nothing goes";

    startReady();
    // The store was made while signed out and has picked up the account by itself.
    EXPECT_EQ(sends->userId(), QStringLiteral("ME"));
    tick();
    // Both sends go out in a single tick, one after the other.
    EXPECT_EQ(sentMoments(),
              QStringList({ "B1/wave/stars/Hello there!", "B2/wave/rain/Hello there!" }));
    EXPECT_EQ(plannedIds(), QStringList({ "later" }));
    EXPECT_FALSE(sends->running());
    EXPECT_EQ(sends->notice(), std::nullopt);
    EXPECT_EQ(parseJson(prefs->string(QStringLiteral("df.scheduled.ME"))->toUtf8()).size(), 1u);

    tick();
    EXPECT_EQ(sentMoments().size(), 2) << "nothing more was due";
}

TEST_F(ScheduledSending, AFailedSendHoldsItselfAndEveryLaterOne)
{
    const qint64 now = clock.now().toMSecsSinceEpoch();
    storePlan(Json::array({ storedSend("first", "B1", "stars", now - 10 * kMinute),
                            storedSend("second", "B2", "rain", now - 5 * kMinute) }));
    startReady();
    makeStore();
    // Only the first request fails. The second plan is not even tried in that tick, so a single
    // request is recorded and both plans stay.
    failSends = 1;
    tick();
    EXPECT_EQ(sentMoments().size(), 1) << "the second waits behind the first";
    EXPECT_EQ(plannedIds(), QStringList({ "first", "second" }));
    EXPECT_FALSE(sends->running());

    // A tick that finds the last one still sending leaves it alone.
    holdNext(QStringLiteral("POST v2/moments"));
    tick();
    EXPECT_TRUE(sends->running());
    // Called directly while a send is under way, it returns without starting another: the network
    // still has two requests, the failed one and the one being held.
    run(sends->tick());
    EXPECT_EQ(network.to(QStringLiteral("v2/moments")).size(), 2u);
    // The answer lets the tick that was waiting carry on to the second plan, which brings the
    // requests to three: the failure, its retry and the second send.
    network.releaseOldest(Answer::json(Json::object()));
    drain();
    EXPECT_EQ(sentMoments().size(), 3);
    EXPECT_EQ(sentMoments().back(), QStringLiteral("B2/wave/rain/Hello there!"));
    EXPECT_TRUE(plannedIds().isEmpty());
    EXPECT_FALSE(sends->running());
}

TEST_F(ScheduledSending, DropsWhatCanNoLongerGoOut)
{
    const qint64 now = clock.now().toMSecsSinceEpoch();
    // 25 hours late is too late and 23 is not. Only the late one leaves a notice, which names the
    // friend by nickname; the unknown friend and the unknown spark are dropped silently.
    storePlan(Json::array({ storedSend("a day late", "B1", "stars", now - 25 * kHour),
                            storedSend("no friend", "GONE", "stars", now - kHour),
                            storedSend("no spark", "B2", "fireworks", now - kHour),
                            storedSend("just in time", "B2", "rain", now - 23 * kHour),
                            storedSend("ahead", "B2", "rain", now + kHour) }));
    startReady();
    makeStore();
    tick();
    EXPECT_EQ(sentMoments(), QStringList({ "B2/wave/rain/Hello there!" }));
    EXPECT_EQ(plannedIds(), QStringList({ "ahead" }));
    EXPECT_EQ(sends->notice(),
              QStringLiteral("A spark for Bee was planned for a time this computer was off, so it "
                             "was not sent."));
    sends->clearNotice();
    EXPECT_EQ(sends->notice(), std::nullopt);

    // Without the "wave" gesture nothing can be sent: the send goes without a word.
    storePlan(Json::array({ storedSend("waveless", "B1", "stars", now - kHour) }));
    // The store works over the state, so it has to go before the state is replaced.
    sends.reset();
    state.reset();
    state = makeState(Catalogue::fromJson(R"({"gestures": [{"id": "hug", "title": "Hug",
        "message": "A hug"}], "sparks": [{"id": "stars", "title": "Stars", "detail": "Look up"}]})"));
    startReady();
    makeStore();
    tick();
    EXPECT_TRUE(plannedIds().isEmpty());
    // Still the one send from before: the plan was dropped without a request.
    EXPECT_EQ(sentMoments().size(), 1);
}

TEST_F(ScheduledSending, FollowsTheAccountAndKeysOnlyPlainIds)
{
    EXPECT_EQ(ScheduledSendStore::storageKey(QStringLiteral("a1_B-2")),
              QStringLiteral("df.scheduled.a1_B-2"));
    // Refused are the empty id and ids holding a dot, a slash, a space or a letter outside ASCII,
    // so an id can never add a part of its own to the dotted key.
    for (const char *id : { "", "a.b", "a/b", "..", "ü", "a b" })
        EXPECT_EQ(ScheduledSendStore::storageKey(QString::fromUtf8(id)), std::nullopt) << id;

    // An account whose id cannot name a key plans for this run only.
    world["profile"] = person(QStringLiteral("me.odd"), QStringLiteral("Me"));
    startReady();
    makeStore();
    EXPECT_EQ(sends->userId(), QStringLiteral("me.odd"));
    EXPECT_EQ(plan("B1", kHour), std::nullopt);
    EXPECT_EQ(sends->planned().size(), 1);
    // The dot in "me.odd" leaves the account without a key, so the plan accepted above is held in
    // memory and nothing is written.
    EXPECT_EQ(prefs->string(QStringLiteral("df.scheduled.me.odd")), std::nullopt);

    // Signing out empties the plan, and nothing can be planned until the next sign-in.
    const api::Profile bea = friendNamed("B1");
    run(state->signOut());
    EXPECT_EQ(sends->userId(), std::nullopt);
    EXPECT_TRUE(sends->planned().isEmpty());
    EXPECT_EQ(run(sends->add(bea, QStringLiteral("stars"), {}, clock.now().addMSecs(kHour))),
              QStringLiteral("Sign in first."));
}

} // namespace
} // namespace df

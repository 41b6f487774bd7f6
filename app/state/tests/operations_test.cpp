// The social and account operations on the fake network: what goes to the relay and the auth
// service, the busy guard, the error and notice lines, and the reads views list from.

#include "fake_state.h"

#include <QRegularExpression>
#include <df_api/df_failure.h>
#include <df_core/text.h>

namespace df {
namespace {

using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::FakeState;
using testing::kMe;
using testing::moment;
using testing::person;
using testing::run;

// Version 4 UUID in capitals: the third group starts with 4, the fourth with 8, 9, A or B. The ids
// of moments and circles are held to this form.
const QRegularExpression kUpperUuid(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
// The same shape in small letters, for reminder ids. Neither pattern ignores case, so an id whose
// letters have the wrong case fails its test.
const QRegularExpression kLowerUuid(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Goes by way of UTF-8, so texts with emoji can be compared as QString. The value must hold a
// string; get throws on another type.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Fixture whose constructor fills the fake relay's world before the tests start the state. A test
// that needs other data changes world first and then calls startReady, or lets a later sync or
// reply bring the change.
class Operations : public FakeState
{
protected:
    Operations()
    {
        // The two friends differ on purpose: B1 has a nickname and no preference, B2 has a
        // preference and no nickname. One send to each then covers both ways of naming a friend
        // and both tones.
        world["connections"] = { person(QStringLiteral("B1"), QStringLiteral("Bea")),
                                 person(QStringLiteral("B2"), QStringLiteral("Ben")) };
        world["nicknames"] = { { "B1", "Bee" } };
        // The target is "b2" while the friend's id is "B2". The tests expect B2 to count as the
        // partner, so preferences must be matched without regard to case.
        world["chatPreferences"]
            = { { { "kind", "friend" }, { "target", "b2" }, { "partner", true } } };
        // These operations answer with an empty object, not a snapshot, so nothing the tests see
        // after them can come from the reply. Keys are the method, a space and the path; a test
        // overrides one by assigning it again.
        for (const char *operation :
             { "POST v2/moments", "POST v2/circle-moments", "POST v2/block", "POST v2/reminders" })
            handlers[QString::fromLatin1(operation)]
                = [](const FakeRequest &) { return Answer::json(Json::object()); };
        QObject::connect(state.get(),
                         &AppState::onSent,
                         &listener,
                         [this](const api::Profile &to, const Gesture &gesture, const QString &t) {
                             // One string for each signal lets a single comparison check all three
                             // arguments, as in "B1/hug/hi".
                             sent << to.id() + QLatin1Char('/') + gesture.id + QLatin1Char('/') + t;
                         });
    }

    // Dereferences the result unchecked, so the id must belong to someone in the current snapshot:
    // call it after startReady. The case of the id does not matter, as "bob" finds "Bob" below.
    api::Profile friendNamed(const QString &id) const { return *state->personById(id); }

    // The id must be in the catalogue, since the result is dereferenced unchecked.
    Gesture gesture(const char *id) const
    {
        return *state->catalogue().gesture(QString::fromLatin1(id));
    }

    QStringList sent; // "recipient/gesture/typed text"
};

// Each row follows one send to three places: the body posted to the relay, the notice the user
// reads and the text handed to onSent.
TEST_F(Operations, SendCarriesTextToneAndSpark)
{
    startReady();
    // One visible character made of three emoji and two joiners, 8 UTF-16 units in all. The
    // relay's text is expected to be 120 whole families, 960 units, so the limit counts what the
    // reader sees and no family is cut in two.
    const QString family = QString::fromUtf8("👩‍👩‍👧");
    struct Case
    {
        const char *to;
        const char *gesture;
        bool spark;
        QString typed;
        // What the relay must get: the typed text trimmed and cut to 120 characters or, when only
        // spaces were typed, the gesture's own sentence.
        QString text;
        const char *tone;
        QString notice;
        // What onSent must get: the typed text, trimmed but not cut or filled in. The third row
        // posts 120 families yet reports 130, and the second posts "Sending you a hug" yet reports
        // an empty text.
        QString hookText;
    };
    // clang-format off
    const Case cases[] = {
        { "B1", "hug", false, "  hi  ", "hi", "friendly", "Sent to Bee.", "hi" },
        { "B2", "hug", true, "   ", "Sending you a hug", "partner", "Sent to Ben.", "" },
        { "B1", "wave", false, family.repeated(130), family.repeated(120), "friendly",
          "Sent to Bee.", family.repeated(130) },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.left(10).toStdString());
        // Emptied each round, so the comparison with a list of one also proves that the signal
        // came exactly once.
        sent.clear();
        const std::optional<Spark> spark
            = c.spark ? state->catalogue().spark(QStringLiteral("stars")) : std::nullopt;
        EXPECT_TRUE(run(state->send(
            friendNamed(QString::fromLatin1(c.to)), gesture(c.gesture), spark, c.typed)));

        const Json body = *network.to(QStringLiteral("v2/moments")).back().body;
        EXPECT_EQ(text(body["recipient"]), QString::fromLatin1(c.to));
        EXPECT_EQ(text(body["gesture"]), QString::fromLatin1(c.gesture));
        EXPECT_EQ(text(body["text"]), c.text);
        EXPECT_EQ(body["tone"], c.tone);
        // Without a spark the key has to be absent, not null.
        EXPECT_EQ(body.contains("surprise"), c.spark);
        if (c.spark) {
            EXPECT_EQ(body["surprise"], "stars");
        }
        EXPECT_TRUE(kUpperUuid.match(text(body["id"])).hasMatch()) << body["id"];
        // B1 is named by the nickname Bee, not the profile's Bea; B2 has no nickname and goes by
        // the profile's name.
        EXPECT_EQ(state->notice(), c.notice);
        EXPECT_EQ(sent,
                  QStringList { QString::fromLatin1(c.to) + QLatin1Char('/')
                                + QString::fromLatin1(c.gesture) + QLatin1Char('/')
                                + c.hookText.trimmed() });
        EXPECT_FALSE(state->busy());
    }
    // One request for each row, so no send was repeated.
    EXPECT_EQ(network.to(QStringLiteral("v2/moments")).size(), 3u);
}

TEST_F(Operations, AGuardedOperationWhileBusyDoesNothing)
{
    startReady();
    // The held request keeps the first send unfinished, and with it busy, until releaseOldest
    // answers it.
    holdNext(QStringLiteral("POST v2/moments"));
    auto first = testing::start(state->send(friendNamed(QStringLiteral("B1")), gesture("hug")));
    drain();
    ASSERT_TRUE(state->busy());
    // An error is put up first so that a refused operation which cleared the line would be
    // noticed.
    state->showError(QStringLiteral("Earlier problem"));
    const size_t requests = network.requests.size();
    // Counting starts after showError, so a change it signals is not mistaken for one from the
    // refused operations.
    int notified = 0;
    QObject::connect(state.get(), &AppState::changed, [&notified] { ++notified; });

    // run comes back although the first request is still held: a refused operation ends at once
    // instead of waiting its turn.
    EXPECT_FALSE(run(state->send(friendNamed(QStringLiteral("B2")), gesture("wave"))));
    EXPECT_FALSE(
        run(state->sendToCircle(api::FriendCircle(std::make_shared<Json>(Json {
                                    { "id", "C1" }, { "name", "Pals" }, { "members", { "B1" } } })),
                                gesture("wave"),
                                {})));
    EXPECT_FALSE(run(state->unfriend(friendNamed(QStringLiteral("B2")))));
    // addFriend has no result to check; the unchanged request count below speaks for it.
    run(state->addFriend(QStringLiteral("@mia")));
    EXPECT_EQ(network.requests.size(), requests);
    EXPECT_EQ(state->error(), QStringLiteral("Earlier problem"));
    EXPECT_EQ(notified, 0);

    // Now the first send fails. Its message replaces the earlier error, busy is given up, and
    // onSent stays silent because that signal is for sends that succeeded.
    network.releaseOldest(Answer::failure(403, QStringLiteral("You are not friends.")));
    drain();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(*first->value);
    EXPECT_EQ(state->error(), QStringLiteral("You are not friends."));
    EXPECT_TRUE(state->notice().isEmpty());
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(sent.isEmpty());
}

// sendPlain neither respects nor sets busy, and it reports failure by throwing, so its caller has
// to catch DfFailure.
TEST_F(Operations, SendPlainIsUnguardedAndThrowsItsFailures)
{
    // Nothing has been started, so there is no session to send with. Without ADD_FAILURE a call
    // that returned normally would pass unnoticed.
    try {
        run(state->sendPlain(QStringLiteral("B1"), QStringLiteral("hi")));
        ADD_FAILURE() << "sent without a relay";
    } catch (const api::DfFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Sign in first."));
    }

    startReady();
    holdNext(QStringLiteral("POST v2/moments"));
    auto guarded = testing::start(state->send(friendNamed(QStringLiteral("B1")), gesture("hug")));
    drain();
    // Goes through while the guarded send is held, because holdNext catches a single request. The
    // 130 letters are cut to 120, the same limit as for send.
    run(state->sendPlain(QStringLiteral("B2"), QString(130, QLatin1Char('a'))));
    const Json body = *network.to(QStringLiteral("v2/moments")).back().body;
    EXPECT_EQ(body["gesture"], "wave");
    EXPECT_EQ(body["tone"], "friendly");
    EXPECT_EQ(text(body["text"]), QString(120, QLatin1Char('a')));
    EXPECT_FALSE(body.contains("surprise"));
    // The plain send has finished by now, and ending it must not clear a busy that belongs to
    // another operation.
    EXPECT_TRUE(state->busy()) << "still the guarded send's";

    handlers[QStringLiteral("POST v2/moments")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Down")); };
    EXPECT_THROW(run(state->sendPlain(QStringLiteral("B2"), QStringLiteral("x"))), api::DfFailure);
    // Lets the held send finish before the test ends.
    network.releaseOldest(Answer::json(Json::object()));
    drain();
}

TEST_F(Operations, PreviewQueuesAShowUnlessSparksAreOff)
{
    startReady();
    int notified = 0;
    QObject::connect(state.get(), &AppState::changed, [&notified] { ++notified; });
    // With an empty queue, finishShow must not signal a change, or views would redraw for nothing.
    state->finishShow();
    EXPECT_EQ(notified, 0) << "nothing to finish";

    bool allowed = true;
    // The hook is asked at each preview, so flipping the local variable takes effect without
    // setting the hook again.
    state->sparksAllowed = [&allowed] { return allowed; };
    const Spark stars = *state->catalogue().spark(QStringLiteral("stars"));
    // The preview keeps the spaces that send would trim.
    state->preview(stars, friendNamed(QStringLiteral("B2")), QStringLiteral("  as typed "));
    ASSERT_EQ(state->shows().size(), 1);
    EXPECT_EQ(state->showing()->text, QStringLiteral("  as typed "));
    EXPECT_TRUE(state->showing()->partner);

    // A refused preview leaves the queue as it was and explains itself in the error line.
    allowed = false;
    state->preview(stars, friendNamed(QStringLiteral("B1")), QString());
    EXPECT_EQ(state->shows().size(), 1);
    EXPECT_EQ(state->error(),
              QStringLiteral("Turn off Work mode or allow sparks in Settings to preview one."));
    // One change for the queued show and one for the error.
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(network.to(QStringLiteral("v2/moments")).empty());

    // Ends the only show, so nothing is showing, and adds the third change.
    state->finishShow();
    EXPECT_FALSE(state->showing());
    EXPECT_EQ(notified, 3);
}

// The player of a show is known by the show's id: equal shows, one after another or queued again
// after the queue emptied, are still shows of their own.
TEST_F(Operations, EveryQueuedShowGetsAnIdOfItsOwn)
{
    startReady();
    const Spark stars = *state->catalogue().spark(QStringLiteral("stars"));
    const api::Profile bea = friendNamed(QStringLiteral("B1"));
    QList<quint64> ids;
    // The queue is emptied between the rounds. Ids taken from the place in the queue would run 1,
    // 2, 1, 2 and fail at the third, where 1 is not greater than 2.
    for (int round = 0; round < 2; ++round) {
        state->preview(stars, bea, QStringLiteral("Same"));
        state->preview(stars, bea, QStringLiteral("Same"));
        for (const SparkShow &show : state->shows())
            ids << show.id;
        state->finishShow();
        state->finishShow();
    }
    ASSERT_EQ(ids.size(), 4);
    EXPECT_NE(ids[0], 0u) << "0 is no show's id";
    for (qsizetype i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids[i], ids[i - 1]) << "never given twice";
}

TEST_F(Operations, AddFriendReadsTheTypedAddress)
{
    startReady();
    // Both operations answer with the whole world as a snapshot, which the state takes over
    // without a sync.
    answerWithWorld(QStringLiteral("POST v2/friends"));
    answerWithWorld(QStringLiteral("POST v2/connect"));
    // The form of the input picks the operation. A link is read for its add value, and the handle
    // loses its @ and its capitals: "@MiaRose" becomes "miarose". An @ in the middle makes an
    // e-mail address, an @ in front a handle, and "AB12CD", with none, is sent as a code with its
    // case kept.
    struct Case
    {
        const char *typed;
        const char *operation;
        const char *key;
        const char *value;
        const char *notice;
    } cases[] = {
        { "https://dovel.example/i?add=@MiaRose",
          "v2/friends",
          "handle",
          "miarose",
          "Friend request sent." },
        { " mia@example.com ", "v2/friends", "email", "mia@example.com", "Friend request sent." },
        { "AB12CD", "v2/connect", "code", "AB12CD", "Invitation sent." },
        { "@mia_r", "v2/friends", "handle", "mia_r", "Friend request sent." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The new friend's id is the expected value itself. No sync runs in this loop, so
        // personById can find it below only if the reply was taken as the new snapshot.
        world["connections"].push_back(person(QString::fromLatin1(c.value), QStringLiteral("New")));
        run(state->addFriend(QString::fromLatin1(c.typed)));
        const FakeRequest &request = network.requests.back();
        EXPECT_EQ(request.operation, QString::fromLatin1(c.operation));
        EXPECT_EQ(text((*request.body)[c.key]), QString::fromLatin1(c.value));
        EXPECT_EQ(state->notice(), QString::fromLatin1(c.notice));
        EXPECT_TRUE(state->personById(QString::fromLatin1(c.value))) << "the reply is the snapshot";
    }

    handlers[QStringLiteral("POST v2/friends")] = [](const FakeRequest &) {
        return Answer::failure(404, QStringLiteral("Nobody has that Dovel ID."));
    };
    // The notice of the last successful round must go when this one fails, or success and failure
    // would show together.
    run(state->addFriend(QStringLiteral("@nobody")));
    EXPECT_EQ(state->error(), QStringLiteral("Nobody has that Dovel ID."));
    EXPECT_TRUE(state->notice().isEmpty());
    EXPECT_FALSE(state->busy());
}

TEST_F(Operations, RequestsBlocksAndUnfriendsSetTheirNotices)
{
    world["requests"] = { { { "id", "R1" },
                            { "direction", "incoming" },
                            { "sender", person(QStringLiteral("P9"), QStringLiteral("Rae")) } } };
    startReady();
    answerWithWorld(QStringLiteral("POST v2/requests"));
    // A copy of the request as first synced. World keeps listing it, so the same one can be
    // answered in three ways and only the decision changes.
    const api::FriendRequest request = state->incomingRequests().first();
    const std::pair<api::RequestDecision, const char *> answers[] = {
        { api::RequestDecision::accept, "You and Rae are friends now ♡" },
        { api::RequestDecision::decline, "Request declined." },
        { api::RequestDecision::cancel, "Request cancelled." },
    };
    for (const auto &[decision, notice] : answers) {
        EXPECT_TRUE(run(state->answerRequest(request, decision)));
        EXPECT_EQ(state->notice(), QString::fromUtf8(notice));
        EXPECT_EQ((*network.requests.back().body)["id"], "R1");
    }

    // Blocking names the friend as the user knows them, though the snapshot after the block no
    // longer holds the nickname.
    struct Case
    {
        std::optional<QString> reason;
        const char *notice;
    } blocks[] = {
        { QStringLiteral("spam"), "Bee is blocked and reported. Thank you for telling us." },
        { std::nullopt, "Bee is blocked." },
    };
    for (const Case &c : blocks) {
        // Put back each round, because the round before emptied it.
        world["nicknames"] = { { "B1", "Bee" } };
        clock.fireNext(); // the next sync brings it
        drain();
        ASSERT_EQ(state->displayName(friendNamed(QStringLiteral("B1"))), QStringLiteral("Bee"));
        // The order matters: the state already knows the nickname, and from here the relay no
        // longer does. The notice can say Bee only if the name is read before the block goes out.
        world["nicknames"] = Json::object();
        // Selected as "b1" but blocked as "B1", so clearing the selection has to compare ids
        // without regard to case.
        state->select(QStringLiteral("b1"));
        EXPECT_TRUE(run(state->block(friendNamed(QStringLiteral("B1")), c.reason)));
        EXPECT_EQ(state->notice(), QString::fromUtf8(c.notice));
        EXPECT_FALSE(state->selectedId());
        const Json body = *network.to(QStringLiteral("v2/block")).back().body;
        // Whether a reason is given decides both the key in the body and the words "and reported"
        // in the notice.
        EXPECT_EQ(body.contains("reason"), c.reason.has_value());
    }

    // World still lists B2 in the reply, so the selection is not lost because the friend vanished
    // from the snapshot; unfriend has to clear it.
    answerWithWorld(QStringLiteral("DELETE v2/connections/B2"));
    state->select(QStringLiteral("B2"));
    EXPECT_TRUE(run(state->unfriend(friendNamed(QStringLiteral("B2")))));
    EXPECT_EQ(state->notice(), QStringLiteral("You are no longer friends with Ben."));
    EXPECT_FALSE(state->selectedId());
}

TEST_F(Operations, CirclesOpenTheirChat)
{
    startReady();
    answerWithWorld(QStringLiteral("PUT v2/circles"));
    // A friend's chat is open first, to show that opening a circle closes it: at most one of the
    // two is selected.
    state->select(QStringLiteral("B1"));
    // No id means a new circle, so saveCircle makes one up. The name is trimmed before it is sent.
    EXPECT_TRUE(run(state->saveCircle(
        std::nullopt, { QStringLiteral("B1"), QStringLiteral("B2") }, QStringLiteral("  Pals  "))));
    const Json body = *network.to(QStringLiteral("v2/circles")).back().body;
    EXPECT_TRUE(kUpperUuid.match(text(body["id"])).hasMatch());
    EXPECT_EQ(body["name"], "Pals");
    EXPECT_EQ(body["members"], Json({ "B1", "B2" }));
    // World holds no circles yet, so the selected id can only be the one just sent, not one read
    // from the reply.
    EXPECT_EQ(state->selectedCircleId(), text(body["id"]));
    EXPECT_FALSE(state->selectedId());

    // The relay spells the id "c7" and the caller "C7". The request keeps the caller's spelling,
    // and selectedCircle still finds the circle in the reply.
    world["circles"] = { { { "id", "c7" }, { "name", "Pals" }, { "members", { "B1" } } } };
    EXPECT_TRUE(run(state->saveCircle(QStringLiteral("C7"), {}, QStringLiteral("Pals"))));
    EXPECT_EQ((*network.requests.back().body)["id"], "C7");
    ASSERT_TRUE(state->selectedCircle());
    EXPECT_EQ(state->selectedCircle()->name(), QStringLiteral("Pals"));

    // The path has the small letter because the id comes from the circle in the snapshot, not from
    // the spelling used to save it.
    answerWithWorld(QStringLiteral("DELETE v2/circles/c7"));
    run(state->leaveCircle(*state->selectedCircle()));
    EXPECT_FALSE(state->selectedCircleId());
    EXPECT_FALSE(state->busy());
}

TEST_F(Operations, ReadsSortAndFilterTheSnapshot)
{
    world["connections"] = { person(QStringLiteral("zed"), QStringLiteral("Zed")),
                             person(QStringLiteral("carl"), QStringLiteral("carl")),
                             person(QStringLiteral("Bob"), QStringLiteral("Bob")),
                             person(QStringLiteral("ann"), QStringLiteral("ann")) };
    // Keys and targets here differ in case from the ids "Bob", "zed" and "ann", so each read has
    // to match them without regard to case.
    world["nicknames"] = { { "BOB", "Bobby" } };
    world["chatPreferences"]
        = { { { "kind", "friend" }, { "target", "ZED" }, { "pinned", true } },
            { { "kind", "friend" }, { "target", "ANN" }, { "partner", true } } };
    // Between the user and ann, but sent in a circle, so it must stay out of their own
    // conversation. With date 0 it would come first there if it were let in.
    Json inCircle = moment(QStringLiteral("m4"), kMe, QStringLiteral("ann"), 0);
    inCircle["circleID"] = "C1";
    world["moments"] = { moment(QStringLiteral("m1"), QStringLiteral("ANN"), kMe, 3),
                         moment(QStringLiteral("m2"), kMe, QStringLiteral("ann"), 1),
                         moment(QStringLiteral("m3"), QStringLiteral("Bob"), kMe, 2),
                         inCircle };
    // Listed out of order on purpose. The earliest, c, comes first; a and b share date 5 and are
    // settled by id, so sorting by date alone and keeping the listed order would give b, a. Item x
    // has the earliest date of all but belongs to C2 and must be left out.
    world["groupMoments"] = { { { "id", "b" }, { "circle", "c1" }, { "date", 5 } },
                              { { "id", "a" }, { "circle", "C1" }, { "date", 5 } },
                              { { "id", "c" }, { "circle", "C1" }, { "date", 1 } },
                              { { "id", "x" }, { "circle", "C2" }, { "date", 0 } } };
    world["requests"]
        = { { { "id", "R1" }, { "direction", "outgoing" }, { "sender", person("Q1", "Q") } },
            { { "id", "R2" }, { "direction", "incoming" }, { "sender", person("Q2", "Q") } } };
    // Before the start there is no snapshot, and the read answers with an empty list.
    EXPECT_TRUE(state->friends().isEmpty());
    startReady();

    QStringList order;
    for (const api::Profile &p : state->friends())
        order << p.id();
    // Zed leads because he is pinned, last though his name would be. The others stand in
    // alphabetical order, Bob by his nickname Bobby.
    EXPECT_EQ(order, (QStringList { "zed", "ann", "Bob", "carl" }));
    EXPECT_EQ(state->displayName(friendNamed(QStringLiteral("bob"))), QStringLiteral("Bobby"));

    const api::Profile ann = friendNamed(QStringLiteral("ANN"));
    QStringList talk;
    for (const api::Moment &m : state->conversation(ann))
        talk << m.id();
    // Oldest first: m2 with date 1, then m1 with date 3. Both directions belong to the
    // conversation, while m3 is Bob's.
    EXPECT_EQ(talk, (QStringList { "m2", "m1" }));

    // Built by hand, as world lists no circles: circleConversation goes by the circle it is given
    // and does not need it in the snapshot.
    const api::FriendCircle circle(std::make_shared<Json>(
        Json { { "id", "C1" }, { "name", "Pals" }, { "members", { "B1" } } }));
    QStringList circleTalk;
    for (const api::CircleMoment &m : state->circleConversation(circle))
        circleTalk << m.id();
    EXPECT_EQ(circleTalk, (QStringList { "c", "a", "b" }));

    // The lookup covers the user's own profile as well as friends, and answers nothing for an
    // unknown id.
    EXPECT_EQ(state->personById(QStringLiteral("me"))->name(), QStringLiteral("Me"));
    EXPECT_FALSE(state->personById(QStringLiteral("nobody")));
    EXPECT_EQ(state->outgoingRequests().first().id(), QStringLiteral("R1"));
    EXPECT_EQ(state->incomingRequests().first().id(), QStringLiteral("R2"));
    // ann is the partner, and her list starts with the kiss. A plain friend and a circle are each
    // offered three gestures.
    EXPECT_EQ(state->gesturesFor(ann).first().id, QStringLiteral("kiss"));
    EXPECT_EQ(state->gesturesFor(friendNamed(QStringLiteral("carl"))).size(), 3);
    EXPECT_EQ(state->circleGestures().size(), 3);
}

TEST_F(Operations, PreferencesNicknamesAndProfileReplaceTheSnapshot)
{
    startReady();
    answerWithWorld(QStringLiteral("PUT v2/chat-preferences"));
    answerWithWorld(QStringLiteral("PUT v2/nicknames"));
    answerWithWorld(QStringLiteral("PUT v2/profile"));

    // A preference is sent whole, not as a change. B2 is already the partner, so pinning has to
    // send that flag along, or the relay would be told nothing of it.
    run(state->togglePin(friendNamed(QStringLiteral("B2"))));
    Json body = *network.requests.back().body;
    EXPECT_EQ(body["partner"], true);
    EXPECT_EQ(body["pinned"], true);
    // The id is the friend's own "B2", not the "b2" of the stored preference.
    EXPECT_EQ(body["target"], "B2");
    // B1 has no stored preference; the flag not being set is then sent as false instead of being
    // left out.
    run(state->setPartner(friendNamed(QStringLiteral("B1")), true));
    body = *network.requests.back().body;
    EXPECT_EQ(body["partner"], true);
    EXPECT_EQ(body["pinned"], false);

    // World is changed before the call because the reply to the PUT is built from it, and
    // displayName reads the new name from that reply.
    world["nicknames"] = { { "B1", "Annie" } };
    EXPECT_TRUE(
        run(state->setNickname(friendNamed(QStringLiteral("B1")), QStringLiteral(" Annie "))));
    EXPECT_EQ((*network.requests.back().body)["nickname"], "Annie");
    EXPECT_EQ(state->displayName(friendNamed(QStringLiteral("B1"))), QStringLiteral("Annie"));

    world["profile"]["name"] = "New me";
    EXPECT_TRUE(run(state->saveProfile({ { "name", "New me" } })));
    EXPECT_EQ((*network.requests.back().body)["name"], "New me");
    EXPECT_EQ(state->snapshot()->profile.name(), QStringLiteral("New me"));

    handlers[QStringLiteral("PUT v2/profile")]
        = [](const FakeRequest &) { return Answer::failure(400, QStringLiteral("Too long")); };
    // A refusal by the relay gives false and shows its message, and busy is released as after a
    // success.
    EXPECT_FALSE(run(state->saveProfile({ { "name", "x" } })));
    EXPECT_EQ(state->error(), QStringLiteral("Too long"));
    EXPECT_FALSE(state->busy());
}

TEST_F(Operations, NamesThatHideWhatTheySayAreRefusedBeforeAnythingIsSent)
{
    startReady();
    answerWithWorld(QStringLiteral("PUT v2/nicknames"));
    answerWithWorld(QStringLiteral("PUT v2/profile"));
    // Taken after the start, whose own requests must not count.
    const qsizetype before = network.requests.size();
    // A right-to-left override shows "Ann\u202Eeb" as another name; a zero-width space hides.
    for (const QString &name : { QStringLiteral("Ann\u202Eeb"), QStringLiteral("B\u200Bob") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(run(state->setNickname(friendNamed(QStringLiteral("B1")), name)));
        // The error must be the very text nameProblem gives. If that found no problem, both sides
        // would be empty and equal, which is why the next line also asks for a text.
        EXPECT_EQ(state->error(), nameProblem(name).value_or(QString()));
        EXPECT_FALSE(state->error().isEmpty());
        EXPECT_FALSE(run(state->saveProfile({ { "name", name.toStdString() } })));
        EXPECT_FALSE(state->error().isEmpty());
    }
    EXPECT_EQ(network.requests.size(), before) << "a refused name reached the relay";
    EXPECT_EQ(state->displayName(friendNamed(QStringLiteral("B1"))), QStringLiteral("Bee"));

    // A joiner inside an emoji sequence is part of the picture, not a hiding place.
    EXPECT_TRUE(run(state->setNickname(friendNamed(QStringLiteral("B1")),
                                       QStringLiteral("Bee \U0001F469\u200D\U0001F4BB"))));
}

TEST_F(Operations, PeopleHandleRemindersAndDevices)
{
    // The friend is built by hand, since there is no snapshot to look one up in. The result is the
    // error text, or nullopt on success, so the caller shows it in place instead of reading the
    // error line.
    EXPECT_EQ(run(state->remindFriend(api::Profile(std::make_shared<Json>(person("B1", "Bea"))),
                                      QDateTime(),
                                      QStringLiteral("Call"),
                                      QStringLiteral("hi"))),
              QStringLiteral("You are not signed in."));
    EXPECT_EQ(run(state->setHandle(QStringLiteral("me"))),
              QStringLiteral("You are not signed in."));
    startReady();

    handlers[QStringLiteral("GET v2/people")] = [](const FakeRequest &) {
        return Answer::json({ { "people", { { { "id", "P1" }, { "name", "Abe" } } } } });
    };
    // Spaces and the leading @ are dropped before counting: "ab" has two characters and is not
    // searched for, while "abc" below has three and is sent as q=abc.
    EXPECT_TRUE(run(state->findPeople(QStringLiteral(" @ab "))).isEmpty());
    EXPECT_TRUE(network.to(QStringLiteral("v2/people")).empty());
    EXPECT_EQ(run(state->findPeople(QStringLiteral(" @abc "))).size(), 1);
    EXPECT_EQ(network.to(QStringLiteral("v2/people")).back().query, QStringLiteral("q=abc"));

    // Refuses one handle and echoes the others, so a test can see both what was sent and what the
    // state takes over.
    handlers[QStringLiteral("PUT v2/handle")] = [](const FakeRequest &request) {
        if ((*request.body)["handle"] == "taken")
            return Answer::failure(409, QStringLiteral("That Dovel ID is taken."));
        return Answer::json({ { "handle", (*request.body)["handle"] } });
    };
    EXPECT_EQ(run(state->setHandle(QStringLiteral(" mia_1 "))), std::nullopt);
    EXPECT_EQ(state->handle(), QStringLiteral("mia_1"));
    EXPECT_EQ(run(state->setHandle(QStringLiteral("taken"))),
              QStringLiteral("That Dovel ID is taken."));
    // A refused handle leaves the earlier one in place.
    EXPECT_EQ(state->handle(), QStringLiteral("mia_1"));

    // A reminder that fails sends no wave; one that goes through is followed by one.
    const api::Profile bea = friendNamed(QStringLiteral("B1"));
    handlers[QStringLiteral("POST v2/reminders")]
        = [](const FakeRequest &) { return Answer::failure(403, QStringLiteral("Not friends.")); };
    EXPECT_EQ(
        run(state->remindFriend(bea, QDateTime(), QStringLiteral("Call"), QStringLiteral("hi"))),
        QStringLiteral("Not friends."));
    EXPECT_TRUE(network.to(QStringLiteral("v2/moments")).empty());
    handlers[QStringLiteral("POST v2/reminders")]
        = [](const FakeRequest &) { return Answer::json(Json::object()); };
    // The last text travels in the wave that follows the reminder, not as the gesture's own
    // sentence.
    EXPECT_EQ(run(state->remindFriend(
                  bea, clock.now().addDays(1), QStringLiteral("Call"), QStringLiteral("Ring me"))),
              std::nullopt);
    const Json reminder = *network.to(QStringLiteral("v2/reminders")).back().body;
    // Reminder ids use small letters, whereas moments and circles use capitals.
    EXPECT_TRUE(kLowerUuid.match(text(reminder["id"])).hasMatch()) << reminder;
    const Json wave = *network.to(QStringLiteral("v2/moments")).back().body;
    EXPECT_EQ(wave["gesture"], "wave");
    EXPECT_EQ(wave["text"], "Ring me");

    // Failures of the quiet reads answer empty, set nothing.
    handlers[QStringLiteral("GET v2/devices")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Down")); };
    handlers[QStringLiteral("GET v2/reminders")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Down")); };
    // A failed read of the devices gives no value at all; the reminders give an empty list.
    EXPECT_FALSE(run(state->devices()));
    EXPECT_TRUE(run(state->friendReminders()).isEmpty());
    // reminderDone has no result, so the empty error line is what the test has to go by.
    run(state->reminderDone(QStringLiteral("r1")));
    EXPECT_TRUE(state->error().isEmpty());
    // Removing a device is something the user asked for, so unlike the reads above its failure is
    // shown.
    EXPECT_EQ(run(state->removeDevice(QStringLiteral("D1"))), OperationOutcome::failed);
    EXPECT_FALSE(state->error().isEmpty());

    handlers[QStringLiteral("DELETE v2/devices/D1")]
        = [](const FakeRequest &) { return Answer::json(Json::object()); };
    EXPECT_EQ(run(state->removeDevice(QStringLiteral("D1"))), OperationOutcome::done);
    run(state->signOut());
    // Being signed out has an outcome of its own, so a caller can tell it from a removal that
    // failed.
    EXPECT_EQ(run(state->removeDevice(QStringLiteral("D1"))), OperationOutcome::notSignedIn)
        << "nothing removed while signed out";
}

TEST_F(Operations, SignInSendsTheTrimmedAddressAndThePasswordAsTyped)
{
    // Without a stored session, start leaves the user signed out, which the sign-in tests need.
    store->stored.reset();
    run(state->start());
    const api::AccountSession session
        = testing::sessionFor(kMe, QStringLiteral("me@example.com"), clock);
    // Accepts only the password with both outer spaces. Trimming it would turn the second attempt
    // into the same refusal as the first. The session is captured by reference and must live until
    // the last sign-in is answered.
    handlers[QStringLiteral("POST token")] = [&session](const FakeRequest &request) {
        if ((*request.body)["password"] != " pass word ")
            return Answer::json({ { "msg", "Invalid login credentials" } }, 400);
        return Answer::json(testing::sessionReply(session));
    };

    EXPECT_FALSE(run(state->signIn(QStringLiteral("me@example.com"), QStringLiteral("pass word"))));
    EXPECT_EQ(state->error(), QStringLiteral("Invalid login credentials"));
    EXPECT_FALSE(state->busy());

    // The address loses its spaces and line break, the password keeps its own.
    EXPECT_TRUE(
        run(state->signIn(QStringLiteral("  me@example.com \n"), QStringLiteral(" pass word "))));
    EXPECT_EQ((*network.to(QStringLiteral("token")).back().body)["email"], "me@example.com");
    // signIn returns after the first snapshot has arrived, so the phase is already ready.
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_TRUE(state->error().isEmpty());
    EXPECT_FALSE(state->busy());
}

TEST_F(Operations, SubmittingWhileBusyDoesNothingAndSaysNothing)
{
    store->stored.reset();
    run(state->start());
    holdNext(QStringLiteral("POST token"));
    auto first
        = testing::start(state->signIn(QStringLiteral("me@example.com"), QStringLiteral("pw")));
    drain();
    ASSERT_TRUE(state->busy());
    state->showError(QStringLiteral("Shown"));
    int notified = 0;
    QObject::connect(state.get(), &AppState::changed, [&notified] { ++notified; });
    // Asking Google goes through a hook and not the fake network, so it needs a count of its own
    // beside the requests.
    int googleAsked = 0;
    state->googleSignIn = [&googleAsked]() -> QCoro::Task<std::optional<api::AccountSession>> {
        ++googleAsked;
        co_return std::nullopt;
    };
    const size_t requests = network.requests.size();

    const QString e = QStringLiteral("me@example.com");
    EXPECT_FALSE(run(state->signIn(e, QStringLiteral("pw"))));
    // signUp reports busy as a separate outcome, so a form can tell an ignored click from a failed
    // sign-up. The others just give false.
    EXPECT_EQ(run(state->signUp(e, QStringLiteral("password"))), SignUpOutcome::busy);
    EXPECT_FALSE(run(state->verify(e, QStringLiteral("123456"))));
    EXPECT_FALSE(run(state->verifyLoginCode(e, QStringLiteral("123456"))));
    EXPECT_FALSE(run(state->sendLoginCode(e)));
    EXPECT_FALSE(run(state->signInWithGoogle()));

    EXPECT_EQ(network.requests.size(), requests);
    EXPECT_EQ(googleAsked, 0);
    EXPECT_EQ(state->error(), QStringLiteral("Shown"));
    EXPECT_EQ(notified, 0);
    // Ends the held sign-in, with a refusal, to show that busy is released on failure too.
    network.releaseOldest(Answer::json({ { "msg", "Nope" } }, 400));
    drain();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(state->busy());
}

TEST_F(Operations, AccountStepsThatEndWithoutASession)
{
    store->stored.reset();
    run(state->start());

    // A sign-up that waits for its e-mailed code.
    handlers[QStringLiteral("POST signup")] = [](const FakeRequest &) {
        // The reply names a user but carries no session, which is how the state knows that a code
        // must be entered first.
        return Answer::json({ { "id", "U1" }, { "email", "new@example.com" } });
    };
    EXPECT_EQ(run(state->signUp(QStringLiteral(" new@example.com "), QStringLiteral("password"))),
              SignUpOutcome::codeSent);
    EXPECT_TRUE(state->error().isEmpty());
    handlers[QStringLiteral("POST signup")] = [](const FakeRequest &) {
        return Answer::json({ { "msg", "Taken" } }, 422);
    };
    EXPECT_EQ(run(state->signUp(QStringLiteral("new@example.com"), QStringLiteral("password"))),
              SignUpOutcome::failed);
    EXPECT_FALSE(state->error().isEmpty());
    state->clearError();
    EXPECT_FALSE(state->busy());
    EXPECT_EQ((*network.requests.back().body)["email"], "new@example.com");

    // Google: unavailable without the hook or on a tablet; a browser left unfinished says nothing.
    EXPECT_FALSE(state->googleAvailable());
    EXPECT_FALSE(run(state->signInWithGoogle()));
    state->googleSignIn
        = []() -> QCoro::Task<std::optional<api::AccountSession>> { co_return std::nullopt; };
    EXPECT_TRUE(state->googleAvailable());
    // The hook is still set; being a tablet is enough to make Google unavailable.
    state->setTablet(true);
    EXPECT_FALSE(state->googleAvailable());
    // An old error is shown first: the attempt clears it, and a sign-in that ends without a
    // session puts nothing in its place.
    state->showError(QStringLiteral("Old"));
    EXPECT_FALSE(run(state->signInWithGoogle()));
    EXPECT_TRUE(state->error().isEmpty());
    EXPECT_FALSE(state->busy());

    // The code is right but the relay fails: no "signed in" notice for a user who is not.
    const api::AccountSession session
        = testing::sessionFor(kMe, QStringLiteral("me@example.com"), clock);
    // A login code is checked with the type "email", and the spaces typed around it are gone by
    // the time it is sent.
    handlers[QStringLiteral("POST verify")] = [&session](const FakeRequest &request) {
        EXPECT_EQ((*request.body)["type"], "email");
        EXPECT_EQ((*request.body)["token"], "123456");
        return Answer::json(testing::sessionReply(session));
    };
    handlers[QStringLiteral("GET v2/sync")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Relay down")); };
    // True means that the code was accepted, not that the user is in: here the sync fails and the
    // phase is signedOut. Callers have to look at the phase.
    EXPECT_TRUE(
        run(state->verifyLoginCode(QStringLiteral("me@example.com"), QStringLiteral(" 123456 "))));
    EXPECT_EQ(state->phase(), Phase::signedOut);
    EXPECT_EQ(state->error(), QStringLiteral("Relay down"));
    EXPECT_TRUE(state->notice().isEmpty());

    // Without the failing handler the fake relay answers the sync as before, and the same code now
    // leads to ready.
    handlers.erase(QStringLiteral("GET v2/sync"));
    EXPECT_TRUE(
        run(state->verifyLoginCode(QStringLiteral("me@example.com"), QStringLiteral("123456"))));
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_EQ(state->notice(),
              QStringLiteral("You are signed in. Choose a new password in Settings → Account."));
}

TEST_F(Operations, PasswordNameAndDeletion)
{
    // Before there is a snapshot nobody is asked for a name.
    EXPECT_FALSE(state->needsName());
    startReady();
    handlers[QStringLiteral("PUT user")]
        = [](const FakeRequest &) { return Answer::json(Json::object()); };

    // Seven characters are refused without asking the auth service; eight, the shortest allowed,
    // go through.
    EXPECT_FALSE(run(state->changePassword(QStringLiteral("1234567"))));
    EXPECT_EQ(state->error(), QStringLiteral("Please use a password of at least 8 characters."));
    EXPECT_TRUE(network.to(QStringLiteral("user")).empty());
    EXPECT_TRUE(run(state->changePassword(QStringLiteral("12345678"))));
    EXPECT_EQ(state->notice(), QStringLiteral("Your password was updated."));
    EXPECT_TRUE(state->error().isEmpty());

    EXPECT_TRUE(state->needsName());
    // needsName follows the nameChosen flag of the latest snapshot: true silences the prompt and
    // false brings it back. skipNamePrompt below silences it while the flag is still false.
    world["profile"]["nameChosen"] = true;
    clock.fireNext(); // the next sync brings it
    drain();
    EXPECT_FALSE(state->needsName());
    world["profile"]["nameChosen"] = false;
    clock.fireNext();
    drain();
    EXPECT_TRUE(state->needsName());
    state->skipNamePrompt();
    EXPECT_FALSE(state->needsName());

    // Who hears of the deletion, and while which phase.
    QStringList deletions;
    QObject::connect(
        state.get(), &AppState::onAccountDeleted, &listener, [&](const QString &userId) {
            // The phase is read inside the slot, so the entry records what it was when the signal
            // came. It must still be ready: listeners hear of the deletion before the user is
            // signed out.
            deletions << userId
                    + (state->phase() == Phase::ready ? QStringLiteral("@ready")
                                                      : QStringLiteral("@not ready"));
        });
    handlers[QStringLiteral("DELETE v2/account")]
        = [](const FakeRequest &) { return Answer::failure(500, QStringLiteral("Try later")); };
    // A failed deletion leaves the user signed in and tells no listener.
    EXPECT_FALSE(run(state->deleteAccount()));
    EXPECT_EQ(state->phase(), Phase::ready);
    EXPECT_EQ(state->error(), QStringLiteral("Try later"));
    EXPECT_TRUE(deletions.isEmpty());
    handlers[QStringLiteral("DELETE v2/account")]
        = [](const FakeRequest &) { return Answer::json(Json::object()); };
    EXPECT_TRUE(run(state->deleteAccount()));
    EXPECT_EQ(state->phase(), Phase::signedOut);
    // The skip made earlier goes with the account, so it does not silence the prompt for the next
    // one.
    EXPECT_FALSE(state->nameSkipped());
    EXPECT_EQ(deletions, QStringList { kMe + QStringLiteral("@ready") });
    // Nobody is signed in any more, so a second call gives false and sends no second signal.
    EXPECT_FALSE(run(state->deleteAccount()));
    EXPECT_EQ(deletions.size(), 1);
}

TEST_F(Operations, AnOperationsLateReplyReachesNoLaterSignIn)
{
    startReady();
    holdNext(QStringLiteral("POST v2/friends"));
    auto adding = testing::start(state->addFriend(QStringLiteral("@mia")));
    drain();
    ASSERT_TRUE(state->busy());

    run(state->signOut());
    // Signing out releases busy itself, though the friend request was still waiting. Otherwise the
    // sign-in below would be refused.
    EXPECT_FALSE(state->busy());
    const api::AccountSession you
        = testing::sessionFor(QStringLiteral("YOU"), QStringLiteral("you@example.com"), clock);
    handlers[QStringLiteral("POST token")]
        = [&you](const FakeRequest &) { return Answer::json(testing::sessionReply(you)); };
    // Replaced whole, so that the relay serves nothing of the earlier user.
    world = { { "profile", person(QStringLiteral("YOU"), QStringLiteral("You")) } };
    // The sign-in is held as well, so it is busy at the moment when the earlier operation winds
    // up.
    holdNext(QStringLiteral("POST token"));
    auto signingIn
        = testing::start(state->signIn(QStringLiteral("you@example.com"), QStringLiteral("pw")));
    drain();
    ASSERT_TRUE(state->busy());

    // The earlier user's friend request was stopped with the sign-out: no answer of it comes.
    EXPECT_TRUE(network.to(QStringLiteral("v2/friends")).back().aborted);
    // Gives the stopped operation a chance to run to its end, which is when it could wrongly
    // release busy or set a notice.
    drain();
    EXPECT_TRUE(adding->done);
    EXPECT_TRUE(state->busy()) << "the sign-in under way still owns busy";
    EXPECT_TRUE(state->notice().isEmpty());
    // The sign-out dropped the old snapshot, and the new user's has not come yet.
    EXPECT_FALSE(state->snapshot());

    // The friend request was aborted, so the oldest one still held is the sign-in's token request.
    network.releaseOldest(Answer::json(testing::sessionReply(you)));
    drain();
    ASSERT_TRUE(signingIn->done);
    EXPECT_EQ(state->snapshot()->profile.id(), QStringLiteral("YOU"));
    EXPECT_FALSE(state->busy());
}

} // namespace
} // namespace df

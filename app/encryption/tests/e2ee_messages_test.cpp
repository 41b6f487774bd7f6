#include "e2ee_world.h"

#include <df_crypto/envelope.h>

using namespace std::chrono_literals;
using df::E2eeStatus;
using df::Json;
using df::api::MomentTone;
using df::testing::await;
using df::testing::Device;
using df::testing::newId;
using df::testing::StandinUser;

namespace {

// Stands in for the text of a moment whose envelope fails to open, whether the body was changed or
// the sender's key is unknown.
const std::string kCouldNotOpen = "🔒 This message could not be opened on this device.";

// Ana and Ben have keys, Cat runs no engine.
class E2eeMessages : public df::testing::E2eeWorld
{
protected:
    void SetUp() override
    {
        ana = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
        ben = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        cat = standin.registeredUser(QStringLiteral("cat@example.com"), QStringLiteral("Cat"));
        standin.makeFriends(ana, ben);
        standin.makeFriends(ana, cat);
        // Ana's device is ready before Ben has keys, so her engine starts without his and has to
        // look them up when it first seals for him.
        anaDevice = readyDevice(ana);
        benDevice = readyDevice(ben);
    }

    // Counts the lookups of both engines since the test began, so callers compare it with a saved
    // number and not with an absolute one.
    int keyFetches() { return requestsTo(QStringLiteral("GET"), QStringLiteral("v2/keys")); }

    // What the relay itself holds for `user`, unopened.
    Json rawSync(const StandinUser &user) { return relay("GET", QStringLiteral("v2/sync"), user); }

    StandinUser ana, ben, cat;
    // Members of this class are destroyed before those of the base fixture, so the devices go
    // while the relay and clock they use still exist.
    std::unique_ptr<Device> anaDevice, benDevice;
};

} // namespace

TEST_F(E2eeMessages, DirectMomentsTravelSealedToReadersWithKeys)
{
    const QString toBen = newId();
    await(anaDevice->client->send(QStringLiteral("hug"),
                                  toBen,
                                  ben.id,
                                  QStringLiteral("hello Ben"),
                                  MomentTone::partner,
                                  QStringLiteral("confetti")));
    // Exactly one request shows that the client chose the sealed path by itself; the caller of
    // send() never asks for sealing.
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/sealed-moments")), 1);

    // The relay holds an envelope and nothing readable.
    const Json stored = momentIn(rawSync(ben), toBen);
    EXPECT_TRUE(stored.at("envelope").is_object());
    EXPECT_FALSE(stored.contains("gesture"));
    EXPECT_FALSE(stored.contains("text"));

    // Ben reads it, and so does Ana herself.
    for (Device *reader : { benDevice.get(), anaDevice.get() }) {
        SCOPED_TRACE(reader->user.email.toStdString());
        const Json read = momentIn(synced(*reader), toBen);
        EXPECT_EQ(read.at("gesture"), "hug");
        EXPECT_EQ(read.at("text"), "hello Ben");
        EXPECT_EQ(read.at("tone"), "partner");
        EXPECT_EQ(read.at("surprise"), "confetti");
        // No duration was passed to send(): a surprise that names none comes out with 4.
        EXPECT_EQ(read.at("duration"), 4);
        EXPECT_EQ(read.at("sealed"), true);
        // A moment that opened has no "locked" field at all, so readers can test for its presence.
        EXPECT_FALSE(read.contains("locked"));
    }

    // Cat has no keys: her moments go plain.
    const QString toCat = newId();
    await(anaDevice->client->send(
        QStringLiteral("wave"), toCat, cat.id, QStringLiteral("hello Cat"), MomentTone::friendly));
    // Read from the relay and not through a device, because Cat has none.
    const Json plain = momentIn(rawSync(cat), toCat);
    EXPECT_EQ(plain.at("text"), "hello Cat");
    EXPECT_FALSE(plain.contains("envelope"));

    // One changed byte in a stored envelope locks the moment for Ben.
    const QString changed = newId();
    // Sealed by the engine and posted by hand, so the body can be altered in between. The id and
    // recipient stay the same in both steps, which leaves the altered character as the one
    // difference from a good moment.
    Json envelope = *await(anaDevice->engine->sealDirect(
        { { "gesture", "hug" }, { "text", "secret" }, { "tone", "friendly" } }, changed, ben.id));
    std::string body = envelope.at("body");
    // The new character must differ from the old one. Writing 'A' alone would change nothing if
    // the middle character already were 'A', so in that case it becomes 'B'.
    body[body.size() / 2] = body[body.size() / 2] == 'A' ? 'B' : 'A';
    envelope["body"] = body;
    relay("POST",
          QStringLiteral("v2/sealed-moments"),
          ana,
          { { "id", changed.toStdString() },
            { "recipient", ben.id.toStdString() },
            { "envelope", envelope } });
    const Json locked = momentIn(synced(*benDevice), changed);
    // The sealed gesture was "hug"; a locked moment shows "wave" instead, so nothing from the
    // payload is passed on. The moment itself still arrives and is not dropped from the reply.
    EXPECT_EQ(locked.at("gesture"), "wave");
    EXPECT_EQ(locked.at("text"), kCouldNotOpen);
    EXPECT_EQ(locked.at("locked"), true);
}

TEST_F(E2eeMessages, CircleMomentsAndRemindersAreSealedForTheirReaders)
{
    // A circle the engine has not seen in a reply yet goes plain.
    const QString unseen = newId();
    EXPECT_EQ(await(anaDevice->engine->sealCircle(unseen, { { "gesture", "hug" } }, newId())),
              std::nullopt);

    const QString withBen = newId();
    const QString withCat = newId();
    // Both circles are saved before anything is sent to them. No sync comes in between, so the
    // replies to these saves are what lets the engine know the members when sendCircle() runs.
    await(anaDevice->client->saveCircle({ { "id", withBen.toStdString() },
                                          { "name", "Two" },
                                          { "members", { ben.id.toStdString() } } }));
    // Differs from the first circle by Cat alone: one member without keys is enough to make the
    // whole circle's moments go plain.
    await(anaDevice->client->saveCircle(
        { { "id", withCat.toStdString() },
          { "name", "Three" },
          { "members", { ben.id.toStdString(), cat.id.toStdString() } } }));

    const QString sealed = newId();
    const QString plain = newId();
    await(anaDevice->client->sendCircle(
        withBen, QStringLiteral("hug"), sealed, QStringLiteral("hi two")));
    await(anaDevice->client->sendCircle(
        withCat, QStringLiteral("hug"), plain, QStringLiteral("hi three")));
    // Two sends, one request on each path: "hi two" is sealed for Ben's circle, "hi three" goes
    // plain to the circle with Cat.
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/sealed-circle-moments")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/circle-moments")), 1);

    const Json benSees = synced(*benDevice);
    const Json opened = momentIn(benSees, sealed);
    EXPECT_EQ(opened.at("gesture"), "hug");
    EXPECT_EQ(opened.at("text"), "hi two");
    // Circle moments keep gesture and text; these three fields are left out and not set to null.
    EXPECT_FALSE(opened.contains("tone"));
    EXPECT_FALSE(opened.contains("surprise"));
    EXPECT_FALSE(opened.contains("duration"));
    EXPECT_EQ(momentIn(benSees, plain).at("text"), "hi three");

    // A reminder for Ben is sealed, one for Cat is not; Ben reads his.
    const QString reminder = newId().toLower();
    // Taken from the system clock, not the test's clock. A full day ahead keeps the reminder in
    // the future however slowly the test runs.
    const QDateTime due = QDateTime::currentDateTimeUtc().addDays(1);
    await(anaDevice->client->remindFriend(due, ben.id, reminder, QStringLiteral("call mum")));
    await(anaDevice->client->remindFriend(due, cat.id, newId().toLower(), QStringLiteral("water")));
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/sealed-reminders")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/reminders")), 1);
    const QList<df::api::FriendReminder> reminders = await(benDevice->client->reminders());
    // Fatal on a mismatch, because front() on an empty list is undefined. The reminder for Cat
    // must not show up here.
    ASSERT_EQ(reminders.size(), 1);
    EXPECT_EQ(reminders.front().text, QStringLiteral("call mum"));
}

TEST_F(E2eeMessages, OpenedPayloadsAreReadByTheirRules)
{
    // Ana's engine learns the circle from a reply, as it would from a sync.
    const QString circle = newId();
    // Only Ana's engine is told about the circle. Ben's opens the circle moment below without
    // having seen it, so opening does not depend on a known member list, while sealing does.
    await(anaDevice->engine->openReply(std::make_shared<Json>(
        Json { { "circles",
                 { { { "id", circle.toStdString() },
                     { "members", { ana.id.toStdString(), ben.id.toStdString() } } } } } })));

    struct Case
    {
        const char *what;
        // Picks the whole route: true means sealDirect(), a "recipient" and the "moments" list;
        // false means sealCircle(), a "circle" and the "groupMoments" list.
        bool direct;
        Json payload;
        Json expected; // the fields after opening; null for "absent"
    };
    // The payloads go straight to the engine, so the client cannot fill gaps before sealing. A
    // missing or empty gesture becomes "wave", a missing text becomes empty, and a missing or
    // unknown tone becomes "friendly". The duration of 4 comes with a surprise that has none:
    // "stars" alone gives 4, "stars" with 9 keeps 9, and no surprise gives null.
    const Case cases[] = {
        { "no gesture",
          true,
          { { "text", "hi" } },
          { { "gesture", "wave" },
            { "text", "hi" },
            { "tone", "friendly" },
            { "surprise", nullptr } } },
        { "an empty gesture and no text",
          true,
          { { "gesture", "" } },
          { { "gesture", "wave" }, { "text", "" }, { "tone", "friendly" } } },
        { "a spark without duration",
          true,
          { { "gesture", "hug" }, { "text", "" }, { "tone", "partner" }, { "surprise", "stars" } },
          { { "gesture", "hug" },
            { "tone", "partner" },
            { "surprise", "stars" },
            { "duration", 4 } } },
        { "a spark with its own duration",
          true,
          { { "gesture", "hug" }, { "surprise", "stars" }, { "duration", 9 } },
          { { "surprise", "stars" }, { "duration", 9 } } },
        { "an unknown tone",
          true,
          { { "gesture", "hug" }, { "tone", "shouty" } },
          { { "tone", "friendly" }, { "duration", nullptr } } },
        { "a circle moment",
          false,
          { { "gesture", "hug" }, { "text", "all" }, { "tone", "partner" }, { "surprise", "x" } },
          { { "gesture", "hug" }, { "text", "all" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = newId();
        const std::optional<Json> envelope = c.direct
            ? await(anaDevice->engine->sealDirect(c.payload, id, ben.id))
            : await(anaDevice->engine->sealCircle(circle, c.payload, id));
        ASSERT_TRUE(envelope);
        // Built by hand in the shape of a relay reply, with the same id that was given to the
        // sealing call.
        Json moment = { { "id", id.toStdString() },
                        { "sender", ana.id.toStdString() },
                        { "envelope", *envelope } };
        if (c.direct)
            moment["recipient"] = ben.id.toStdString();
        else
            moment["circle"] = circle.toStdString();
        auto reply = std::make_shared<Json>(
            Json { { c.direct ? "moments" : "groupMoments", Json::array({ moment }) } });
        // openReply() works on the JSON it is handed, so the test keeps the shared pointer and
        // reads the opened moment from it afterwards.
        await(benDevice->engine->openReply(reply));
        const Json &opened = reply->at(c.direct ? "moments" : "groupMoments").at(0);
        EXPECT_EQ(opened.at("sealed"), true);
        for (const auto &[field, value] : c.expected.items()) {
            SCOPED_TRACE(field);
            // A null in the expected fields therefore means that the field is present and holds
            // null; a missing field stops the test.
            ASSERT_TRUE(opened.contains(field));
            EXPECT_EQ(opened.at(field), value);
        }
        // Here absence is the rule, unlike for direct moments, where an unset surprise or duration
        // is present as null. The payload did carry a tone and a surprise, so this shows they are
        // dropped.
        if (!c.direct) {
            for (const char *field : { "tone", "surprise", "duration" })
                EXPECT_FALSE(opened.contains(field)) << field;
        }
    }
}

TEST_F(E2eeMessages, DirectoryLookupsForMissingKeysAreThrottled)
{
    // A reader without keys: the first look is forced, the next within 30 s is not.
    const Json payload = { { "gesture", "hug" } };
    // Holds the expected count. Comparing with ++fetches demands exactly one new lookup, comparing
    // with plain fetches demands none.
    int fetches = keyFetches();
    EXPECT_EQ(await(anaDevice->engine->sealDirect(payload, newId(), cat.id)), std::nullopt);
    EXPECT_EQ(keyFetches(), ++fetches);
    clock.advance(29s);
    EXPECT_EQ(await(anaDevice->engine->sealDirect(payload, newId(), cat.id)), std::nullopt);
    EXPECT_EQ(keyFetches(), fetches);
    // Every miss counts, so the 30 s run from the last one.
    clock.advance(30s);
    // This try comes 59 s after the first and exactly 30 s after the second, so a full 30 s of
    // waiting is enough for a new look.
    EXPECT_EQ(await(anaDevice->engine->sealDirect(payload, newId(), cat.id)), std::nullopt);
    EXPECT_EQ(keyFetches(), ++fetches);

    // A sender key the directory lacks: a look at most every 10 s.
    const auto openSignedBy = [&](const char *kid) {
        const QString id = newId();
        Json envelope = *await(anaDevice->engine->sealDirect(payload, id, ben.id));
        envelope["from"] = kid;
        auto reply = std::make_shared<Json>(Json { { "moments",
                                                     { { { "id", id.toStdString() },
                                                         { "sender", ana.id.toStdString() },
                                                         { "recipient", ben.id.toStdString() },
                                                         { "envelope", envelope } } } } });
        await(benDevice->engine->openReply(reply));
        return reply->at("moments").at(0);
    };
    // Gets past the 10 s window of any earlier lookup, so that the next one is free to go out.
    clock.advance(11s);
    fetches = keyFetches();
    EXPECT_EQ(openSignedBy("AAAAAAAAAAAAAAAA").at("text"), kCouldNotOpen);
    // The count covers both engines, so one fetch is all that Ana's sealing and Ben's opening may
    // cause together.
    EXPECT_EQ(keyFetches(), ++fetches);
    // A different key id from the one before: the lookup is held back by the time since the last
    // one, not by a remembered answer for this id.
    EXPECT_EQ(openSignedBy("BBBBBBBBBBBBBBBB").at("text"), kCouldNotOpen);
    EXPECT_EQ(keyFetches(), fetches);
    clock.advance(10s + 1ms);
    EXPECT_EQ(openSignedBy("CCCCCCCCCCCCCCCC").at("text"), kCouldNotOpen);
    EXPECT_EQ(keyFetches(), ++fetches);
}

TEST_F(E2eeMessages, AFriendsNewKeysAreNoticedOnce)
{
    QStringList anaHeard;
    QStringList benHeard;
    anaDevice->engine->setOnKeyChange([&anaHeard](const QString &id) { anaHeard.append(id); });
    benDevice->engine->setOnKeyChange([&benHeard](const QString &id) { benHeard.append(id); });
    // Copied before startFresh(), since the engine reports the new id afterwards.
    const QString oldKid = *benDevice->engine->kid();
    // Ana first meets Ben's keys when she writes to him.
    ASSERT_TRUE(await(anaDevice->engine->sealDirect({ { "gesture", "hug" } }, newId(), ben.id)));

    await(benDevice->engine->startFresh());
    // Ben has not confirmed his new recovery key yet, but his sends below are already sealed with
    // the new keys.
    ASSERT_EQ(benDevice->engine->status(), E2eeStatus::showRecoveryKey);
    ASSERT_NE(benDevice->engine->kid(), oldKid);

    // Ana meets the new keys when a moment signed with them arrives.
    clock.advance(11s);
    // The first moment brings the changed keys to Ana, the second uses the same ones and must not
    // be reported again.
    for (const char *text : { "new keys", "same keys" }) {
        SCOPED_TRACE(text);
        const QString id = newId();
        await(benDevice->client->send(
            QStringLiteral("hug"), id, ana.id, QString::fromUtf8(text), MomentTone::friendly));
        EXPECT_EQ(momentIn(synced(*anaDevice), id).at("text"), text);
        // Longer than both the 10 s and the 30 s limit, so the next round is free to look up keys
        // and silence is not due to throttling.
        clock.advance(61s);
    }
    // A later look at the directory finds nothing new.
    await(anaDevice->engine->sealDirect({ { "gesture", "hug" } }, newId(), cat.id));

    // One entry in total: neither the first meeting with Ben's keys nor the later lookups count as
    // a change. The id arrives in upper case.
    EXPECT_EQ(anaHeard, QStringList { ben.id.toUpper() });
    // Ben replaced his own keys while Ana's stayed the same, so there is nothing for him to hear.
    EXPECT_TRUE(benHeard.isEmpty());
    EXPECT_TRUE(anaDevice->engine->isEncryptedWith(ben.id));
    // Both sides must arrive at the same code after the change, each from its own engine.
    EXPECT_EQ(anaDevice->engine->safetyCodeWith(ben.id), benDevice->engine->safetyCodeWith(ana.id));
    EXPECT_FALSE(anaDevice->engine->isEncryptedWith(cat.id));
    EXPECT_EQ(anaDevice->engine->safetyCodeWith(cat.id), std::nullopt);
}

TEST_F(E2eeMessages, OwnPlainHistoryIsSealedInBatches)
{
    // Dan sent plain moments before he had keys: two to Cat (who has none) first, then 42 to Ben.
    const StandinUser dan
        = standin.registeredUser(QStringLiteral("dan@example.com"), QStringLiteral("Dan"));
    standin.makeFriends(dan, ben);
    standin.makeFriends(dan, cat);
    QStringList toBen;
    for (int i = 0; i < 44; ++i) {
        const QString id = newId();
        const StandinUser &to = i < 2 ? cat : ben;
        // Posted directly to the relay, because Dan has no device yet and these moments must be
        // older than his keys.
        relay("POST",
              QStringLiteral("v2/moments"),
              dan,
              { { "id", id.toStdString() },
                { "recipient", to.id.toStdString() },
                { "gesture", "hug" },
                { "text", "old " + std::to_string(i) },
                { "tone", "friendly" } });
        // Shifts the index by two: toBen[0] is "old 2" and toBen[41] is "old 43". The checks on
        // text below add the 2 back.
        if (i >= 2)
            toBen.append(id);
    }
    auto danDevice = readyDevice(dan);
    df::E2ee &engine = *danDevice->engine;
    const auto sealings = [this] {
        return requestsTo(QStringLiteral("POST"), QStringLiteral("v2/sealed-history"));
    };
    // Moves the clock by 50 ms at each poll, because the run waits on that clock and would
    // otherwise stand still. Three polls cover one pause of 150 ms.
    const auto finishRun = [&] {
        return df::testing::waitUntil(
            [&] {
                clock.advance(50ms);
                return !engine.sealingHistory();
            },
            df::testing::kPatienceMs);
    };

    await(danDevice->client->sync());
    ASSERT_TRUE(engine.sealingHistory());
    // The first sealing needs no clock time, so it arrives before the clock is moved at all.
    ASSERT_TRUE(df::testing::waitUntil([&] { return sealings() == 1; }, df::testing::kPatienceMs));
    // The run waits 150 ms of the engine's clock between two sealings.
    EXPECT_FALSE(df::testing::waitUntil([&] { return sealings() == 2; }, 300));
    // 149 ms is still too early; the 1 ms added below completes the 150 ms and releases the second
    // sealing.
    clock.advance(149ms);
    EXPECT_FALSE(df::testing::waitUntil([&] { return sealings() == 2; }, 100));
    clock.advance(1ms);
    EXPECT_TRUE(df::testing::waitUntil([&] { return sealings() == 2; }, df::testing::kPatienceMs));
    ASSERT_TRUE(finishRun());

    // The first 40 noted, oldest first: Cat's two stay pending, 38 of Ben's are sealed.
    EXPECT_EQ(sealings(), 38);
    const Json held = rawSync(dan);
    for (int i = 0; i < toBen.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 37 is the 40th moment noted, counting Cat's two, and the last of this run. Indexes
        // 38 to 41 are still plain.
        EXPECT_EQ(momentIn(held, toBen[i]).contains("envelope"), i < 38);
    }

    // The next reply with moments starts the next run.
    await(danDevice->client->sync());
    ASSERT_TRUE(finishRun());
    // 38 from the first run and the remaining 4 from the second: nothing is sealed twice.
    EXPECT_EQ(sealings(), 42);
    // Ben's directory is looked at again for Dan's keys once 10 s have passed.
    clock.advance(10s);
    const Json benSees = synced(*benDevice);
    for (int i = 0; i < toBen.size(); ++i) {
        SCOPED_TRACE(i);
        const Json moment = momentIn(benSees, toBen[i]);
        EXPECT_EQ(moment.at("sealed"), true);
        EXPECT_EQ(moment.at("text"), "old " + std::to_string(i + 2));
    }
    // Named: a range over a member of a temporary would outlive the reply.
    const Json catSees = rawSync(cat);
    // Cat has no keys to seal for, so her two moments are still plain after both runs.
    for (const Json &moment : catSees.at("moments"))
        EXPECT_FALSE(moment.contains("envelope"));
}

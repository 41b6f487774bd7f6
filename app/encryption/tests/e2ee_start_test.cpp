#include "e2ee_world.h"

#include <df_crypto/backup.h>

using namespace std::chrono_literals;
using df::E2eeStatus;
using df::Json;
using df::SecureKeyStore;
using df::crypto::AccountKeys;
using df::testing::await;
using df::testing::failureOf;

namespace {

// The refusal of a send while the engine is off.
const QString kStillUnlocking
    = QStringLiteral("Your chats are still unlocking. Try again in a moment.");
// The refusal of a send while the engine waits to be linked.
const QString kLinkFirst
    = QStringLiteral("Link this device first, so your messages stay end-to-end encrypted.");

class E2eeStart : public df::testing::E2eeWorld
{
protected:
    // The kid of the account's current keys in the relay's directory, empty when none.
    QString directoryKid(const df::testing::StandinUser &user)
    {
        // Json's at() throws on a missing name, so an empty result means the account is listed
        // with a null current key, not that it is left out.
        const Json keys = relay("GET", QStringLiteral("v2/keys"), user).at("keys");
        const Json &current = keys.at(user.id.toStdString()).at("current");
        return current.is_null() ? QString() : QString::fromStdString(current.at("kid"));
    }

    // Goes straight to the relay, past any engine, and so plays another device of the account that
    // has put its keys in the directory.
    void publish(const df::testing::StandinUser &user, const AccountKeys &keys)
    {
        Json record = { { "kid", keys.publicKeys().id().toStdString() } };
        record.update(keys.publicKeys().toJson());
        relay("PUT", QStringLiteral("v2/keys"), user, record);
    }

    // Both parameters are references used inside the coroutine, so the caller must await the task
    // while they live, as failureOf() does within one expression.
    QCoro::Task<> sendTo(df::api::RelayClient &client, const QString &recipient)
    {
        co_await client.send(QStringLiteral("hug"),
                             df::testing::newId(),
                             recipient,
                             QStringLiteral("hi"),
                             df::api::MomentTone::friendly);
    }
};

} // namespace

TEST_F(E2eeStart, ANewAccountGetsKeysAndARecoveryKeyShownOnce)
{
    const auto ana
        = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    auto first = device(ana);
    int wakes = 0;
    // Set before the start, so that the wake which the start causes is counted.
    first->engine->setOnWake([&wakes] { ++wakes; });
    start(*first);

    df::E2ee &engine = *first->engine;
    // An assertion that ends the test, since the lines below dereference values that an engine
    // which is off may not have; the reason is printed with it.
    ASSERT_EQ(engine.status(), E2eeStatus::showRecoveryKey)
        << engine.offReason().value_or(QString()).toStdString();
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(first->client->sealer(), &engine);
    EXPECT_TRUE(first->client->e2eeExpected());
    ASSERT_TRUE(engine.recoveryKey());
    EXPECT_TRUE(df::testing::kRecoveryKeyForm.match(*engine.recoveryKey()).hasMatch())
        << engine.recoveryKey()->toStdString();

    // Kept under the user's upper-cased id, published, and backed up under the recovery key.
    const QString kid = *engine.kid();
    // The entry names are spelled out here instead of taken from SecureKeyStore: a changed name
    // would leave keys already stored on a device unfound, and this makes it fail the test.
    EXPECT_EQ(AccountKeys::deserialize(first->storage->entries().value(
                                           QStringLiteral("dovelfennet.e2ee.") + ana.id.toUpper()))
                  .publicKeys()
                  .id(),
              kid);
    EXPECT_EQ(first->storage->entries().value(QStringLiteral("dovelfennet.e2ee.recovery.")
                                              + ana.id.toUpper()),
              *engine.recoveryKey());
    EXPECT_EQ(directoryKid(ana), kid);
    const Json backup = relay("GET", QStringLiteral("v2/keys/backup"), ana).at("backup");
    // Opening the backup with the very text shown to the user proves that what he writes down is
    // enough to get these keys back.
    EXPECT_EQ(await(df::crypto::unlockBackup(backup, *engine.recoveryKey())).publicKeys().id(),
              kid);

    // Only this call ends showRecoveryKey. The key itself stays readable afterwards, from the
    // stored entry.
    engine.recoveryKeySaved();
    EXPECT_EQ(engine.status(), E2eeStatus::ready);
    EXPECT_EQ(engine.recoveryKey(),
              first->storage->entries().value(SecureKeyStore::recoveryName(ana.id)));

    // Starting again for the same user on the same client changes nothing.
    const auto logged = standin.requests().size();
    start(*first);
    // Compares the whole log, so even a second directory read would be noticed, not just a second
    // publish.
    EXPECT_EQ(standin.requests().size(), logged);
    EXPECT_EQ(engine.status(), E2eeStatus::ready);

    // The next run of the app finds the stored keys the directory names: no new keys, nothing
    // published.
    auto again = device(ana, first->storage);
    start(*again);
    EXPECT_EQ(again->engine->status(), E2eeStatus::ready);
    EXPECT_EQ(again->engine->kid(), kid);
    EXPECT_EQ(again->engine->recoveryKey(), engine.recoveryKey());
    // The log covers both devices, so the single PUT is the first device's.
    EXPECT_EQ(requestsTo(QStringLiteral("PUT"), QStringLiteral("v2/keys")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("PUT"), QStringLiteral("v2/keys/backup")), 1);
}

TEST_F(E2eeStart, StoredKeysMeetTheDirectory)
{
    const auto ana
        = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    const AccountKeys stored = AccountKeys::generate();

    // Stored keys and nothing in the directory: they are published and used.
    auto own = device(ana);
    // Placed before the start, which would otherwise find neither stored nor published keys and
    // make new ones.
    own->storage->entries().insert(SecureKeyStore::keyName(ana.id), stored.serialize());
    start(*own);
    EXPECT_EQ(own->engine->status(), E2eeStatus::ready);
    EXPECT_EQ(directoryKid(ana), stored.publicKeys().id());
    EXPECT_EQ(own->client->sealer(), own->engine.get());

    // The account moved on to other keys: the stored ones are kept aside, with the recovery key
    // that opens their backup, and the device asks to be linked.
    const QString oldRecovery = QStringLiteral("OLD1-RECOVERY-KEY");
    own->storage->entries().insert(SecureKeyStore::recoveryName(ana.id), oldRecovery);
    const AccountKeys moved = AccountKeys::generate();
    // From here the directory names a key id other than the stored one, which is the mismatch the
    // next start has to notice.
    publish(ana, moved);
    auto behind = device(ana, own->storage);
    start(*behind);
    df::E2ee &engine = *behind->engine;
    EXPECT_EQ(engine.status(), E2eeStatus::needsLink);
    ASSERT_TRUE(engine.linkCode());
    EXPECT_TRUE(df::testing::kLinkCodeForm.match(*engine.linkCode()).hasMatch());
    EXPECT_FALSE(behind->storage->entries().contains(SecureKeyStore::keyName(ana.id)));
    // The aside name is built from the old key id as well as the user's id, so the old keys are
    // looked up under their own id, not the new one's.
    EXPECT_EQ(behind->storage->entries().value(
                  SecureKeyStore::asideName(ana.id, stored.publicKeys().id())),
              stored.serialize());
    EXPECT_EQ(engine.recoveryKey(), std::nullopt) << "no recovery key is shown for the new keys";
    EXPECT_FALSE(behind->storage->entries().contains(SecureKeyStore::recoveryName(ana.id)));
    EXPECT_EQ(behind->storage->entries().value(
                  SecureKeyStore::recoveryAsideName(ana.id, stored.publicKeys().id())),
              oldRecovery);
    // With no sealer the client must refuse to send; going ahead would mean sending the text
    // unencrypted.
    EXPECT_EQ(behind->client->sealer(), nullptr);
    EXPECT_EQ(behind->client->lockedText(),
              QStringLiteral("🔒 Link this device to read this message."));
    EXPECT_EQ(failureOf(sendTo(*behind->client, ana.id)), kLinkFirst);
    // The device that is behind has not published its old keys over the newer ones.
    EXPECT_EQ(directoryKid(ana), moved.publicKeys().id());
}

TEST_F(E2eeStart, AnEngineThatCannotStartRefusesSendsAndKeepsTheReason)
{
    const auto ana
        = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    struct Case
    {
        const char *what;
        // Runs on the finished device just before its start. It gets the device by reference, so a
        // case can replace the engine itself, as the one without secure storage does.
        std::function<void(df::testing::Device &)> arrange;
        QString reason;
    };
    const Case cases[] = {
        { "damaged stored keys",
          [&](df::testing::Device &d) {
              // Well-formed JSON, so this fails on its content and not in the parser, unlike the
              // next case.
              d.storage->entries().insert(SecureKeyStore::keyName(ana.id),
                                          QStringLiteral("{\"v\":2,\"enc\":\"\",\"sig\":\"\"}"));
          },
          QStringLiteral("unknown key format") },
        { "stored keys cut short, which the reason must not quote",
          [&](df::testing::Device &d) {
              // The closing brace is missing, so parsing fails. The reason is compared as a whole,
              // so any piece of the stored text in it would fail the test.
              d.storage->entries().insert(SecureKeyStore::keyName(ana.id),
                                          QStringLiteral("{\"v\":1,\"enc\":\"c2VjcmV0"));
          },
          QStringLiteral("the data is not well-formed JSON") },
        { "no secure storage",
          [this](df::testing::Device &d) { d.engine = std::make_unique<df::E2ee>(nullptr, clock); },
          QStringLiteral("No secure storage is available on this computer.") },
        { "a directory that leaves the account out",
          [&](df::testing::Device &) {
              // A good answer with the account missing differs from one that lists it with a null
              // current key: null means it has no keys and new ones may be made, while a missing
              // entry says nothing about them.
              standin.addFault({ { "path", "/functions/v1/relay/v2/keys" },
                                 { "status", 200 },
                                 { "body", { { "keys", Json::object() } } },
                                 { "times", 1 } });
          },
          QStringLiteral("The key directory did not list this account.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device has empty storage, so no case sees the entries of the one before.
        auto d = device(ana);
        c.arrange(*d);
        start(*d);
        EXPECT_EQ(d->engine->status(), E2eeStatus::off);
        EXPECT_EQ(d->engine->offReason(), c.reason);
        EXPECT_EQ(d->client->sealer(), nullptr);
        EXPECT_EQ(failureOf(sendTo(*d->client, ana.id)), kStillUnlocking);
        // A stop clears the reason as well, so an engine stopped on purpose reports no failure.
        d->engine->stop();
        EXPECT_EQ(d->engine->offReason(), std::nullopt);
    }
    // None of them made keys in place of the account's.
    EXPECT_EQ(requestsTo(QStringLiteral("PUT"), QStringLiteral("v2/keys")), 0);
    EXPECT_EQ(requestsTo(QStringLiteral("PUT"), QStringLiteral("v2/keys/backup")), 0);
}

TEST_F(E2eeStart, FailedStartsAreRetriedOnTheSchedule)
{
    const auto ana
        = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    auto d = device(ana);
    df::E2ee &engine = *d->engine;
    // With times at -1 the fault lasts until clearFaults(), so every attempt up to there fails.
    standin.addFault(
        { { "path", "/functions/v1/relay/v2/keys" }, { "status", 503 }, { "times", -1 } });
    // A start reads the directory once, so these reads count the attempts.
    const auto attempts
        = [this] { return requestsTo(QStringLiteral("GET"), QStringLiteral("v2/keys")); };
    // The relay logs a request before the engine has dealt with the answer. Waiting for the off
    // status too keeps the test from moving the clock before the next retry is set.
    const auto nextAttempt = [&](int expected) {
        return df::testing::waitUntil(
            [&] { return attempts() == expected && engine.status() == E2eeStatus::off; },
            df::testing::kPatienceMs);
    };

    start(*d);
    ASSERT_EQ(attempts(), 1);
    EXPECT_EQ(engine.offReason(),
              QStringLiteral("Connection service returned 503. Please try again."));

    // A stop cancels the retry; a new start begins the schedule anew.
    engine.stop();
    // Ten seconds is past the first delay of five, so a retry left standing would have shown up as
    // a second attempt.
    clock.advance(10s);
    df::testing::settle();
    EXPECT_EQ(attempts(), 1);
    start(*d);
    ASSERT_EQ(attempts(), 2);

    int expected = 2;
    // The second 300s shows that the last delay repeats once the list is used up.
    for (const auto delay : { 5s, 15s, 30s, 60s, 120s, 300s, 300s }) {
        SCOPED_TRACE(delay.count());
        // Stops one millisecond short, then takes the last one: for 5s, nothing is sent at 4.999s
        // and the request goes out at 5s.
        clock.advance(delay - 1ms);
        df::testing::settle();
        EXPECT_EQ(attempts(), expected);
        clock.advance(1ms);
        ASSERT_TRUE(nextAttempt(++expected));
    }
    // The new start failed once and its seven retries failed too, which makes 8. The failure
    // before the stop is not counted, though attempts() stands at 9.
    EXPECT_EQ(engine.retryCount(), 8);

    // The relay is back: the next retry makes the keys, and the count starts over.
    standin.clearFaults();
    clock.advance(300s);
    // The retry runs on its own with no task to await, so the test waits for the sealer to appear.
    ASSERT_TRUE(df::testing::waitUntil([&] { return d->client->sealer() == &engine; },
                                       df::testing::kPatienceMs));
    EXPECT_EQ(engine.status(), E2eeStatus::showRecoveryKey);
    EXPECT_EQ(engine.retryCount(), 0);
    EXPECT_EQ(engine.offReason(), std::nullopt);
}

TEST_F(E2eeStart, ACallStillOutEndsWhenTheEngineStopsOrGoesAndLetsItsClientGo)
{
    struct Case
    {
        const char *name;
        const char *method;
        const char *operation;
        // True also means keys are published before the start, without which no link request would
        // be sent.
        bool keysElsewhere; // the account has keys this device lacks: it asks to be linked
    };
    const Case cases[] = {
        { "the directory read", "GET", "v2/keys", false },
        { "the link request", "POST", "v2/devices/link", true },
    };
    for (const bool goes : { false, true }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (goes ? " as the engine goes" : " at a stop"));
            // Otherwise the held directory read of the first case would also hold the second,
            // which could then never reach its link request.
            standin.clearFaults();
            const auto user = standin.registeredUser(df::testing::newId().toLower()
                                                         + QStringLiteral("@example.com"),
                                                     QStringLiteral("Ana"));
            if (c.keysElsewhere)
                publish(user, AccountKeys::generate(df::RandomSource::system()));
            // Held far longer than the test waits: a call that ends did not get its answer.
            standin.addFault({ { "path", "/functions/v1/relay/" + std::string(c.operation) },
                               { "delayMs", 600000 } });
            auto d = device(user);
            // Watches the client without keeping it alive.
            const std::weak_ptr<df::api::RelayClient> client = d->client;
            // Drops the requests made while setting up, so sent() counts the engine's alone.
            standin.clearRequests();
            const auto sent = [&] {
                return requestsTo(QString::fromLatin1(c.method), QString::fromLatin1(c.operation));
            };
            // Not awaited here, since the start cannot finish while its call is held.
            auto starting = df::testing::start(d->engine->start(d->client, user.id));
            // The call has to be out before the stop, or there would be nothing to interrupt.
            ASSERT_TRUE(
                df::testing::waitUntil([&] { return sent() == 1; }, df::testing::kPatienceMs));
            ASSERT_FALSE(starting->done);

            if (goes)
                d->engine.reset();
            else
                d->engine->stop();
            df::testing::finish(starting);
            // Drops the device's own hold on the client. In the stop runs the engine still exists,
            // so this also shows that a stopped engine keeps no client.
            d->client.reset();
            EXPECT_TRUE(client.expired()) << "a call of the engine still holds the client";
            if (goes)
                continue;
            // Nothing comes of the stopped call: no reason shown, no retry.
            EXPECT_EQ(d->engine->status(), E2eeStatus::off);
            EXPECT_EQ(d->engine->offReason(), std::nullopt);
            // The first retry delay, after which a failed start would have tried again.
            clock.advance(df::E2ee::kRetryDelays[0]);
            df::testing::settle();
            EXPECT_EQ(sent(), 1);
            EXPECT_EQ(d->engine->status(), E2eeStatus::off);
        }
    }
}

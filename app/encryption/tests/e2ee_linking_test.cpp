#include "e2ee_world.h"

#include <df_crypto/backup.h>
#include <df_crypto/link.h>

using namespace std::chrono_literals;
using df::E2eeStatus;
using df::Json;
using df::SecureKeyStore;
using df::crypto::AccountKeys;
using df::testing::await;
using df::testing::Device;
using df::testing::failureOf;
using df::testing::newId;
using df::testing::StandinUser;

namespace {

const QString kLinkToRead = QStringLiteral("🔒 Link this device to read this message.");

// Keeps its values in memory and refuses the next `refusals` writes, counting every write.
class RefusingStorage final : public df::SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_return _entries.contains(key) ? std::optional<QString>(_entries.value(key))
                                         : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        // Counted before the refusal, so a test can wait for a write that fails.
        ++writes;
        if (refusals > 0) {
            --refusals;
            throw df::SecureStorageError("The keychain is locked");
        }
        _entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        _entries.remove(key);
        co_return;
    }

    int refusals = 0;
    int writes = 0;

private:
    QMap<QString, QString> _entries;
};

// Ana's first device and Ben have keys; Ana signs in on a second device.
class E2eeLinking : public df::testing::E2eeWorld
{
protected:
    void SetUp() override
    {
        standin.recordDetails(true);
        ana = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
        ben = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        standin.makeFriends(ana, ben);
        first = readyDevice(ana);
        benDevice = readyDevice(ben);
    }

    // Throws instead of asserting, because GoogleTest's fatal assertions need a function that
    // returns void.
    std::unique_ptr<Device> waitingDevice(const StandinUser &user)
    {
        auto made = device(user);
        start(*made);
        if (made->engine->status() != E2eeStatus::needsLink)
            throw std::runtime_error("the device does not wait for a link");
        return made;
    }

    // The device-link calls with `action` in the stand-in's log.
    int linkCalls(const char *action)
    {
        int count = 0;
        for (const df::testing::StandinRequest &r : standin.requests()) {
            // The comparison adds 0 or 1, and a call without an "action" counts only when the
            // empty string is asked for.
            if (r.path == QStringLiteral("/functions/v1/relay/v2/devices/link") && r.body)
                count += Json::parse(r.body->toStdString()).value("action", "") == action;
        }
        return count;
    }

    // Leaves `payload` for the request of `code`, as a device with keys would.
    void approveWith(const QString &code, const std::function<Json(const QString &)> &payloadFor)
    {
        // The relay is asked by a lookup derived from the code, not by the code itself. The
        // request found holds the waiting device's temporary public key, which `payloadFor` needs
        // to seal its answer. Going to the relay directly lets a test leave payloads that
        // `approveLink` would not produce.
        const std::string lookup = df::crypto::linkLookup(code).toStdString();
        const Json found = relay("POST",
                                 QStringLiteral("v2/devices/link"),
                                 ana,
                                 { { "action", "find" }, { "lookup", lookup } });
        relay("POST",
              QStringLiteral("v2/devices/link"),
              ana,
              { { "action", "approve" },
                { "lookup", lookup },
                { "payload", payloadFor(QString::fromStdString(found.at("tempPub"))) } });
    }

    // Only waits and never moves the clock, so a poll that should cause the change has to be
    // triggered before the call.
    bool becomes(Device &d, E2eeStatus status)
    {
        return df::testing::waitUntil([&] { return d.engine->status() == status; },
                                      df::testing::kPatienceMs);
    }

    StandinUser ana, ben;
    std::unique_ptr<Device> first, benDevice;
};

} // namespace

TEST_F(E2eeLinking, ASecondDeviceIsLinkedWithinOnePollAndReadsEarlierMoments)
{
    const QString earlier = newId();
    // Sent before the second device exists, so that device can read it only with the account keys
    // the first one already had.
    await(benDevice->client->send(QStringLiteral("hug"),
                                  earlier,
                                  ana.id,
                                  QStringLiteral("before the link"),
                                  df::api::MomentTone::friendly));

    auto second = waitingDevice(ana);
    df::E2ee &engine = *second->engine;
    ASSERT_TRUE(engine.linkCode());
    const QString code = *engine.linkCode();
    EXPECT_TRUE(df::testing::kLinkCodeForm.match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(momentIn(synced(*second), earlier).at("text"), kLinkToRead.toStdString());

    // A claim before the approval changes nothing.
    clock.advance(3s);
    // Waits until the early claim is in the log; otherwise the approval below could come before it
    // and the claim count at the end would differ.
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return linkCalls("claim") == 1; }, df::testing::kPatienceMs));
    EXPECT_EQ(engine.status(), E2eeStatus::needsLink);

    // Typed on the first device in lower case and without hyphens.
    await(first->engine->approveLink(code.toLower().remove(QLatin1Char('-'))));
    clock.advance(3s);
    ASSERT_TRUE(becomes(*second, E2eeStatus::ready));
    // The same kid and an identical stored entry show that linking hands over the account's keys
    // instead of making new ones.
    EXPECT_EQ(engine.kid(), first->engine->kid());
    EXPECT_EQ(second->keyEntry(), first->keyEntry());
    EXPECT_EQ(second->client->sealer(), &engine);
    EXPECT_EQ(engine.linkCode(), std::nullopt);
    // A link brings the account keys but not the recovery key, so this device has none to show.
    EXPECT_EQ(engine.recoveryKey(), std::nullopt);
    EXPECT_EQ(momentIn(synced(*second), earlier).at("text"), "before the link");
    EXPECT_EQ(first->engine->status(), E2eeStatus::ready);

    // Polling has ended.
    EXPECT_EQ(clock.activeTimers(), 0);
    // One claim before the approval and one after it.
    EXPECT_EQ(linkCalls("claim"), 2);
}

TEST_F(E2eeLinking, ApprovingChecksTheCodeAndTheDeviceFirst)
{
    const QString malformed = QStringLiteral("The code has 10 letters and numbers.");
    // Nine characters, eleven, and ten with a U: the last has the right length and is refused for
    // its letter.
    for (const char *code : { "ABCD-EFGH-J", "ABCD-EFGH-JKM", "ABCD-EFGH-JU" }) {
        SCOPED_TRACE(code);
        EXPECT_EQ(failureOf(first->engine->approveLink(QString::fromLatin1(code))), malformed);
    }
    auto unset = device(ana);
    // This code is well formed, so the refusal comes from the device, which was never started and
    // has no keys.
    EXPECT_EQ(failureOf(unset->engine->approveLink(QStringLiteral("ABCD-EFGH-JK"))),
              QStringLiteral("This device is not set up for encrypted chats yet."));
    // Both refusals come before the relay is contacted.
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("v2/devices/link")), 0);
}

TEST_F(E2eeLinking, AClaimThatCannotBeUsedSaysWhyOrStartsOver)
{
    const AccountKeys accountKeys = *first->engine->keys();
    struct Case
    {
        const char *what;
        std::function<void(const QString &code)> arrange;
        std::optional<QString> error; // none: a new code instead
    };
    // The first payload cannot be opened with the waiting device's code. The second opens, but
    // holds freshly generated keys that differ from the published ones. The third case moves only
    // the relay's clock, by 11 minutes, so the request is gone when the engine's next poll claims
    // it.
    const Case cases[] = {
        { "a payload sealed for another code",
          [&](const QString &code) {
              approveWith(code, [&](const QString &tempPub) {
                  return df::crypto::sendLink(accountKeys, QStringLiteral("0000-0000-00"), tempPub);
              });
          },
          QStringLiteral("The link did not match. Try again with a new code.") },
        { "keys that are not the account's",
          [&](const QString &code) {
              approveWith(code, [&](const QString &tempPub) {
                  return df::crypto::sendLink(AccountKeys::generate(), code, tempPub);
              });
          },
          QStringLiteral("Those keys are not this account’s current keys.") },
        { "a request the relay no longer knows",
          [&](const QString &) { standin.advanceClock(11 * 60); },
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto waiting = waitingDevice(ana);
        df::E2ee &engine = *waiting->engine;
        const QString code = *engine.linkCode();
        // The relay's log runs through all the cases, so the new request is measured against this
        // count and not against a fixed number.
        const int creates = linkCalls("create");
        c.arrange(code);
        clock.advance(3s);
        if (c.error) {
            ASSERT_TRUE(df::testing::waitUntil([&] { return engine.error().has_value(); },
                                               df::testing::kPatienceMs));
            EXPECT_EQ(engine.error(), c.error);
            // After an unusable payload the old code stays on show and polling stops; no new
            // request is made on its own.
            EXPECT_EQ(engine.linkCode(), code);
            EXPECT_EQ(clock.activeTimers(), 0) << "polling goes on";
        } else {
            // A new request, and the poll goes on with it.
            ASSERT_TRUE(df::testing::waitUntil(
                [&] { return linkCalls("create") == creates + 1 && clock.activeTimers() == 1; },
                df::testing::kPatienceMs));
            ASSERT_NE(engine.linkCode(), code);
            EXPECT_TRUE(df::testing::kLinkCodeForm.match(*engine.linkCode()).hasMatch());
            EXPECT_EQ(engine.error(), std::nullopt);
            // Taken before the clock moves, so the next claim must come from the poll of the new
            // request.
            const int claims = linkCalls("claim");
            clock.advance(3s);
            EXPECT_TRUE(df::testing::waitUntil([&] { return linkCalls("claim") == claims + 1; },
                                               df::testing::kPatienceMs));
        }
        EXPECT_EQ(engine.status(), E2eeStatus::needsLink);
        EXPECT_EQ(engine.keys(), std::nullopt);
        // The cases share one clock, and a timer left running would be counted in the next case's
        // `activeTimers`.
        waiting->engine->stop();
    }
}

TEST_F(E2eeLinking, LinkedKeysOutlastAFailureToStoreThem)
{
    auto waiting = device(ana);
    auto storage = std::make_shared<RefusingStorage>();
    // Swapped in before `start`, so the whole run of the engine uses the refusing storage.
    waiting->engine = std::make_unique<df::E2ee>(storage, clock);
    start(*waiting);
    df::E2ee &engine = *waiting->engine;
    ASSERT_EQ(engine.status(), E2eeStatus::needsLink);

    await(first->engine->approveLink(*engine.linkCode()));
    // Set only now, so that the write refused is the one that stores the keys just received.
    storage->refusals = 1;
    clock.advance(3s);
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return storage->writes == 1; }, df::testing::kPatienceMs));
    // A refused write neither completes the link nor shows an error; the engine keeps waiting.
    EXPECT_EQ(engine.status(), E2eeStatus::needsLink);
    EXPECT_EQ(engine.error(), std::nullopt);

    // The relay hands a payload over only once: the next tick uses the keys already received.
    clock.advance(3s);
    ASSERT_TRUE(becomes(*waiting, E2eeStatus::ready));
    EXPECT_EQ(engine.kid(), first->engine->kid());
    // Two ticks but a single claim: the second tick stored the keys held in memory, without asking
    // the relay again or opening a new request.
    EXPECT_EQ(linkCalls("claim"), 1);
    EXPECT_EQ(linkCalls("create"), 1);
}

TEST_F(E2eeLinking, TheRecoveryKeyBringsTheKeysBack)
{
    auto waiting = waitingDevice(ana);
    df::E2ee &engine = *waiting->engine;
    const QString code = *engine.linkCode();
    const QString recoveryKey = *first->engine->recoveryKey();

    struct Case
    {
        QString typed;
        QString failure;
    };
    // The first key has the right form but belongs to no backup of Ana's. The second is cut to 20
    // characters, hyphens included, so it falls short of the 24 and fails on its form.
    const Case cases[] = {
        { df::crypto::newRecoveryKey(), QStringLiteral("That recovery key does not match.") },
        { recoveryKey.left(20), QStringLiteral("A recovery key has 24 letters and numbers.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(failureOf(engine.useRecoveryKey(c.typed)), c.failure);
        EXPECT_EQ(engine.status(), E2eeStatus::needsLink);
        // A failed attempt leaves the link request as it was, so the user can still link or type
        // the key again.
        EXPECT_EQ(engine.linkCode(), code);
        EXPECT_FALSE(waiting->storage->entries().contains(SecureKeyStore::keyName(ana.id)));
    }

    await(engine.useRecoveryKey(recoveryKey.toLower().remove(QLatin1Char('-'))));
    EXPECT_EQ(engine.status(), E2eeStatus::ready);
    EXPECT_EQ(engine.kid(), first->engine->kid());
    EXPECT_EQ(waiting->keyEntry(), first->keyEntry());
    // Typed in lower case without hyphens, yet stored in the display form that the first device
    // shows.
    EXPECT_EQ(waiting->storage->entries().value(SecureKeyStore::recoveryName(ana.id)), recoveryKey);
    EXPECT_EQ(engine.recoveryKey(), recoveryKey);
    EXPECT_EQ(engine.linkCode(), std::nullopt);
    EXPECT_EQ(clock.activeTimers(), 0);

    // An account whose keys were published without a backup.
    const StandinUser cat
        = standin.registeredUser(QStringLiteral("cat@example.com"), QStringLiteral("Cat"));
    const AccountKeys catKeys = AccountKeys::generate();
    Json record = { { "kid", catKeys.publicKeys().id().toStdString() } };
    record.update(catKeys.publicKeys().toJson());
    // Published straight to the relay, with no engine involved, so no backup is made along the
    // way.
    relay("PUT", QStringLiteral("v2/keys"), cat, record);
    auto catDevice = waitingDevice(cat);
    // Ana's recovery key is well formed, which takes the attempt past the form check to the
    // missing backup.
    EXPECT_EQ(
        failureOf(catDevice->engine->useRecoveryKey(recoveryKey)),
        QStringLiteral("There is no backup for this account. Link from another device instead."));
}

TEST_F(E2eeLinking, StartingFreshLeavesTheOtherDevicesToLink)
{
    const QString oldKid = *first->engine->kid();
    // Kept for the end of the test, where the same text must turn up under the name for keys set
    // aside.
    const QString oldKeys = first->keyEntry();
    auto waiting = waitingDevice(ana);
    df::E2ee &engine = *waiting->engine;

    await(engine.startFresh());
    // A fresh start stops at showing the new recovery key and is not `ready` yet; the pending link
    // code and its polling are already gone.
    EXPECT_EQ(engine.status(), E2eeStatus::showRecoveryKey);
    EXPECT_EQ(engine.linkCode(), std::nullopt);
    ASSERT_TRUE(engine.kid());
    EXPECT_NE(*engine.kid(), oldKid);
    EXPECT_NE(engine.recoveryKey(), first->engine->recoveryKey());
    EXPECT_EQ(clock.activeTimers(), 0);

    // The first device's next start finds the account's keys moved on.
    auto restarted = device(ana, first->storage);
    start(*restarted);
    EXPECT_EQ(restarted->engine->status(), E2eeStatus::needsLink);
    // The old keys are moved aside under their own kid, not discarded, when the device goes back
    // to waiting for a link.
    EXPECT_EQ(restarted->storage->entries().value(SecureKeyStore::asideName(ana.id, oldKid)),
              oldKeys);
}

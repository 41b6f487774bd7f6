// A sign-out that could not clear the keychain must not sign the user back in at the next start.
// Each "start" is a new store and a new account service over the same keychain and preferences.

#include "account/guarded_session_store.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using df::GuardedSessionStore;
using df::api::AccountSession;

namespace {

const AccountSession kSession { QStringLiteral("access-1"),
                                QStringLiteral("refresh-1"),
                                4102444800.0,
                                QStringLiteral("USER-1"),
                                QStringLiteral("ana@example.com") };

// An address where nothing listens: the service's side of a sign-out fails at once, which a
// sign-out shrugs off.
QString deadBackend()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

class Starts : public ::testing::Test
{
protected:
    // What one run of the program builds.
    struct Run
    {
        std::shared_ptr<GuardedSessionStore> store;
        std::unique_ptr<df::api::AccountAuth> auth;
    };

    Run start()
    {
        Run run;
        run.store = std::make_shared<GuardedSessionStore>(
            std::make_shared<df::api::SecureSessionStore>(keychain), prefsPath());
        run.auth = std::make_unique<df::api::AccountAuth>(
            df::api::BackendConfig(backend, QStringLiteral("key")), run.store, clock);
        return run;
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    bool stored() const
    {
        return keychain->entries().contains(QString::fromLatin1(df::api::SecureSessionStore::kKey));
    }
    bool marked() const
    {
        return df::Preferences(prefsPath())
            .flag(QString::fromLatin1(GuardedSessionStore::kClearPendingKey));
    }

    // A run that finds `kSession` stored, restores it and signs out.
    void signOutIn(Run &run, bool locked)
    {
        ASSERT_EQ(df::testing::await(run.auth->restore()), kSession);
        keychain->setLocked(locked);
        auto out = df::testing::start(run.auth->signOut());
        df::testing::finish(out);
        EXPECT_EQ(out->error != nullptr, locked) << "a locked keychain's failure is reported";
    }

    QTemporaryDir dir;
    QString backend = deadBackend();
    df::testing::FakeClock clock;
    std::shared_ptr<df::testing::MemorySecureStorage> keychain
        = std::make_shared<df::testing::MemorySecureStorage>();
};

} // namespace

TEST_F(Starts, ASignOutWithTheKeychainLockedIsFinishedAtTheNextStart)
{
    keychain->entries().insert(QString::fromLatin1(df::api::SecureSessionStore::kKey),
                               QString::fromStdString(kSession.toJson().dump()));
    {
        Run first = start();
        signOutIn(first, true);
        EXPECT_TRUE(stored()) << "the locked keychain kept the session";
        EXPECT_TRUE(marked());
    }
    keychain->setLocked(false);
    Run second = start();
    EXPECT_EQ(df::testing::await(second.auth->restore()), std::nullopt)
        << "no sign-in: the account screen shows";
    EXPECT_FALSE(stored()) << "the stored session is gone";
    EXPECT_FALSE(marked());
}

TEST_F(Starts, WhileTheKeychainStaysLockedNothingIsRestoredAndASignInEndsTheMark)
{
    keychain->entries().insert(QString::fromLatin1(df::api::SecureSessionStore::kKey),
                               QString::fromStdString(kSession.toJson().dump()));
    {
        Run first = start();
        signOutIn(first, true);
    }
    {
        // Still locked at the next start: nothing is restored and the clear stays owed.
        Run locked = start();
        EXPECT_EQ(df::testing::await(locked.auth->restore()), std::nullopt);
        EXPECT_TRUE(stored());
        EXPECT_TRUE(marked());
    }
    keychain->setLocked(false);
    {
        Run unlocked = start();
        EXPECT_EQ(df::testing::await(unlocked.auth->restore()), std::nullopt);
        EXPECT_FALSE(stored());
        EXPECT_FALSE(marked());
    }

    // A clean sign-out leaves no mark; a sign-in written over a pending clear ends it.
    keychain->entries().insert(QString::fromLatin1(df::api::SecureSessionStore::kKey),
                               QString::fromStdString(kSession.toJson().dump()));
    {
        Run clean = start();
        signOutIn(clean, false);
        EXPECT_FALSE(stored());
        EXPECT_FALSE(marked());
    }
    df::Preferences(prefsPath())
        .setFlag(QString::fromLatin1(GuardedSessionStore::kClearPendingKey), true);
    Run next = start();
    df::testing::await(next.store->write(kSession));
    EXPECT_FALSE(marked());
    Run after = start();
    EXPECT_EQ(df::testing::await(after.auth->restore()), kSession);
}

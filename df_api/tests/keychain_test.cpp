/*
 * Tests the keychain storage against a real Secret Service, first by itself and then as the
 * session store of an AccountAuth. For the second part, a separate probe process opens the same
 * service name and reports which user it finds, so nothing held in this process's memory can make
 * the test pass. Each test stops early when no session bus address is set.
 */
#include "standin_fixture.h"

#include <QProcess>
#include <df_build/paths.h>
#include <df_core/ids.h>
#include <df_secure_storage/keychain_storage.h>

using df::testing::await;

namespace {

// The real keychain needs a D-Bus session with a Secret Service (the test script starts one
// with an unlocked throwaway keyring).
bool haveKeychain()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// A service of its own per test, so nothing of a real sign-in on this machine is touched.
QString throwawayService()
{
    return QStringLiteral("Dovel Fennet test ") + df::randomHex(df::RandomSource::system(), 12);
}

// Gives what the probe printed, without the line end. A probe that doesn't start, takes over 30
// seconds or exits with an error gives a "probe failed" text instead, so the caller's comparison
// fails and shows the reason.
QString probe(const QString &base, const QString &service)
{
    QProcess process;
    process.start(df::paths::sessionProbe(), { base, service });
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("probe failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(KeychainStorage, KeepsReplacesAndForgetsText)
{
    if (!haveKeychain())
        DF_CANNOT_RUN() << "no D-Bus session for the keychain";
    auto storage = df::plugins::makeKeychainStorage(throwawayService());
    const QString key = QStringLiteral("dovelfennet.test");
    EXPECT_EQ(await(storage->read(key)), std::nullopt);
    await(storage->write(key, QStringLiteral("first")));
    // The heart and the ü show that text beyond ASCII comes back unchanged, and the second write
    // must replace the first.
    const QString text = QStringLiteral("second \u2661 \u00fc");
    await(storage->write(key, text));
    EXPECT_EQ(await(storage->read(key)), text);
    await(storage->remove(key));
    EXPECT_EQ(await(storage->read(key)), std::nullopt);
    EXPECT_NO_THROW(await(storage->remove(key))) << "forgetting nothing succeeds";
}

class KeychainSession : public df::testing::StandinAuth
{
protected:
    // The three members are built in this order, each from the one before. The probe needs the
    // same service name to find the entry.
    QString service = throwawayService();
    std::shared_ptr<df::SecureStorage> keychain = df::plugins::makeKeychainStorage(service);
    df::api::AccountAuth keychainAuth { config(),
                                        std::make_shared<df::api::SecureSessionStore>(keychain),
                                        clock };
};

TEST_F(KeychainSession, ANewProcessRestoresTheSignIn)
{
    if (!haveKeychain())
        DF_CANNOT_RUN() << "no D-Bus session for the keychain";
    const QString email = QStringLiteral("kim@example.org");
    // No value from signUp means that there is no session yet, so the code has to be verified
    // next.
    ASSERT_EQ(await(keychainAuth.signUp(email, df::testing::kPassword)), std::nullopt);
    const df::api::AccountSession session = await(
        keychainAuth.verify(email, standin.latestCode(email, QStringLiteral("signup")), true));

    EXPECT_EQ(probe(standin.baseUrl(), service), session.userId);

    // Signing out must remove the stored entry as well, or the next process would still restore
    // the user.
    await(keychainAuth.signOut());
    EXPECT_EQ(probe(standin.baseUrl(), service), QStringLiteral("none"));
}

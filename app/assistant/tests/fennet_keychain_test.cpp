// The user's own AI key in the real keychain: another process finds it there, no file holds it,
// and disconnecting removes it. Needs the D-Bus session with an unlocked keyring that the test
// script starts.
#include "assistant/fennet_storage.h"
#include "assistant/tests/key_traces.h"
#include "frame/preferences.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <df_build/paths.h>
#include <df_core/ids.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_secure_storage/keychain_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df;
using namespace df::fennet;
using df::testing::await;

namespace {

QString probe(const QString &service, const QString &entry)
{
    QProcess process;
    process.start(df::paths::fennetKeyProbe(), { service, entry });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("probe failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(FennetKeychain, TheKeyLivesInTheKeychainOnly)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        DF_CANNOT_RUN() << "no D-Bus session for the keychain";
    // A service of its own, so nothing of a real user's keychain is touched.
    const QString service
        = QStringLiteral("Dovel Fennet test ") + randomHex(RandomSource::system(), 12);
    const QString entry = SecureVault::entryName(FennetProviderKind::openai);
    ASSERT_EQ(entry, QStringLiteral("dovelfennet.fennet.openai"));

    QTemporaryDir folder;
    Preferences prefs(folder.filePath(QStringLiteral("preferences.ini")));
    PrefsChat chat(prefs);
    PrefsSettings settings(prefs);
    SecureVault vault(plugins::makeKeychainStorage(service));
    df::testing::FakeClock clock;
    fennet::testing::FakeProvider provider(clock);
    provider.delay = Millis(0);
    const FennetRules rules = FennetRules::fromJson(fennet::testing::testRules());
    fennet::testing::CountingRandom random;
    const auto store
        = fennet::testing::storeOver(chat, settings, vault, provider, rules, clock, random);
    await(store->init());

    const QString key = QStringLiteral("sk-proj-") + randomHex(RandomSource::system(), 24);
    auto testing
        = df::testing::start(store->connectProvider(FennetProviderKind::openai, key, QString()));
    clock.advance(Millis(1));
    df::testing::finish(testing);
    ASSERT_FALSE(testing->error);
    ASSERT_TRUE(*testing->value) << store->status().toStdString();

    EXPECT_EQ(probe(service, entry), df::testing::keyDigest(key));
    // Not in the preferences, nor anywhere the test's programs write.
    for (const QString &place : { folder.path(),
                                  qEnvironmentVariable("XDG_CONFIG_HOME"),
                                  qEnvironmentVariable("XDG_DATA_HOME"),
                                  qEnvironmentVariable("XDG_CACHE_HOME") }) {
        if (!place.isEmpty()) {
            EXPECT_EQ(df::testing::filesHolding(place, key.toUtf8()), QStringList())
                << place.toStdString();
        }
    }

    // A new store on the same storage finds it set up.
    const auto again
        = fennet::testing::storeOver(chat, settings, vault, provider, rules, clock, random);
    await(again->init());
    EXPECT_TRUE(again->isSetUp());

    await(store->disconnectProvider());
    EXPECT_EQ(probe(service, entry), QStringLiteral("none"));
}

} // namespace

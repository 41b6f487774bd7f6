#include <QHostInfo>
#include <df_api/backend_config.h>
#include <df_testkit/testkit.h>

using df::api::BackendConfig;
using df::api::BackendConfigError;
using namespace Qt::StringLiterals;

TEST(BackendConfig, DerivesEveryAddressFromTheBaseWithoutTrailingSlash)
{
    const BackendConfig config(QStringLiteral("https://api.example.org/"), QStringLiteral("key"));
    EXPECT_EQ(config.baseUrl(), QStringLiteral("https://api.example.org"));
    EXPECT_EQ(config.relay().toString(),
              QStringLiteral("https://api.example.org/functions/v1/relay"));
    EXPECT_EQ(config.auth().toString(), QStringLiteral("https://api.example.org/auth/v1"));
    EXPECT_EQ(config.fennet().toString(),
              QStringLiteral("https://api.example.org/functions/v1/fennet-chat"));
    EXPECT_EQ(config.withBaseUrl(QStringLiteral("http://127.0.0.1:4000")).auth().toString(),
              QStringLiteral("http://127.0.0.1:4000/auth/v1"));
    EXPECT_EQ(config.withBaseUrl(QStringLiteral("http://127.0.0.1:4000")).publishableKey(),
              QStringLiteral("key"));
}

TEST(BackendConfig, TheBuildDefaultsToTheLocalStandIn)
{
    const BackendConfig &config = BackendConfig::build();
    EXPECT_EQ(config.baseUrl(), QStringLiteral("http://127.0.0.1:54321"));
    EXPECT_EQ(config.publishableKey(), QStringLiteral("df-local-publishable-key"));
    EXPECT_EQ(config.supportAddress(), QStringLiteral("support@example.com"));
}

TEST(BackendConfig, AnotherBaseKeepsTheWebSiteAndTheSupportAddress)
{
    const BackendConfig config(QStringLiteral("https://api.example.org"),
                               QStringLiteral("key"),
                               QStringLiteral("www.example.org"),
                               QString(),
                               QStringLiteral("help@example.org"));
    const BackendConfig moved = config.withBaseUrl(QStringLiteral("http://127.0.0.1:4000"));
    EXPECT_EQ(moved.siteHost(), QStringLiteral("www.example.org"));
    EXPECT_EQ(moved.supportAddress(), QStringLiteral("help@example.org"));
}

TEST(BackendConfig, PlainHttpOnlyOnLoopbackHosts)
{
    struct Case
    {
        const char *address;
        bool accepted;
    };
    const Case cases[] = {
        { "https://backend.example.org", true },
        { "https://127.0.0.1:8443", true },
        { "http://127.0.0.1:54321", true },
        { "http://127.8.9.10", true },
        { "http://[::1]:54321", true },
        { "http://localhost:54321", true },
        { "http://LocalHost", true },
        { "http://backend.example.org", false },
        { "http://128.0.0.1", false },
        { "http://localhost.example.org", false },
        { "http://10.0.0.2:54321", false },
        { "ws://127.0.0.1", false },
        { "ftp://backend.example.org", false },
        { "backend.example.org", false },
        { "", false },
        { "https://user:secret@backend.example.org", false },
        { "https://backend.example.org?x=1", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const auto make = [&] { BackendConfig(QString::fromUtf8(c.address), QStringLiteral("k")); };
        if (c.accepted)
            EXPECT_NO_THROW(make());
        else
            EXPECT_THROW(make(), BackendConfigError);
    }
}

TEST(BackendConfig, AReleaseServiceIsOnARealHost)
{
    struct Case
    {
        QString host;
        bool real;
    };
    const Case cases[] = {
        { u"api.dovelfennet.app"_s, true },
        { u"db.example.community"_s, true },
        { u"localhost.team"_s, true },
        // This machine, however it is written.
        { u"127.0.0.1"_s, false },
        { u"127.1"_s, false },
        { u"2130706433"_s, false },
        { u"0x7f000001"_s, false },
        { u"0177.0.0.1"_s, false },
        { u"0"_s, false },
        { u"[::]"_s, false },
        { u"::1"_s, false },
        { u"[0:0:0:0:0:0:0:1]"_s, false },
        { u"[::ffff:127.0.0.1]"_s, false },
        { u"127.0.0.1."_s, false },
        { u"LocalHost."_s, false },
        { u"localhost.localdomain"_s, false },
        { u"app.localhost"_s, false },
        { u"ip6-loopback"_s, false },
        { QHostInfo::localHostName(), false },
        // Addresses by number elsewhere, placeholders, and nothing.
        { u"10.0.0.5"_s, false },
        { u"93.184.216.34"_s, false },
        { u"api.example.com"_s, false },
        { u"backend.test"_s, false },
        { u""_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(BackendConfig::isRealHost(c.host), c.real);
    }
}

// The check against a real stand-in serving the maker's site: what the status line says for each
// manifest and failure, and when the prompt announces a release. Time limits run on the fake
// clock.

#include <QFile>
#include <QTemporaryDir>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <df_updater/updater.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::StandinProcess;
using namespace Qt::StringLiterals;

// 64 hex digits, the form that Release::isValid asks for. Nothing is downloaded in these tests, so
// it need not match an archive.
const QString kDigest
    = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// The prefix comes from check and the rest from the failure itself. This text means that a
// manifest arrived but gave no Release.
const QString kUnverified = QStringLiteral(
    "Couldn\u2019t check for updates. The update information could not be verified.");
// The site answered, but not usefully: a status other than 200, too many bytes or a redirect that
// was not followed.
const QString kUnavailable = QStringLiteral(
    "Couldn\u2019t check for updates. Update information is unavailable. Try again later.");
// The text for any failure that is not an UpdateException, so it covers more than lost
// connections: a version part past 64 bits ends here too.
const QString kConnection
    = QStringLiteral("Couldn\u2019t check for updates. Check your connection and try again.");
// Names the running version given to the fixture's updater, not the one in the manifest.
const QString kUpToDate = QStringLiteral("You\u2019re up to date (0.1.0).");

// Runs a real Updater against a local server whose folder holds updates.json. Members are built in
// the order they are declared, and that order matters: standin needs the path of site, and updater
// needs the port of standin and a reference to clock. Moving one up would use a member before it
// exists.
class CheckTest : public ::testing::Test
{
protected:
    CheckTest()
        : standin({ QStringLiteral("--site"), site.path() })
        , updater({ .currentVersion = QStringLiteral("0.1.0"),
                    .platform = QStringLiteral("linux"),
                    .site
                    = *UpdateSite::fromSetting(QStringLiteral("127.0.0.1:%1").arg(standin.port())),
                    .installer = nullptr },
                  clock)
    {
        // Counts from construction on, so a test compares either with an earlier value or with the
        // zero of an updater not yet used.
        QObject::connect(&updater, &Updater::changed, [this] { ++notified; });
    }

    std::string archiveUrl(const QString &version) const
    {
        return QStringLiteral("http://127.0.0.1:%1/releases/df-%2.zip")
            .arg(standin.port())
            .arg(version)
            .toStdString();
    }
    // The fields sit in the linux entry with nothing at the root, so no value here comes from the
    // fallback to the root.
    Json manifest(const QString &version, const std::string &notes = "Faster hugs.") const
    {
        return { { "platforms",
                   { { "linux",
                       { { "version", version.toStdString() },
                         { "url", archiveUrl(version) },
                         { "sha256", kDigest.toStdString() },
                         { "notes", notes } } } } } };
    }
    // Truncating matters when a shorter manifest follows a longer one, whose tail would otherwise
    // spoil the JSON.
    void publish(const QByteArray &text)
    {
        QFile file(site.filePath(QStringLiteral("updates.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A QString is taken as a version and wrapped in a manifest, while the QByteArray overload
    // writes its bytes as they are.
    void publish(const QString &version)
    {
        publish(QByteArray::fromStdString(manifest(version).dump()));
    }
    void check(bool announce) { testing::await(updater.check(announce)); }

    QTemporaryDir site;
    StandinProcess standin;
    testing::FakeClock clock;
    Updater updater;
    int notified = 0;
};

TEST_F(CheckTest, StatusLineForEachManifestAndFailure)
{
    // The body is a good manifest in both uses, so the length of the reply is the only thing that
    // decides between success and refusal.
    const auto padded = [this](qint64 bytes) {
        return Json { { "path", "/updates.json" },
                      { "status", 200 },
                      { "contentType", "application/json" },
                      { "body", manifest(QStringLiteral("0.1.1")).dump() },
                      { "bodyBytes", bytes } };
    };
    const struct
    {
        const char *what;
        std::optional<QByteArray> published; // written to the site
        Json fault; // null: none
        QString message;
        // Read only for rows that do not fail. Empty then means that the known release must have
        // been cleared.
        std::optional<QString> available;
    } cases[] = {
        { "a newer release",
          QByteArray::fromStdString(manifest(u"0.1.1"_s).dump()),
          nullptr,
          QStringLiteral("Version 0.1.1 is ready."),
          QStringLiteral("0.1.1") },
        { "an older release",
          QByteArray::fromStdString(manifest(u"0.0.9"_s).dump()),
          nullptr,
          kUpToDate,
          std::nullopt },
        { "the same release",
          QByteArray::fromStdString(manifest(u"0.1.0"_s).dump()),
          nullptr,
          kUpToDate,
          std::nullopt },
        { "not JSON", "version 0.1.1", nullptr, kUnverified, std::nullopt },
        { "an array", "[]", nullptr, kUnverified, std::nullopt },
        { "an http address elsewhere",
          QByteArray::fromStdString(Json { { "platforms",
                                             { { "linux",
                                                 { { "version", "0.1.1" },
                                                   { "url", "http://updates.dovel.example/df.zip" },
                                                   { "sha256", kDigest.toStdString() } } } } } }
                                        .dump()),
          nullptr,
          kUnverified,
          std::nullopt },
        { "a bad digest",
          QByteArray::fromStdString(
              Json { { "platforms",
                       { { "linux",
                           { { "version", "0.1.1" },
                             { "url", archiveUrl(u"0.1.1"_s) },
                             { "sha256", kDigest.left(63).toStdString() } } } } } }
                  .dump()),
          nullptr,
          kUnverified,
          std::nullopt },
        { "a part past 64 bits",
          QByteArray::fromStdString(manifest(u"0.0.99999999999999999999"_s).dump()),
          nullptr,
          kConnection,
          std::nullopt },
        { "16383 bytes",
          std::nullopt,
          padded(16383),
          QStringLiteral("Version 0.1.1 is ready."),
          QStringLiteral("0.1.1") },
        { "16384 bytes", std::nullopt, padded(16384), kUnavailable, std::nullopt },
        { "status 500",
          std::nullopt,
          Json { { "path", "/updates.json" }, { "status", 500 } },
          kUnavailable,
          std::nullopt },
        { "status 404",
          std::nullopt,
          Json { { "path", "/updates.json" }, { "status", 404 } },
          kUnavailable,
          std::nullopt },
        { "bytes that are not UTF-8", "{\"notes\":\"\xff\"}", nullptr, kConnection, std::nullopt },
        { "a dropped connection",
          std::nullopt,
          Json { { "path", "/updates.json" }, { "drop", true }, { "times", -1 } },
          kConnection,
          std::nullopt },
        { "a redirect, followed",
          QByteArray::fromStdString(manifest(u"0.1.1"_s).dump()),
          Json { { "path", "/updates.json" },
                 { "status", 302 },
                 { "location", "/updates.json?again=1" } },
          QStringLiteral("Version 0.1.1 is ready."),
          QStringLiteral("0.1.1") },
        // Followed, it would reach this machine on another address or fail to connect.
        { "a redirect to another host, not followed",
          std::nullopt,
          Json { { "path", "/updates.json" },
                 { "status", 302 },
                 { "location",
                   QStringLiteral("http://127.0.0.2:%1/updates.json")
                       .arg(standin.port())
                       .toStdString() } },
          kUnavailable,
          std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without a text of their own publish a good 0.1.1, so a fault that did not take
        // effect would show as a newer release instead of the expected failure.
        publish(c.published.value_or(QByteArray::fromStdString(manifest(u"0.1.1"_s).dump())));
        if (!c.fault.is_null())
            standin.addFault(c.fault);
        // Every case starts from a known release, so a failure is seen to keep it.
        updater.consider(*Release::fromManifest(QString::fromStdString(manifest(u"0.2.0"_s).dump()),
                                                QStringLiteral("linux"),
                                                updater.site()),
                         false);
        // The failure texts share this beginning, so the expected message itself selects which
        // state is checked below.
        const bool fails = c.message.startsWith(QStringLiteral("Couldn"));
        check(false);
        // Cleared in each round, so that a fault left over from one row cannot answer the request
        // of the next.
        standin.clearFaults();
        EXPECT_EQ(updater.message(), c.message);
        EXPECT_FALSE(updater.busy());
        if (fails) {
            ASSERT_TRUE(updater.available());
            EXPECT_EQ(updater.available()->version(), QStringLiteral("0.2.0"))
                << "a failure keeps what was known";
        } else if (c.available) {
            ASSERT_TRUE(updater.available());
            EXPECT_EQ(updater.available()->version(), *c.available);
        } else {
            // The 0.2.0 set before the check must be gone: a manifest that was read and holds
            // nothing newer than 0.1.0 resets it.
            EXPECT_FALSE(updater.available());
        }
    }
}

TEST_F(CheckTest, TheRequestAsksPastCachesAndDecodesByCharset)
{
    // Switched on before the check, because the headers of that request are read afterwards.
    standin.recordDetails(true);
    // The body is UTF-8 while its header declares Latin-1, so the decoded notes show that the
    // header decides.
    standin.addFault({ { "path", "/updates.json" },
                       { "status", 200 },
                       { "contentType", "text/plain; charset=iso-8859-1" },
                       { "body", manifest(QStringLiteral("0.1.1"), "caf\xc3\xa9").dump() } });
    check(false);
    ASSERT_TRUE(updater.available());
    // The two UTF-8 bytes of "é" read as the two Latin-1 letters they are.
    EXPECT_EQ(updater.available()->notes(), QStringLiteral("caf\u00c3\u00a9"));
    const std::vector<testing::StandinRequest> requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/updates.json"));
    bool noCache = false;
    // Header names are case-insensitive, so the name is lowered before it is compared; the value
    // has to match exactly.
    for (const auto &[name, value] : requests[0].headers)
        noCache = noCache || (name.toLower() == "cache-control" && value == "no-cache");
    EXPECT_TRUE(noCache);
}

TEST_F(CheckTest, TheWholeRequestIsBoundedOnTheClock)
{
    publish(QStringLiteral("0.1.1"));
    // A manifest that trickles in for minutes, and one whose answer is held: both pass the
    // twenty seconds.
    for (const Json &fault : { Json { { "path", "/updates.json" },
                                      { "trickle", { { "bytes", 10 }, { "everyMs", 60000 } } } },
                               Json { { "path", "/updates.json" }, { "delayMs", 300000 } } }) {
        SCOPED_TRACE(fault.dump());
        standin.addFault(fault);
        // The task is started and left running, because it can end only once the fake clock is
        // moved below.
        auto running = testing::start(updater.check(true));
        // Real time passes too; the fake clock stays short of the limit until it is moved.
        clock.advance(Updater::kCheckLimit - Millis(1));
        // Lets pending work run first, so that an unfinished check means the limit has not been
        // reached, not that its end went unnoticed.
        testing::settle();
        EXPECT_FALSE(running->done);
        // Together with the earlier step this makes exactly kCheckLimit, which is already enough
        // to end the check.
        clock.advance(Millis(1));
        testing::finish(running);
        EXPECT_EQ(updater.message(), kConnection);
        // The check was started with announce set, so a manifest that got through would have left
        // a prompt.
        EXPECT_FALSE(updater.prompt());
        standin.clearFaults();
    }
}

TEST_F(CheckTest, PromptAnnouncesEachVersionOncePerRun)
{
    // No prompt reads as an empty string, so the steps below can compare plain strings.
    const auto promptVersion
        = [this] { return updater.prompt() ? updater.prompt()->version() : QString(); };
    publish(QStringLiteral("0.1.1"));
    check(true);
    EXPECT_EQ(promptVersion(), QStringLiteral("0.1.1"));
    EXPECT_EQ(updater.promptedVersion(), QStringLiteral("0.1.1"));
    EXPECT_FALSE(updater.promptMessage());
    check(true);
    EXPECT_EQ(promptVersion(), QStringLiteral("0.1.1")) << "a second announcement leaves it shown";

    // Taken as a starting value because the checks above have notified as well.
    const int before = notified;
    updater.dismissPrompt();
    EXPECT_EQ(notified, before + 1);
    EXPECT_EQ(promptVersion(), QString());
    // 0.1.1 is still newer than the running version, so consider keeps it available, but it equals
    // the prompted version and brings up no new prompt.
    check(true);
    EXPECT_EQ(promptVersion(), QString()) << "Later keeps that version away for the run";
    ASSERT_TRUE(updater.available());
    EXPECT_EQ(updater.available()->version(), QStringLiteral("0.1.1"));

    publish(QStringLiteral("0.1.2"));
    // Without announce the prompted version stays at 0.1.1, which is why the next announcing check
    // can still prompt for 0.1.2.
    check(false);
    EXPECT_EQ(promptVersion(), QString()) << "a check from the card never prompts";
    EXPECT_EQ(updater.available()->version(), QStringLiteral("0.1.2"));
    check(true);
    EXPECT_EQ(promptVersion(), QStringLiteral("0.1.2")) << "a higher version announces again";

    // A fault without "times" answers a single request, so the check after this one reads the
    // published file again.
    standin.addFault({ { "path", "/updates.json" }, { "status", 500 } });
    // The status is refused before consider runs, so neither the prompt nor the available release
    // is touched.
    check(true);
    EXPECT_EQ(updater.message(), kUnavailable);
    EXPECT_EQ(promptVersion(), QStringLiteral("0.1.2")) << "a failed check keeps the prompt";

    publish(QStringLiteral("0.0.9"));
    check(true);
    EXPECT_EQ(updater.message(), kUpToDate);
    EXPECT_EQ(promptVersion(), QString()) << "nothing newer clears the prompt";
    EXPECT_FALSE(updater.available());
}

TEST_F(CheckTest, ACheckWhileBusyChangesNothing)
{
    publish(QStringLiteral("0.1.1"));
    // Holds the answer back, so the first check stays busy until the clock reaches its limit.
    standin.addFault({ { "path", "/updates.json" }, { "delayMs", 300000 } });
    QObject listener;
    int pinged = 0;
    // A second connection, tied to a receiver, that should count the same notifications as the
    // fixture's own.
    QObject::connect(&updater, &Updater::changed, &listener, [&pinged] { ++pinged; });

    auto first = testing::start(updater.check(true));
    EXPECT_TRUE(updater.busy());
    // This one announces that the check became busy. The next comes when it ends, which makes two
    // in all.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(pinged, 1);
    auto second = testing::start(updater.check(true));
    EXPECT_TRUE(second->done) << "returned at once";
    // install shares the busy flag with check. No release is known at this point either, which
    // alone would make it return.
    auto install = testing::start(updater.install());
    EXPECT_TRUE(install->done);
    EXPECT_EQ(notified, 1);
    // check writes its message only at the end, so the text is still the initial empty one.
    EXPECT_EQ(updater.message(), QString());

    clock.advance(Updater::kCheckLimit);
    testing::finish(first);
    EXPECT_FALSE(updater.busy());
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(pinged, 2);
}

TEST(Updater, AVersionThatIsNotXYZNeverSeesARelease)
{
    testing::FakeClock clock;
    const UpdateSite site = *UpdateSite::fromSetting(QStringLiteral("updates.dovel.example"));
    Updater updater({ .currentVersion = QStringLiteral("local"),
                      .platform = QStringLiteral("linux"),
                      .site = site },
                    clock);
    // The release is valid in itself, so what follows depends on comparing versions and not on a
    // refused manifest.
    const std::optional<Release> release = Release::fromManifest(
        QStringLiteral(
            R"({"platforms":{"linux":{"version":"99.0.0","url":"https://updates.dovel.example/a.zip","sha256":"%1"}}})")
            .arg(kDigest),
        QStringLiteral("linux"),
        site);
    ASSERT_TRUE(release);
    // Called directly, so no server is needed. isNewer gives false for "local" even against
    // 99.0.0, which leads to the up-to-date branch.
    updater.consider(*release, true);
    EXPECT_FALSE(updater.available());
    EXPECT_FALSE(updater.prompt());
    EXPECT_EQ(updater.message(), QStringLiteral("You\u2019re up to date (local)."));
}

TEST(Updater, ListenersRunInOrderAndAListenerThatGoesLetsGo)
{
    testing::FakeClock clock;
    Updater updater({ .currentVersion = QStringLiteral("0.1.0"),
                      .platform = QStringLiteral("linux"),
                      .site = *UpdateSite::fromSetting(QStringLiteral("updates.dovel.example")) },
                    clock);
    QStringList calls;
    // Declared ahead of the connect call and captured by reference, because the listener needs the
    // handle that connect returns.
    QMetaObject::Connection second;
    QObject::connect(&updater, &Updater::changed, [&] { calls << QStringLiteral("first"); });
    // A listener that disconnects itself mid-notification: the notification in progress still
    // reaches everyone connected after it.
    second = QObject::connect(&updater, &Updater::changed, [&] {
        calls << QStringLiteral("second");
        QObject::disconnect(second);
    });
    {
        // Destroying the receiver at the end of this scope also removes its connection.
        QObject listener;
        QObject::connect(
            &updater, &Updater::changed, &listener, [&] { calls << QStringLiteral("receiver"); });
        // Emits changed even when no prompt is shown, which makes it a simple trigger here.
        updater.dismissPrompt();
    }
    updater.dismissPrompt();
    // The first notification gives three calls in the order of connecting. The second gives only
    // "first", as one listener has disconnected itself and the other's receiver is gone.
    EXPECT_EQ(calls, QStringList({ u"first"_s, u"second"_s, u"receiver"_s, u"first"_s }));
}

} // namespace
} // namespace df

// Installing the available release against the stand-in: each way a download or an installer can
// fail ends in its exact status line, marked failed for the prompt; nothing is fetched from
// another host; a good download reaches the installer stored in a private temporary folder with
// the version it must hold. The download's 60-second limits run on the fake clock.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <df_updater/update_exception.h>
#include <df_updater/updater.h>
#include <standin_process.h>

namespace df {
namespace {

const QString kPath = QStringLiteral("/releases/dovel-fennet-0.1.1.zip");
const QByteArray kArchive = "an archive's bytes, here only text, 64 of them: ................";

QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Records what it is handed and answers as told.
class FakeInstaller : public Installer
{
public:
    QCoro::Task<> install(QString archivePath, QString version) override
    {
        archives.append(archivePath);
        versions.append(version);
        QFile file(archivePath);
        stored = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (refusal)
            throw UpdateException(*refusal);
        if (breaks)
            throw std::runtime_error(breaks->toStdString());
        co_return;
    }

    QStringList archives;
    QStringList versions;
    QByteArray stored;
    std::optional<QString> refusal;
    std::optional<QString> breaks;
};

// A second host on this machine that counts who connects to it.
class ElsewhereHost
{
public:
    ElsewhereHost() { listening = server.listen(QHostAddress(QStringLiteral("127.0.0.2"))); }
    QString archiveAddress() const
    {
        return QStringLiteral("http://127.0.0.2:%1/releases/dovel-fennet-0.1.1.zip")
            .arg(server.serverPort());
    }
    bool reached()
    {
        testing::settle();
        return server.hasPendingConnections() || server.waitForNewConnection(0);
    }

    QTcpServer server;
    bool listening = false;
};

// Opens the shared log in a folder of its own while it lives.
class UpdaterLogInto
{
public:
    UpdaterLogInto() { Log::shared().open(_folder.path()); }
    ~UpdaterLogInto() { Log::shared().close(); }
    QByteArray written() const
    {
        QFile file(_folder.filePath(QString::fromLatin1(Log::kFileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir _folder;
};

// Counts the pieces of the replies' bodies as they arrive, so a test can wait for them.
class WatchedNetwork : public QNetworkAccessManager
{
protected:
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        connect(reply, &QNetworkReply::readyRead, this, [this] { ++pieces; });
        return reply;
    }

public:
    int pieces = 0;
};

class UpdaterInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _site = UpdateSite::fromSetting(QStringLiteral("127.0.0.1:%1").arg(_standin.port()));
        ASSERT_TRUE(_site);
        _installer = std::make_shared<FakeInstaller>();
    }

    std::unique_ptr<Updater> updater(const QString &digest)
    {
        auto made = std::make_unique<Updater>(Updater::Setup { QStringLiteral("0.1.0"),
                                                               QStringLiteral("linux"),
                                                               *_site,
                                                               _installer,
                                                               saveDownload,
                                                               &_network },
                                              _clock);
        made->consider(
            Release(QStringLiteral("0.1.1"), QUrl(_standin.baseUrl() + kPath), digest, QString()),
            false);
        return made;
    }

    void serve(Json fault)
    {
        fault["path"] = kPath.toStdString();
        _standin.addFault(fault);
    }

    testing::StandinProcess _standin;
    std::optional<UpdateSite> _site;
    std::shared_ptr<FakeInstaller> _installer;
    WatchedNetwork _network;
    testing::FakeClock _clock;
};

TEST_F(UpdaterInstallTest, everyDownloadFailureEndsInItsLineAndNothingIsInstalled)
{
    ElsewhereHost elsewhere;
    ASSERT_TRUE(elsewhere.listening);
    const QByteArray spaces(Updater::kArchiveBytes + 1, ' ');
    const std::string archive = kArchive.toStdString();
    const Json ok
        = { { "status", 200 }, { "contentType", "application/zip" }, { "body", archive } };
    struct Case
    {
        const char *what;
        Json fault;
        QString digest;
        const char *line;
    };
    const Case cases[] = {
        { "another archive's digest",
          ok,
          digestOf("another archive"),
          "Update not installed. The download didn’t match its verification hash. Nothing was "
          "installed." },
        { "cut short without a length",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "body", archive },
            { "cutAfter", 20 },
            { "withLength", false } },
          digestOf(kArchive),
          "Update not installed. The download didn’t match its verification hash. Nothing was "
          "installed." },
        { "dropped mid-body with a length",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "body", archive },
            { "cutAfter", 20 } },
          digestOf(kArchive),
          "Update not installed. The update could not be downloaded." },
        { "64 MiB and one byte",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "bodyBytes", Updater::kArchiveBytes + 1 } },
          digestOf(spaces),
          "Update not installed. The official download was not available." },
        { "a redirect",
          { { "status", 302 }, { "location", (_standin.baseUrl() + kPath).toStdString() } },
          digestOf(kArchive),
          "Update not installed. The official download was not available." },
        { "a redirect to another host",
          { { "status", 302 }, { "location", elsewhere.archiveAddress().toStdString() } },
          digestOf(kArchive),
          "Update not installed. The official download was not available." },
        { "not found",
          { { "status", 404 } },
          digestOf(kArchive),
          "Update not installed. The official download was not available." },
        { "a server error",
          { { "status", 500 } },
          digestOf(kArchive),
          "Update not installed. The official download was not available." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.fault);
        const auto subject = updater(c.digest);
        testing::await(subject->install());
        EXPECT_EQ(subject->message(), QString::fromUtf8(c.line));
        EXPECT_EQ(subject->promptMessage(), QString::fromUtf8(c.line));
        EXPECT_TRUE(subject->promptFailed());
        EXPECT_FALSE(subject->busy());
        EXPECT_TRUE(_installer->archives.isEmpty());
        _standin.clearFaults();
    }
    EXPECT_FALSE(elsewhere.reached()) << "a redirect is never followed";
}

TEST_F(UpdaterInstallTest, aReleaseOffTheSitesHostIsNeverFetched)
{
    ElsewhereHost elsewhere;
    ASSERT_TRUE(elsewhere.listening);
    Updater subject({ QStringLiteral("0.1.0"),
                      QStringLiteral("linux"),
                      *_site,
                      _installer,
                      saveDownload,
                      &_network },
                    _clock);
    subject.consider(Release(QStringLiteral("0.1.1"),
                             QUrl(elsewhere.archiveAddress()),
                             digestOf(kArchive),
                             QString()),
                     false);
    testing::await(subject.install());
    EXPECT_EQ(subject.message(),
              QStringLiteral("Update not installed. The official download was not available."));
    EXPECT_TRUE(subject.promptFailed());
    EXPECT_FALSE(elsewhere.reached());
    EXPECT_TRUE(_installer->archives.isEmpty());
}

TEST_F(UpdaterInstallTest, aGoodDownloadIsStoredPrivatelyAndHandedOnWithItsVersion)
{
    const QString unwritable = QStringLiteral(
        "the program's folder /opt/Dovel Fennet cannot be changed; the verified new version is in "
        "/tmp/df-update-x/expanded");
    const QByteArray full(Updater::kArchiveBytes, ' ');
    struct Case
    {
        const char *what;
        Json fault;
        QString digest;
        std::optional<QString> refusal;
        std::optional<QString> breaks;
        QString line;
        bool failed;
    };
    const Json ok = { { "status", 200 },
                      { "contentType", "application/zip" },
                      { "body", kArchive.toStdString() } };
    const Case cases[] = {
        { "handed over, digest in upper case",
          ok,
          digestOf(kArchive).toUpper(),
          std::nullopt,
          std::nullopt,
          QStringLiteral("Installing. Dovel Fennet will reopen…"),
          false },
        // The user reads the failed install's sentence; where the new program lies goes to the
        // log, not into the prompt.
        { "exactly 64 MiB, folder read-only",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "bodyBytes", Updater::kArchiveBytes } },
          digestOf(full),
          std::nullopt,
          unwritable,
          QStringLiteral("Update not installed. The update could not be downloaded."),
          true },
        { "the installer refuses the archive",
          ok,
          digestOf(kArchive),
          QStringLiteral("The update package failed verification."),
          std::nullopt,
          QStringLiteral("Update not installed. The update package failed verification."),
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.fault);
        _installer->archives.clear();
        _installer->versions.clear();
        _installer->refusal = c.refusal;
        _installer->breaks = c.breaks;
        const auto subject = updater(c.digest);
        const UpdaterLogInto log;

        testing::await(subject->install());

        EXPECT_EQ(subject->message(), c.line);
        EXPECT_EQ(subject->promptFailed(), c.failed);
        EXPECT_EQ(subject->promptMessage(), c.failed ? std::optional(c.line) : std::nullopt);
        if (c.breaks) {
            EXPECT_TRUE(QString::fromUtf8(log.written()).contains(*c.breaks));
        }
        EXPECT_EQ(_installer->versions, QStringList { QStringLiteral("0.1.1") });
        ASSERT_EQ(_installer->archives.size(), 1);
        const QFileInfo stored(_installer->archives[0]);
        EXPECT_EQ(stored.fileName(), QStringLiteral("update.zip"));
        EXPECT_TRUE(
            stored.absolutePath().startsWith(QDir::tempPath() + QStringLiteral("/df-update-")));
        EXPECT_EQ(QFile::permissions(stored.absolutePath()) & 0x0077, 0) << "private";
        EXPECT_EQ(digestOf(_installer->stored), c.digest.toLower());
        QDir(stored.absolutePath()).removeRecursively();
        _standin.clearFaults();
    }
}

TEST_F(UpdaterInstallTest, sixtySecondsWithoutDataEndTheDownloadNotFiftyNine)
{
    // The first piece, then a pause longer than any test.
    serve({ { "status", 200 },
            { "contentType", "application/zip" },
            { "body", kArchive.toStdString() },
            { "trickle", { { "bytes", 16 }, { "everyMs", 600000 } } } });
    const auto subject = updater(digestOf(kArchive));
    auto installing = testing::start(subject->install());
    ASSERT_TRUE(testing::waitUntil([&] { return _network.pieces > 0; }, testing::kPatienceMs));
    EXPECT_EQ(subject->message(), QStringLiteral("Downloading and checking the update…"));

    _clock.advance(Millis(59'999));
    testing::settle();
    EXPECT_TRUE(subject->busy());
    _clock.advance(Millis(1));
    testing::finish(installing);

    EXPECT_EQ(subject->message(),
              QStringLiteral("Update not installed. The update could not be downloaded."));
    EXPECT_TRUE(subject->promptFailed());
    EXPECT_TRUE(_installer->archives.isEmpty());
}

TEST_F(UpdaterInstallTest, anUpdaterGoneDuringTheDownloadIsLeftAlone)
{
    serve({ { "status", 200 },
            { "contentType", "application/zip" },
            { "body", kArchive.toStdString() },
            { "trickle", { { "bytes", 16 }, { "everyMs", 600000 } } } });
    auto subject = updater(digestOf(kArchive));
    auto installing = testing::start(subject->install());
    ASSERT_TRUE(testing::waitUntil([&] { return _network.pieces > 0; }, testing::kPatienceMs));
    subject.reset();
    // The download then fails on its own; nobody is left to hear of it.
    _clock.advance(Updater::kDownloadIdle);
    testing::finish(installing);
    EXPECT_FALSE(installing->error);
    EXPECT_TRUE(_installer->archives.isEmpty());
}

TEST_F(UpdaterInstallTest, nothingHappensWithoutARelease)
{
    Updater subject({ QStringLiteral("0.1.0"),
                      QStringLiteral("linux"),
                      *_site,
                      _installer,
                      saveDownload,
                      &_network },
                    _clock);
    int notified = 0;
    QObject::connect(&subject, &Updater::changed, [&] { ++notified; });
    testing::await(subject.install());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(subject.message(), QString());
    EXPECT_TRUE(_standin.requests().empty());
}

} // namespace
} // namespace df

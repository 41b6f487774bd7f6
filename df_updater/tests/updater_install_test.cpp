// Installing the available release against the stand-in: each way a download or an installer can
// fail ends in its exact status line, marked failed for the prompt; a good download reaches the
// installer stored in a private temporary folder, and the installer's outcome is what the user
// reads. The download's 60-second limits run on the fake clock.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    QCoro::Task<std::optional<QString>> install(QString archivePath) override
    {
        archives.append(archivePath);
        QFile file(archivePath);
        stored = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (refusal)
            throw UpdateException(*refusal);
        co_return outcome;
    }

    QStringList archives;
    QByteArray stored;
    std::optional<QString> outcome;
    std::optional<QString> refusal;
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
}

TEST_F(UpdaterInstallTest, aGoodDownloadIsStoredPrivatelyAndTheInstallersOutcomeShown)
{
    const QString verifiedOnly = QStringLiteral(
        "Update verified, but this folder cannot be changed. Run the new DovelFennet from /x.");
    const QByteArray full(Updater::kArchiveBytes, ' ');
    struct Case
    {
        const char *what;
        Json fault;
        QString digest;
        std::optional<QString> outcome;
        std::optional<QString> refusal;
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
        { "exactly 64 MiB, folder read-only",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "bodyBytes", Updater::kArchiveBytes } },
          digestOf(full),
          verifiedOnly,
          std::nullopt,
          verifiedOnly,
          false },
        { "the installer refuses the archive",
          ok,
          digestOf(kArchive),
          std::nullopt,
          QStringLiteral("The update package failed verification."),
          QStringLiteral("Update not installed. The update package failed verification."),
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.fault);
        _installer->archives.clear();
        _installer->outcome = c.outcome;
        _installer->refusal = c.refusal;
        const auto subject = updater(c.digest);

        testing::await(subject->install());

        EXPECT_EQ(subject->message(), c.line);
        EXPECT_EQ(subject->promptFailed(), c.failed);
        EXPECT_EQ(subject->promptMessage(),
                  c.outcome || c.refusal ? std::optional(c.line) : std::nullopt);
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
    subject.addListener([&] { ++notified; });
    testing::await(subject.install());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(subject.message(), QString());
    EXPECT_TRUE(_standin.requests().empty());
}

} // namespace
} // namespace df

// Installing the available release against the stand-in: each way a download or an installer can
// fail ends in its exact status line, marked failed for the prompt; nothing is fetched from
// another host; a good download reaches the installer stored in a private temporary folder with
// the version it must hold. A program folder that cannot be changed is an outcome, not a failure.
// A failed try removes its temporary folder and a new try those earlier ones left, keeping the
// one the running program lies in. The download's 60-second limits run on the fake clock.

#include "private_temp.h"
#include "zip_maker.h"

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
#include <unistd.h>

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
    QCoro::Task<std::optional<QString>> install(QString archivePath, QString version) override
    {
        archives.append(archivePath);
        versions.append(version);
        QFile file(archivePath);
        stored = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (refusal)
            throw UpdateException(*refusal);
        if (breaks)
            throw std::runtime_error(breaks->toStdString());
        co_return elsewhere;
    }

    QStringList archives;
    QStringList versions;
    QByteArray stored;
    std::optional<QString> refusal;
    std::optional<QString> breaks;
    // The sentence of a program folder that cannot be changed.
    std::optional<QString> elsewhere;
};

// The update folders in the system's temporary folder.
QStringList updateFolders()
{
    return QDir(QDir::tempPath()).entryList({ QStringLiteral("df-update-*") }, QDir::Dirs);
}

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

    // Version 0.1.0 on Linux, fetching from the stand-in into the fake installer.
    Updater::Setup setup()
    {
        return { QStringLiteral("0.1.0"),
                 QStringLiteral("linux"),
                 *_site,
                 _installer,
                 saveDownload,
                 &_network };
    }

    std::unique_ptr<Updater> updater(const QString &digest)
    {
        auto made = std::make_unique<Updater>(setup(), _clock);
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

    testing::PrivateTemp _temp;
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
        EXPECT_EQ(updateFolders(), QStringList()) << "nothing was stored";
        _standin.clearFaults();
    }
    EXPECT_FALSE(elsewhere.reached()) << "a redirect is never followed";
}

TEST_F(UpdaterInstallTest, aReleaseOffTheSitesHostIsNeverFetched)
{
    ElsewhereHost elsewhere;
    ASSERT_TRUE(elsewhere.listening);
    Updater subject(setup(), _clock);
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
    const QString elsewhere = QStringLiteral(
        "Update verified, but this folder cannot be changed. Run the new DovelFennet from "
        "/tmp/df-update-x/expanded.");
    const QByteArray full(Updater::kArchiveBytes, ' ');
    struct Case
    {
        const char *what;
        Json fault;
        QString digest;
        std::optional<QString> refusal;
        std::optional<QString> breaks;
        std::optional<QString> elsewhere;
        QString line;
        bool failed;
        // Whether the try's temporary folder stays: the install script runs from it, or the user
        // was told to run the new program from it.
        bool kept;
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
          std::nullopt,
          QStringLiteral("Installing. Dovel Fennet will reopen…"),
          false,
          true },
        // No failure: the prompt shows the sentence as a plain outcome.
        { "exactly 64 MiB, folder read-only",
          { { "status", 200 },
            { "contentType", "application/zip" },
            { "bodyBytes", Updater::kArchiveBytes } },
          digestOf(full),
          std::nullopt,
          std::nullopt,
          elsewhere,
          elsewhere,
          false,
          true },
        { "the installer refuses the archive",
          ok,
          digestOf(kArchive),
          QStringLiteral("The update package failed verification."),
          std::nullopt,
          std::nullopt,
          QStringLiteral("Update not installed. The update package failed verification."),
          true,
          false },
        { "the install script cannot start",
          ok,
          digestOf(kArchive),
          std::nullopt,
          QStringLiteral("the install script could not be started"),
          std::nullopt,
          QStringLiteral("Update not installed. The update could not be downloaded."),
          true,
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.fault);
        _installer->archives.clear();
        _installer->versions.clear();
        _installer->refusal = c.refusal;
        _installer->breaks = c.breaks;
        _installer->elsewhere = c.elsewhere;
        const auto subject = updater(c.digest);
        const UpdaterLogInto log;

        testing::await(subject->install());

        EXPECT_EQ(subject->message(), c.line);
        EXPECT_EQ(subject->promptFailed(), c.failed);
        EXPECT_EQ(subject->promptMessage(),
                  c.failed || c.elsewhere ? std::optional(c.line) : std::nullopt);
        if (c.breaks) {
            EXPECT_TRUE(QString::fromUtf8(log.written()).contains(*c.breaks));
        }
        EXPECT_EQ(_installer->versions, QStringList { QStringLiteral("0.1.1") });
        ASSERT_EQ(_installer->archives.size(), 1);
        const QFileInfo stored(_installer->archives[0]);
        EXPECT_EQ(stored.fileName(), QStringLiteral("update.zip"));
        EXPECT_TRUE(
            stored.absolutePath().startsWith(QDir::tempPath() + QStringLiteral("/df-update-")));
        EXPECT_EQ(digestOf(_installer->stored), c.digest.toLower());
        EXPECT_EQ(QFileInfo::exists(stored.absolutePath()), c.kept);
        if (c.kept) {
            EXPECT_EQ(QFile::permissions(stored.absolutePath()) & 0x0077, 0) << "private";
        }
        // The old program started again keeps the folder the person was told to run the new
        // one from; one handed to the install script is its to remove.
        removeEarlierUpdates(_temp.filePath(QStringLiteral("elsewhere/DovelFennet")));
        EXPECT_EQ(QFileInfo::exists(stored.absolutePath()), c.elsewhere.has_value());
        QDir(stored.absolutePath()).removeRecursively();
        _standin.clearFaults();
    }
}

TEST_F(UpdaterInstallTest, aTryFirstClearsTheFoldersEarlierTriesLeft)
{
    const QDir temp(QDir::tempPath());
    ASSERT_TRUE(
        testing::writeFile(temp.filePath(QStringLiteral("df-update-oLd123/update.zip")), "zip"));
    ASSERT_TRUE(testing::writeFile(
        temp.filePath(QStringLiteral("df-update-oLd123/expanded/data/app.so")), "library"));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("df-update-CutSho")));
    // The one an earlier outcome named to the person: a new try names its own instead.
    ASSERT_TRUE(testing::writeFile(temp.filePath(QStringLiteral("df-update-NaMed1/named-to-run")),
                                   QByteArray()));
    // Not an update's folder, and a link to a folder that is not one either.
    ASSERT_TRUE(testing::writeFile(temp.filePath(QStringLiteral("df-other/keep")), "kept"));
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("df-other")),
                            temp.filePath(QStringLiteral("df-update-LinkTo"))));
    // Another user's, in a temporary folder that people share.
    const QString theirs = temp.filePath(QStringLiteral("df-update-Theirs"));
    ASSERT_TRUE(testing::writeFile(theirs + QStringLiteral("/update.zip"), "zip"));
    const bool canGive = ::geteuid() == 0;
    if (canGive) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }

    // The try fails at the download, before anything of its own is stored.
    serve({ { "status", 404 } });
    const auto subject = updater(digestOf(kArchive));
    testing::await(subject->install());
    EXPECT_TRUE(subject->promptFailed());

    QStringList expected { QStringLiteral("df-update-LinkTo") };
    if (canGive)
        expected.append(QStringLiteral("df-update-Theirs"));
    EXPECT_EQ(temp.entryList({ QStringLiteral("df-update-*") }, QDir::AllEntries | QDir::System),
              expected);
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("df-other/keep"))));
    if (canGive)
        ::chown(QFile::encodeName(theirs).constData(), ::geteuid(), ::getegid());
}

// The clean-up a start makes: only folders of the names the updater gives, and of those not the
// one the running program lies in, nor one the person was told to run the new program from until
// that program has run from it.
TEST(RemoveEarlierUpdates, takesOnlyTheUpdatersFoldersAndKeepsTheOneNamedUntilItRan)
{
    const testing::PrivateTemp temp;
    ASSERT_TRUE(temp.isValid());
    const QString program = QStringLiteral("/expanded/DovelFennet");
    for (const char *name : { "df-update-aaaaaa",
                              "df-update-aaaaab",
                              "df-update-Xy12Ab",
                              "df-update-NaMed1",
                              "df-update-my notes",
                              "df-update-notes",
                              "df-update-Xy12Ab7",
                              "df-update-Xy-2Ab",
                              "df-update-" }) {
        ASSERT_TRUE(testing::writeFile(temp.filePath(QLatin1String(name) + program), "x"));
    }
    markNamedToRun(temp.filePath(QStringLiteral("df-update-NaMed1")));
    const QStringList people { QStringLiteral("df-update-"),
                               QStringLiteral("df-update-Xy-2Ab"),
                               QStringLiteral("df-update-Xy12Ab7"),
                               QStringLiteral("df-update-my notes"),
                               QStringLiteral("df-update-notes") };
    const auto left = [&people] {
        QStringList ours = updateFolders();
        for (const QString &theirs : people)
            EXPECT_TRUE(ours.removeOne(theirs)) << theirs.toStdString();
        ours.sort();
        return ours;
    };
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere/DovelFennet"));

    // A start from the folder's neighbour: "df-update-aaaaab" holds it, "df-update-aaaaaa" only
    // begins alike.
    removeEarlierUpdates(temp.filePath(QStringLiteral("df-update-aaaaab") + program));
    EXPECT_EQ(
        left(),
        QStringList({ QStringLiteral("df-update-NaMed1"), QStringLiteral("df-update-aaaaab") }));
    // The old program started again, many times: the named folder stays.
    removeEarlierUpdates(elsewhere);
    removeEarlierUpdates(elsewhere);
    EXPECT_EQ(left(), QStringList { QStringLiteral("df-update-NaMed1") });
    // The new program runs from it; the start after that takes it.
    removeEarlierUpdates(temp.filePath(QStringLiteral("df-update-NaMed1") + program));
    EXPECT_EQ(left(), QStringList { QStringLiteral("df-update-NaMed1") });
    removeEarlierUpdates(elsewhere);
    EXPECT_EQ(left(), QStringList());

    // A new try takes a named folder at once.
    ASSERT_TRUE(
        testing::writeFile(temp.filePath(QStringLiteral("df-update-NaMed2") + program), "x"));
    markNamedToRun(temp.filePath(QStringLiteral("df-update-NaMed2")));
    removeEarlierUpdates(elsewhere, NamedFolder::removed);
    EXPECT_EQ(left(), QStringList());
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
    Updater subject(setup(), _clock);
    int notified = 0;
    QObject::connect(&subject, &Updater::changed, [&] { ++notified; });
    testing::await(subject.install());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(subject.message(), QString());
    EXPECT_TRUE(_standin.requests().empty());
}

} // namespace
} // namespace df

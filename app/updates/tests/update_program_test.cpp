// The shipped program updating itself under Xvfb: a copy of the built bundle in a folder whose
// name has a space and quotes, with TMPDIR holding a space too, finds release 0.1.1 on the
// stand-in's site (the same bundle stamped 0.1.1, plus a file "a b/c d"), announces it, and on
// "Update now" downloads the slowly arriving archive, hands over and ends; the new program then
// runs from the install folder, whose files are the archive's, and announces nothing.

#include "program_fixture.h"
#include "zip_maker.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <df_testkit/await_task.h>
#include <signal.h>

namespace df {
namespace {

using namespace df::testing;

const QString kArchiveName = QStringLiteral("dovel-fennet-0.1.1.zip");
const QString kArchivePath = QStringLiteral("/releases/") + kArchiveName;

// Every file under `folder` by its relative path, with the SHA-256 of its content.
std::map<QString, QByteArray> filesOf(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(path)]
                = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    return files;
}

// The ids of the processes whose program is `program`.
QList<qint64> runningFrom(const QString &program)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            found.append(pid);
    }
    return found;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(
        from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(info.filePath());
        if (info.isDir() ? !QDir().mkpath(target) : !QFile::copy(info.filePath(), target))
            return false;
    }
    return true;
}

class UpdateProgram : public ProgramFlow
{
protected:
    void SetUp() override
    {
        ProgramFlow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(_work.isValid());
        // The stand-in again, now with the maker's site.
        _standin.reset();
        _standin = std::make_unique<StandinProcess>(QStringList { QStringLiteral("--port"),
                                                                  QString::number(_backendPort),
                                                                  QStringLiteral("--site"),
                                                                  site() });
        ASSERT_TRUE(QDir().mkpath(site()));
        ASSERT_TRUE(QDir().mkpath(tmp()));

        // The program folder: the built bundle without the stand-in, its debugging sections
        // stripped so the release stays well under the download cap.
        ASSERT_TRUE(copyTree(QStringLiteral(DF_BUNDLE_DIR), install()));
        QFile::remove(install() + QStringLiteral("/df-standin"));
        QStringList binaries;
        QDirIterator it(install(),
                        { QStringLiteral("*.so"), QStringLiteral("DovelFennet") },
                        QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            binaries << it.next();
        const auto [stripped, output]
            = runTool(QProcessEnvironment::systemEnvironment(),
                      "strip",
                      QStringList { QStringLiteral("--strip-debug") } + binaries);
        ASSERT_EQ(stripped, 0) << output.toStdString();

        // The release: the same files stamped 0.1.1, and one more.
        const QString release = _work.filePath(QStringLiteral("release"));
        ASSERT_TRUE(copyTree(install(), release));
        ASSERT_TRUE(writeText(release + QStringLiteral("/data/version"), "0.1.1+test\n"));
        ASSERT_TRUE(QDir().mkpath(release + QStringLiteral("/a b")));
        ASSERT_TRUE(writeText(release + QStringLiteral("/a b/c d"), "a new file\n"));
        _release = filesOf(release);
        // The site serves "/releases/NAME" from the folder's own NAME.
        const QString archive = site() + QLatin1Char('/') + kArchiveName;
        ASSERT_TRUE(zipFolder(release, archive));
        QFile zip(archive);
        ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
        _archiveBytes = zip.size();
        const QByteArray digest
            = QCryptographicHash::hash(zip.readAll(), QCryptographicHash::Sha256).toHex();
        const Json manifest
            = { { "platforms",
                  { { "linux",
                      { { "version", "0.1.1" },
                        { "url", (_standin->baseUrl() + kArchivePath).toStdString() },
                        { "sha256", digest.toStdString() },
                        { "notes", "Smoother hugs." } } } } } };
        ASSERT_TRUE(writeText(site() + QStringLiteral("/updates.json"),
                              QByteArray::fromStdString(manifest.dump())));
    }

    void TearDown() override
    {
        for (const qint64 pid : runningFrom(install() + QStringLiteral("/DovelFennet")))
            ::kill(pid_t(pid), SIGKILL);
        ProgramFlow::TearDown();
    }

    static bool writeText(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text) == text.size();
    }

    QString site() const { return _work.filePath(QStringLiteral("site")); }
    QString tmp() const { return _work.filePath(QStringLiteral("tmp dir")); }
    QString install() const { return _work.filePath(QStringLiteral("Dovel Fennet 'test'")); }

    QProcess *startInstalled()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TMPDIR"), tmp());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(install() + QStringLiteral("/DovelFennet"), {});
        process->waitForStarted(kPatienceMs);
        _programs.push_back(std::move(process));
        return _programs.back().get();
    }

    // The prompt's filled button: the first run of the theme's plum on the window, which the
    // barrier dims everywhere but on the prompt's card.
    QRect filledButton(const QImage &image) const
    {
        const QRect window = windowRect();
        for (int y = window.bottom() - 2; y > window.top(); --y) {
            int run = 0;
            for (int x = window.left(); x < window.right(); ++x) {
                run = image.pixel(x, y) == kPlum ? run + 1 : 0;
                if (run == 40)
                    return QRect(x - 20, y - 6, 12, 12);
            }
        }
        return {};
    }

    // The barrier under the prompt: the window's right edge dimmed.
    bool barrierShows(const QImage &image) const
    {
        const QRect window = windowRect();
        if (image.isNull() || window.width() < 400)
            return false;
        return dimmedCream(image.pixelColor(window.right() - 12, window.center().y()), 71, 1);
    }

    // The fixture's requests() leaves the site out; the checks are counted here.
    int manifestRequests() const
    {
        int checks = 0;
        for (const auto &r : _standin->requests())
            checks
                += r.method == QStringLiteral("GET") && r.path == QStringLiteral("/updates.json");
        return checks;
    }

    QTemporaryDir _work;
    std::map<QString, QByteArray> _release;
    qint64 _archiveBytes = 0;
};

TEST_F(UpdateProgram, updatesItselfAndReopensFromTheInstallFolder)
{
    QProcess *old = startInstalled();
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow().isEmpty(); }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return barrierShows(screen()); }, kPatienceMs))
        << "the prompt: " << log().toStdString();
    waitUntil([] { return false; }, 1000);
    const QImage prompt = screen(QStringLiteral("update-prompt"));
    const QRect updateNow = filledButton(prompt);
    ASSERT_FALSE(updateNow.isEmpty()) << "no filled button on the prompt";

    // The archive arrives in pieces over several seconds, so the spinner row can be seen.
    _standin->addFault(
        { { "path", kArchivePath.toStdString() },
          { "trickle",
            { { "bytes", std::max<qint64>(_archiveBytes / 12, 1) }, { "everyMs", 500 } } } });
    click(updateNow);
    waitUntil([] { return false; }, 1500);
    screen(QStringLiteral("update-downloading"));
    EXPECT_EQ(old->state(), QProcess::Running) << "still downloading";

    // The old program ends; the new one runs from the install folder.
    ASSERT_TRUE(old->waitForFinished(kPatienceMs)) << log().toStdString();
    EXPECT_EQ(old->exitStatus(), QProcess::NormalExit);
    const QString program = install() + QStringLiteral("/DovelFennet");
    ASSERT_TRUE(waitUntil([&] { return !runningFrom(program).isEmpty(); }, kPatienceMs))
        << log().toStdString();
    EXPECT_EQ(filesOf(install()), _release);

    // It is 0.1.1 now: its own check finds nothing newer and shows no prompt.
    const int checks = manifestRequests();
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow().isEmpty(); }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return manifestRequests() > checks; }, kPatienceMs));
    waitUntil([] { return false; }, 3000);
    EXPECT_FALSE(barrierShows(screen(QStringLiteral("update-reopened"))));
    EXPECT_EQ(logged(QStringLiteral("update: handed over to the install script")), 1);
}

} // namespace
} // namespace df

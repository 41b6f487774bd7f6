// The shipped program updating itself under Xvfb: a copy of the built bundle in a folder whose
// name has a space and quotes, with TMPDIR holding a space too. A first run signs up while the
// stand-in's site offers nothing; then the site offers release 0.1.1 (the same bundle stamped
// 0.1.1, plus a file "a b/c d"). The next start announces it, and on "Update now" downloads the
// slowly arriving archive, goes offline and ends; the new program then runs from the install
// folder, whose files are the archive's, announces nothing and tells its version on the About
// page. A program folder the program cannot change (mode bits it has no power over, or a
// read-only mount that refuses root too) is an outcome, not a failure: the prompt tells where the
// verified new program lies, the log names both folders, nothing changes, the old program started
// again keeps that folder, a new try from the About page clears it for its own, and once the new
// program has run from there the old one's next start takes it. What the windows say is read as
// a screen reader hears it.

#include "accessible_tree.h"
#include "program_fixture.h"
#include "zip_maker.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <df_build/paths.h>
#include <df_testkit/await_task.h>
#include <signal.h>
#include <unistd.h>

namespace df {
namespace {

using namespace df::testing;

const QString kArchiveName = QStringLiteral("dovel-fennet-0.1.1.zip");
const QString kArchivePath = QStringLiteral("/releases/") + kArchiveName;
const QString kPromptTitle = QStringLiteral("A little update is ready ♡");
const QString kDownloading = QStringLiteral("Downloading and checking the update…");
// Mounts folder $1 over itself read-only; in a mount namespace of its own, only there.
const QString kReadOnlyMount
    = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"");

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

// How a test starts the program of the install folder.
enum class Start {
    asAPersonDoes,
    // As its folder's owner without root's power over permissions, so that a folder made
    // read-only stays read-only to it.
    withoutOverride,
    // In a mount namespace of its own where its folder is mounted read-only: no one, root
    // included, can change the folder, whatever its mode bits say.
    inAReadOnlyMount,
};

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
        ASSERT_TRUE(copyTree(df::paths::bundle(), install()));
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
        _manifest = QByteArray::fromStdString(manifest.dump());
        startAccessibilityBus();
        if (IsSkipped() || HasFatalFailure())
            return;
        _tree = std::make_unique<AccessibleTree>(_busAddress);
        ASSERT_TRUE(_tree->ready()) << "no accessibility bus";
    }

    void TearDown() override
    {
        // The new program runs in a session of its own: all of it goes.
        for (const qint64 pid : runningFrom(install() + QStringLiteral("/DovelFennet"))) {
            const pid_t leader = pid_t(pid);
            ::kill(::getsid(leader) == leader ? -leader : leader, SIGKILL);
        }
        waitUntil([&] { return runningFrom(install() + QStringLiteral("/DovelFennet")).isEmpty(); },
                  kEndPatienceMs);
        _tree.reset();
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

    bool publish() const { return writeText(site() + QStringLiteral("/updates.json"), _manifest); }

    // Whether this machine can give a program a private read-only mount (root in a container
    // may lack the right to mount).
    std::optional<QString> cannotMountReadOnly() const
    {
        const QString probe = _work.filePath(QStringLiteral("probe"));
        if (!QDir().mkpath(probe))
            return QStringLiteral("no probe folder");
        const auto [code, output]
            = runTool(QProcessEnvironment::systemEnvironment(),
                      "unshare",
                      { QStringLiteral("--mount"),
                        QStringLiteral("--"),
                        QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        kReadOnlyMount + QStringLiteral(" && ! touch \"$1/x\""),
                        QStringLiteral("sh"),
                        probe });
        if (code != 0)
            return QStringLiteral("unshare --mount with a read-only bind mount: ") + output;
        return std::nullopt;
    }

    // The program of the install folder (or of `folder`), as a person starts it; what it starts
    // inherits this.
    QProcess *startInstalled(Start how = Start::asAPersonDoes, const QString &folder = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program
            = (folder.isEmpty() ? install() : folder) + QStringLiteral("/DovelFennet");
        if (how == Start::withoutOverride && ::geteuid() == 0)
            process->start(
                QStringLiteral("setpriv"),
                { QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), program });
        else if (how == Start::inAReadOnlyMount)
            process->start(QStringLiteral("unshare"),
                           { QStringLiteral("--mount"),
                             QStringLiteral("--"),
                             QStringLiteral("/bin/sh"),
                             QStringLiteral("-c"),
                             kReadOnlyMount + QStringLiteral(" && exec \"$1/DovelFennet\""),
                             QStringLiteral("sh"),
                             install() });
        else
            process->start(program, {});
        process->waitForStarted(kPatienceMs);
        _programs.push_back(std::move(process));
        return _programs.back().get();
    }

    // Whether an element named `name` shows.
    bool shows(const QString &name) { return _tree->find(name).has_value(); }

    // Clicks the element named `name` once it shows.
    bool press(const QString &name)
    {
        std::optional<Accessible> element;
        if (!waitUntil([&] { return (element = _tree->find(name)).has_value(); }, kPatienceMs)
            || element->box.isEmpty())
            return false;
        click(element->box);
        return true;
    }

    // The barrier under the prompt: the window's right edge dimmed.
    bool barrierShows(const QImage &image) const
    {
        const QRect window = windowRect();
        if (image.isNull() || window.width() < 400)
            return false;
        return dimmedCream(image.pixelColor(window.right() - 12, window.center().y()), 71, 1);
    }

    // The first run: signed up while the site offers nothing, then ended.
    void signUpFirst()
    {
        seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
        QProcess *first = startInstalled();
        ASSERT_TRUE(waitUntil([&] { return !visibleWindow().isEmpty(); }, kPatienceMs));
        signUp(QStringLiteral("zoe@example.com"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(chooseName()) << "the name prompt: " << log().toStdString();
        ASSERT_TRUE(waitForHome());
        EXPECT_FALSE(shows(kPromptTitle));
        ASSERT_TRUE(close(first));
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
    QByteArray _manifest;
    std::unique_ptr<AccessibleTree> _tree;
};

TEST_F(UpdateProgram, updatesItselfAndReopensFromTheInstallFolder)
{
    // A first run signs up while the site has no release, and ends.
    signUpFirst();
    if (HasFatalFailure())
        return;

    // What an earlier try left (its script cut short) goes when the program starts.
    const QDir temporary(tmp());
    const QStringList updates { QStringLiteral("df-update-*") };
    ASSERT_TRUE(temporary.mkpath(QStringLiteral("df-update-LeFt12/expanded/data")));

    // The next start finds 0.1.1 and announces it over the home screen.
    ASSERT_TRUE(publish());
    QProcess *old = startInstalled();
    ASSERT_TRUE(waitUntil([&] { return shows(kPromptTitle); }, kPatienceMs))
        << "the prompt: " << log().toStdString();
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs), QStringList());
    EXPECT_TRUE(shows(QStringLiteral("Dovel Fennet 0.1.1 · you have 0.1.0")));
    EXPECT_TRUE(barrierShows(screen(QStringLiteral("update-prompt"))));

    // The archive arrives in pieces over several seconds: the spinner row shows meanwhile.
    _standin->addFault(
        { { "path", kArchivePath.toStdString() },
          { "trickle",
            { { "bytes", std::max<qint64>(_archiveBytes / 16, 1) }, { "everyMs", 500 } } } });
    _standin->clearRequests();
    ASSERT_TRUE(press(QStringLiteral("Update now")));
    ASSERT_TRUE(waitUntil([&] { return shows(kDownloading); }, kPatienceMs)) << log().toStdString();
    screen(QStringLiteral("update-downloading"));
    EXPECT_EQ(old->state(), QProcess::Running) << "still downloading";

    // The old program goes offline and ends; the new one runs from the install folder with
    // the archive's files.
    ASSERT_TRUE(old->waitForFinished(kPatienceMs)) << log().toStdString();
    EXPECT_EQ(old->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old->exitCode(), 0);
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /functions/v1/relay/v2/offline")));
    const QString program = install() + QStringLiteral("/DovelFennet");
    ASSERT_TRUE(waitUntil([&] { return !runningFrom(program).isEmpty(); }, kPatienceMs))
        << log().toStdString();
    EXPECT_EQ(filesOf(install()), _release);
    EXPECT_EQ(logged(QStringLiteral("update: handed over to the install script")), 1);

    // It is 0.1.1 now and signed in still; the About page tells its version, its own check
    // found nothing newer, and no prompt shows.
    ASSERT_TRUE(waitForHome()) << log().toStdString();
    screen(QStringLiteral("update-reopened"));
    ASSERT_TRUE(press(QStringLiteral("Settings")));
    ASSERT_TRUE(press(QStringLiteral("About & help")));
    EXPECT_TRUE(
        waitUntil([&] { return shows(QStringLiteral("App updates · 0.1.1")); }, kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("You’re up to date (0.1.1).")); },
                          kPatienceMs));
    EXPECT_FALSE(shows(kPromptTitle));
    EXPECT_FALSE(barrierShows(screen(QStringLiteral("update-about"))));
    EXPECT_EQ(manifestRequests(), 1) << "the new program checked once";
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs), QStringList())
        << "nothing of the update is left in the temporary folder";
}

class ReadOnlyProgramFolder : public UpdateProgram, public ::testing::WithParamInterface<Start>
{
};

TEST_P(ReadOnlyProgramFolder, tellsWhereTheVerifiedProgramLiesAndANewTryClearsIt)
{
    const Start how = GetParam();
    if (how == Start::inAReadOnlyMount) {
        if (const std::optional<QString> why = cannotMountReadOnly())
            DF_CANNOT_RUN() << why->toStdString();
    }
    signUpFirst();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(publish());
    const std::map<QString, QByteArray> before = filesOf(install());
    const QFileDevice::Permissions writable = QFile::permissions(install());
    const auto restore = qScopeGuard([&] { QFile::setPermissions(install(), writable); });
    if (how == Start::withoutOverride) {
        ASSERT_TRUE(QFile::setPermissions(install(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
    }
    QProcess *program = startInstalled(how);
    ASSERT_TRUE(waitUntil([&] { return shows(kPromptTitle); }, kPatienceMs))
        << "the prompt: " << log().toStdString();

    // The sentence of the outcome names the expanded release in this try's temporary folder.
    const QRegularExpression sentence(
        QStringLiteral("^Update verified, but this folder cannot be changed\\. Run the new "
                       "DovelFennet from (")
        + QRegularExpression::escape(tmp()) + QStringLiteral("/df-update-\\w+)/expanded\\.$"));
    const auto outcome = [this] {
        for (const Accessible &element : _tree->showing()) {
            if (element.name.startsWith(QStringLiteral("Update verified"))
                || element.name.startsWith(QStringLiteral("Update not installed")))
                return element.name;
        }
        return QString();
    };
    ASSERT_TRUE(press(QStringLiteral("Update now")));
    QString said;
    ASSERT_TRUE(waitUntil([&] { return !(said = outcome()).isEmpty(); }, kPatienceMs))
        << log().toStdString();
    const QRegularExpressionMatch told = sentence.match(said);
    ASSERT_TRUE(told.hasMatch()) << said.toStdString();
    const QString folder = told.captured(1);
    EXPECT_TRUE(shows(QStringLiteral("Close")));
    EXPECT_FALSE(shows(QStringLiteral("Try again"))) << "nothing failed";
    screen(QStringLiteral("update-folder-read-only"));
    // The new program lies there whole; the log names both folders once.
    EXPECT_EQ(filesOf(folder + QStringLiteral("/expanded")), _release);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/update.zip")))
        << "only the program to run is kept";
    EXPECT_EQ(logged(QStringLiteral("update: the program's folder ") + install()
                     + QStringLiteral(" cannot be changed; the verified new version is in ")
                     + folder + QStringLiteral("/expanded")),
              1)
        << log().toStdString();
    EXPECT_EQ(program->state(), QProcess::Running) << "nothing was handed over";
    EXPECT_EQ(logged(QStringLiteral("update: handed over to the install script")), 0);
    EXPECT_EQ(filesOf(install()), before);
    const QDir temporary(tmp());
    const QStringList updates { QStringLiteral("df-update-*") };
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs),
              QStringList { QFileInfo(folder).fileName() });

    // The old program, started again, keeps that folder for the person to run the new one from,
    // and tells of the update again.
    ASSERT_TRUE(press(QStringLiteral("Close")));
    ASSERT_TRUE(close(program));
    program = startInstalled(how);
    ASSERT_TRUE(waitUntil([&] { return shows(kPromptTitle); }, kPatienceMs))
        << "the prompt again: " << log().toStdString();
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs),
              QStringList { QFileInfo(folder).fileName() });
    EXPECT_EQ(filesOf(folder + QStringLiteral("/expanded")), _release);
    ASSERT_TRUE(press(QStringLiteral("Later")));

    // A new try from the About page clears that folder for its own, which it names instead.
    ASSERT_TRUE(press(QStringLiteral("Settings")));
    ASSERT_TRUE(press(QStringLiteral("About & help")));
    ASSERT_TRUE(press(QStringLiteral("Update to 0.1.1")));
    QString again;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QRegularExpressionMatch m = sentence.match(outcome());
            return m.hasMatch() && (again = m.captured(1)) != folder;
        },
        kPatienceMs))
        << log().toStdString();
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs),
              QStringList { QFileInfo(again).fileName() });
    screen(QStringLiteral("update-folder-read-only-about"));
    EXPECT_EQ(filesOf(install()), before);

    // The person runs the new program from there, as told; once it has run, the old program's
    // next start takes the folder.
    ASSERT_TRUE(close(program));
    QProcess *fresh = startInstalled(Start::asAPersonDoes, again + QStringLiteral("/expanded"));
    ASSERT_TRUE(waitForHome()) << log().toStdString();
    EXPECT_FALSE(shows(kPromptTitle)) << "the new program has nothing newer to tell";
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs),
              QStringList { QFileInfo(again).fileName() });
    ASSERT_TRUE(close(fresh));
    program = startInstalled(how);
    ASSERT_TRUE(waitUntil([&] { return shows(kPromptTitle); }, kPatienceMs))
        << "the prompt: " << log().toStdString();
    EXPECT_EQ(temporary.entryList(updates, QDir::Dirs), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Ways,
                         ReadOnlyProgramFolder,
                         ::testing::Values(Start::withoutOverride, Start::inAReadOnlyMount),
                         [](const ::testing::TestParamInfo<Start> &info) {
                             return info.param == Start::withoutOverride
                                 ? std::string("modeBitsWithoutRootsOverride")
                                 : std::string("readOnlyMount");
                         });

} // namespace
} // namespace df

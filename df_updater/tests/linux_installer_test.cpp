// The Linux installer from a stored archive to the hand-over: a good release starts the script
// detached and the orderly end once; a refused or wrong archive (another release's version among
// them) ends in its sentence, and a folder that cannot be changed in the sentence that tells
// where the verified new program lies, each with the program folder untouched and nothing
// started.

#include "zip_maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <df_updater/linux_installer.h>
#include <df_updater/update_exception.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace df {
namespace {

using testing::writeFile;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

// An unreadable or absent file yields "<missing>", not empty bytes, so a comparison can tell a
// file that was never copied from one that is empty.
QByteArray installedContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Root writes into read-only folders; while this lives, this thread does not.
class WithoutOverride
{
public:
    // Clears the override only in the effective set and leaves it in the permitted set, which is
    // what lets the destructor raise it again. Capabilities belong to a thread: one started
    // meanwhile inherits the reduced set, one already running keeps its own. For an ordinary user
    // the bit is already clear and nothing changes.
    WithoutOverride()
    {
        // On failure _held stays false, so the destructor never writes back a _saved that was not
        // filled.
        if (::syscall(SYS_capget, &_header, _saved) != 0)
            return;
        // Version 3 of the interface splits the capabilities over two 32-bit words.
        // CAP_DAC_OVERRIDE is number 1, so it sits in the first word, as the mask 1u << 1 = 2.
        __user_cap_data_struct reduced[2] = { _saved[0], _saved[1] };
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        _held = ::syscall(SYS_capset, &_header, reduced) == 0;
    }
    ~WithoutOverride()
    {
        if (_held)
            ::syscall(SYS_capset, &_header, _saved);
    }

private:
    // Process id 0 means the calling thread, so the object must be destroyed on the thread that
    // made it.
    __user_cap_header_struct _header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct _saved[2] {};
    bool _held = false;
};

class LinuxInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_work.isValid());
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/DovelFennet"), program("old"), 0755));
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/data/app.so"), "old library"));
        ASSERT_TRUE(QDir().mkpath(update()));
        // Taken once the program folder is complete; the tests that expect no change compare
        // against it.
        _before = testing::treeHash(install());
    }

    // The space and the single quotes make unquoted or badly quoted paths fail.
    QString install() const { return _work.filePath(QStringLiteral("Dovel Fennet 'test'")); }
    QString update() const { return _work.filePath(QStringLiteral("tmp dir/df-update-x1")); }
    QString archive() const { return update() + QStringLiteral("/update.zip"); }
    QString started(const char *which) const
    {
        return _work.filePath(QStringLiteral("started-") + QLatin1String(which));
    }
    QByteArray program(const char *which) const
    {
        // The shell writes its own process id, so the file's existence shows that this program
        // ran. The single quotes hold because started() lies directly in the work folder, not in
        // the install folder, whose name has quotes.
        return "#!/bin/sh\necho $$ > '" + started(which).toUtf8() + "'\n";
    }

    // The script will wait for `pid` to end. The callback only counts, so the test process
    // survives the "exit" and _exits adds up over every installer a test makes.
    LinuxInstaller installer(qint64 pid)
    {
        return LinuxInstaller({ [this] { ++_exits; },
                                install() + QStringLiteral("/DovelFennet"),
                                pid,
                                _work.filePath(QStringLiteral("dovel.log")),
                                {} });
    }

    std::vector<ZipEntry> release() const
    {
        // The version entry carries a build tail and a newline: "0.1.1+build7\n" must be accepted
        // where 0.1.1 was announced.
        return { { QStringLiteral("DovelFennet"), program("new"), Kind::file, 0755 },
                 { QStringLiteral("data/app.so"), "new library" },
                 { QStringLiteral("data/version"), "0.1.1+build7\n" },
                 { QStringLiteral("a b/c d"), "spaced" } };
    }

    // The release with another "data/version" text, or none.
    std::vector<ZipEntry> stamped(std::optional<QByteArray> version) const
    {
        // The original entry is removed first, so the name occurs at most once. No value leaves
        // the file out, while an empty value still adds an empty file.
        std::vector<ZipEntry> entries = release();
        std::erase_if(entries, [](const ZipEntry &entry) {
            return entry.name == QStringLiteral("data/version");
        });
        if (version)
            entries.push_back({ QStringLiteral("data/version"), *version });
        return entries;
    }

    QTemporaryDir _work;
    QByteArray _before;
    int _exits = 0;
};

TEST_F(LinuxInstallerTest, handsAGoodReleaseToTheScriptAndEndsTheApplicationOnce)
{
    ASSERT_TRUE(testing::writeZip(archive(), release()));
    // The old process ends only when the test says so: the script must wait for it.
    QProcess old;
    old.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    ASSERT_TRUE(old.waitForStarted(testing::kPatienceMs));

    // The installer is a temporary that lives to the end of this full expression, so the wait has
    // to happen inside it. An empty outcome means the hand-over took place; a text would be a
    // sentence for the user.
    const std::optional<QString> outcome
        = testing::await(installer(old.processId()).install(archive(), QStringLiteral("0.1.1")));

    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_EQ(_exits, 1);
    EXPECT_EQ(installedContentOf(update() + QStringLiteral("/install.sh")),
              LinuxInstaller::script());
    EXPECT_FALSE(QFileInfo::exists(archive())) << "the archive goes once it is expanded";
    // The old process is still sleeping here, so the new program must not have run yet.
    EXPECT_FALSE(QFileInfo::exists(started("new")));
    old.kill();
    // A killed child keeps its process id until its parent has reaped it; this wait sees that done
    // before the new program is expected.
    ASSERT_TRUE(old.waitForFinished(testing::kPatienceMs));
    // The script is detached and gives no handle to wait on, so the test polls for the new
    // program's file. The copy precedes the start, so the contents can be checked straight
    // afterwards.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(started("new")); },
                                   testing::kPatienceMs));
    EXPECT_EQ(installedContentOf(install() + QStringLiteral("/data/app.so")), "new library");
    EXPECT_EQ(installedContentOf(install() + QStringLiteral("/a b/c d")), "spaced");
    EXPECT_TRUE(
        testing::waitUntil([&] { return !QFileInfo::exists(update()); }, testing::kPatienceMs))
        << "the update's folder goes once the new program runs";
}

TEST_F(LinuxInstallerTest, refusedOrWrongArchivesEndInTheirSentenceAndChangeNothing)
{
    const QString failedVerification = QStringLiteral("The update package failed verification.");
    const QString notOurs
        = QStringLiteral("The download wasn’t the expected Dovel Fennet release.");
    struct Case
    {
        const char *what;
        std::vector<ZipEntry> entries;
        QString sentence;
    };
    // Links and climbing names fail verification; a wrong layout or version is "not ours".
    // "0.1.11+build" begins with "0.1.1", so a mere prefix comparison would wrongly let it
    // through.
    const Case cases[] = {
        { "program one folder deeper",
          { { QStringLiteral("Dovel Fennet/DovelFennet"), "x", Kind::file, 0755 } },
          notOurs },
        { "program is a folder",
          { { QStringLiteral("DovelFennet/"), {}, Kind::folder },
            { QStringLiteral("DovelFennet/DovelFennet"), "x" } },
          notOurs },
        { "program is a link",
          { { QStringLiteral("DovelFennet"), "/bin/sh", Kind::symlink } },
          failedVerification },
        { "a name that climbs out",
          { { QStringLiteral("DovelFennet"), "x", Kind::file, 0755 },
            { QStringLiteral("../../x"), "x" } },
          failedVerification },
        // The list announced 0.1.1; its digest fits whatever archive the list's maker put there.
        { "an older release", stamped("0.1.0+build3\n"), notOurs },
        { "a newer release", stamped("0.1.2\n"), notOurs },
        { "a version with a longer tail", stamped("0.1.11+build\n"), notOurs },
        { "no version file", stamped(std::nullopt), notOurs },
        { "an empty version file", stamped(""), notOurs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty update folder, so nothing expanded by the previous one
        // can affect its result.
        QDir(update()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(update()));
        ASSERT_TRUE(testing::writeZip(archive(), c.entries));
        // A refusal must arrive as an exception; even a returned sentence counts as a failure
        // here. Neither check aborts the loop, so the remaining cases still run.
        try {
            testing::await(installer(::getpid()).install(archive(), QStringLiteral("0.1.1")));
            ADD_FAILURE() << "installed";
        } catch (const UpdateException &e) {
            EXPECT_EQ(e.message(), c.sentence);
        }
        EXPECT_FALSE(QFileInfo::exists(update() + QStringLiteral("/install.sh")));
        // From the "expanded" folder, "../../x" climbs past the update's folder and would land
        // here.
        EXPECT_FALSE(QFileInfo::exists(_work.filePath(QStringLiteral("tmp dir/x"))));
    }
    EXPECT_EQ(_exits, 0);
    EXPECT_EQ(testing::treeHash(install()), _before);
}

TEST_F(LinuxInstallerTest, aFolderThatCannotBeChangedTellsWhereTheNewProgramLies)
{
    ASSERT_TRUE(testing::writeZip(archive(), release()));
    ASSERT_TRUE(QFile::setPermissions(
        install(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Hashed again after the permissions change, so the comparison is with the folder as the
    // installer finds it.
    _before = testing::treeHash(install());

    std::optional<QString> outcome;
    {
        // Without this, root could write to the folder despite its mode and the installation would
        // go ahead. The block gives the capability back before the checks.
        const WithoutOverride readOnlyMeansReadOnly;
        outcome = testing::await(installer(::getpid()).install(archive(), QStringLiteral("0.1.1")));
    }

    EXPECT_EQ(outcome,
              QStringLiteral("Update verified, but this folder cannot be changed. Run the new "
                             "DovelFennet from ")
                  + update() + QStringLiteral("/expanded."));
    EXPECT_EQ(installedContentOf(update() + QStringLiteral("/expanded/DovelFennet")),
              program("new"));
    EXPECT_FALSE(QFileInfo::exists(update() + QStringLiteral("/install.sh")));
    EXPECT_FALSE(QFileInfo::exists(archive())) << "only the program to run is left";
    EXPECT_EQ(_exits, 0);
    EXPECT_EQ(testing::treeHash(install()), _before);
    // Deleting a folder's entries needs write permission on that folder, so it is restored for the
    // temporary folder's cleanup.
    QFile::setPermissions(install(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
} // namespace df

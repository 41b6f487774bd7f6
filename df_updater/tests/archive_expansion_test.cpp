// Expanding release archives: what a good archive becomes on disk, and every hostile archive
// refused at its first bad entry with nothing written outside the folder it expands into.

#include "zip_maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <df_testkit/testkit.h>
#include <df_updater/archive_expansion.h>
#include <sys/stat.h>

namespace df {
namespace {

using testing::ZipEntry;
using Kind = ZipEntry::Kind;

// Gives the permission bits together with setuid, setgid and sticky, or -1 when the path cannot be
// read. lstat describes a link itself, not what it points to.
int modeOf(const QString &path)
{
    // The struct keyword is needed because stat is also the name of a function; the braces zero
    // the value.
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// A file that cannot be opened gives a marker text rather than empty bytes, so a missing file
// cannot pass for an empty one such as that.txt.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A work folder with "tmp" (the archive and the folder it expands into) beside "outside", a
// canary tree that no archive may touch.
class ExpansionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_work.isValid());
        ASSERT_TRUE(QDir(_work.path()).mkpath(QStringLiteral("tmp")));
        ASSERT_TRUE(QDir(_work.path()).mkpath(QStringLiteral("outside/deep")));
        QFile canary(outside() + QStringLiteral("/deep/canary"));
        ASSERT_TRUE(canary.open(QIODevice::WriteOnly));
        canary.write("untouched");
        canary.close();
        // Taken after the canary is closed, so that its bytes are on disk and part of the hash
        // that later checks compare with.
        _outsideHash = testing::treeHash(outside());
    }

    QString tmp() const { return _work.filePath(QStringLiteral("tmp")); }
    QString outside() const { return _work.filePath(QStringLiteral("outside")); }
    QString archive() const { return tmp() + QStringLiteral("/update.zip"); }
    // SetUp does not create this folder: expandArchive makes it and is expected to refuse one that
    // already exists.
    QString expanded() const { return tmp() + QStringLiteral("/expanded"); }

    // Nothing outside the expanded folder changed: the canary tree, and the archive's own folder
    // holds only the archive and that folder.
    void expectNothingOutside() const
    {
        EXPECT_EQ(testing::treeHash(outside()), _outsideHash);
        // Both names are required, so this holds only once expandArchive has made its folder, even
        // when it then refuses the archive. Hidden files count as strays too.
        EXPECT_THAT(QDir(tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                    ::testing::UnorderedElementsAre(QStringLiteral("expanded"),
                                                    QStringLiteral("update.zip")));
        // The listing above catches ../x, which would land in tmp. This catches a name that climbs
        // one level further.
        EXPECT_FALSE(QFileInfo::exists(_work.filePath(QStringLiteral("x"))));
    }

    // Removed with its contents when the fixture goes, so each test starts from fresh folders.
    QTemporaryDir _work;
    QByteArray _outsideHash;
};

TEST_F(ExpansionTest, expandsFilesAndFoldersWithModesMaskedAndNamesKept)
{
    // No entry names "a b", deep, deep/er or the folder around n, so expansion has to create those
    // parents itself.
    ASSERT_TRUE(
        testing::writeZip(archive(),
                          {
                              { QStringLiteral("DovelFennet"), "program", Kind::file, 0755 },
                              { QStringLiteral("data/"), {}, Kind::folder, 0700 },
                              { QStringLiteral("data/app.so"), "library", Kind::file, 06777 },
                              { QStringLiteral("a b/c d"), "spaced", Kind::file, 0600 },
                              { QStringLiteral("empty/"), {}, Kind::folder, 0555 },
                              { QStringLiteral("deep/er/than/that.txt"), "", Kind::file, 0640 },
                              { QStringLiteral("unicodé ♡/n"), "u", Kind::file, 0644 },
                          }));

    const Expansion result = expandArchive(archive(), expanded());

    ASSERT_TRUE(result.ok()) << result.refusal.toStdString();
    const QString root = expanded() + QLatin1Char('/');
    EXPECT_EQ(contentOf(root + QStringLiteral("DovelFennet")), "program");
    EXPECT_EQ(contentOf(root + QStringLiteral("data/app.so")), "library");
    EXPECT_EQ(contentOf(root + QStringLiteral("a b/c d")), "spaced");
    EXPECT_EQ(contentOf(root + QStringLiteral("deep/er/than/that.txt")), "");
    EXPECT_EQ(contentOf(root + QStringLiteral("unicodé ♡/n")), "u");
    EXPECT_EQ(modeOf(root + QStringLiteral("DovelFennet")), 0755);
    // 06777 loses setuid and setgid (06000) and write for group and others (022), which leaves
    // 0755.
    EXPECT_EQ(modeOf(root + QStringLiteral("data/app.so")), 0755); // no setuid, no world write
    EXPECT_EQ(modeOf(root + QStringLiteral("a b/c d")), 0600);
    EXPECT_EQ(modeOf(root + QStringLiteral("data")), 0700);
    // Recorded as 0555; adding the owner's write bit, 0200, gives 0755.
    EXPECT_EQ(modeOf(root + QStringLiteral("empty")), 0755); // open to its owner
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("empty")).isDir());
    expectNothingOutside();
}

// One refused archive: a label for the test trace and a maker for the entries that go between the
// good first and last ones.
struct Hostile
{
    const char *what;
    // Built in the test, since some name the test's own folders.
    std::function<std::vector<ZipEntry>(const QString &outside)> entries;
};

// The content "bad" differs from the canary's "untouched", so an entry that lands on the canary
// changes the hash of the outside tree.
ZipEntry plain(const QString &name)
{
    return { name, "bad", Kind::file, 0644 };
}

// Each archive starts with a good file and ends with one after the bad entry, which must not be
// written: expansion stops at the first refusal.
const Hostile kHostile[] = {
    { "parent", [](const QString &) { return std::vector { plain(QStringLiteral("../x")) }; } },
    { "absolute",
      [](const QString &out) {
          // An absolute name aimed at the canary itself, where a write would show in the hash.
          return std::vector { plain(out + QStringLiteral("/deep/canary")) };
      } },
    { "climbing",
      [](const QString &) { return std::vector { plain(QStringLiteral("a/../../x")) }; } },
    { "backslash", [](const QString &) { return std::vector { plain(QStringLiteral("..\\x")) }; } },
    { "dot segment", [](const QString &) { return std::vector { plain(QStringLiteral("./x")) }; } },
    { "drive", [](const QString &) { return std::vector { plain(QStringLiteral("C:x")) }; } },
    { "symlink then through it",
      [](const QString &out) {
          // The content of a link entry is its target. Were the link made and followed,
          // link/deep/canary would resolve to the canary outside.
          return std::vector { ZipEntry { QStringLiteral("link"), out.toUtf8(), Kind::symlink },
                               plain(QStringLiteral("link/deep/canary")) };
      } },
    { "same name twice",
      [](const QString &) {
          // The test already puts an entry called first ahead of these, so the first of the two is
          // the one that repeats a name.
          return std::vector { plain(QStringLiteral("first")), plain(QStringLiteral("first")) };
      } },
    { "file where a folder is",
      [](const QString &) { return std::vector { plain(QStringLiteral("first/inside")) }; } },
};

TEST_F(ExpansionTest, refusesHostileEntriesAtTheFirstAndWritesNothingOutside)
{
    for (const Hostile &hostile : kHostile) {
        SCOPED_TRACE(hostile.what);
        // Both must go before each case. A leftover folder would be refused by itself, and the
        // case would pass without its bad entry being looked at.
        QFile::remove(archive());
        QDir(expanded()).removeRecursively();
        // This entry has to be a file for the last case, whose first/inside treats it as a folder.
        std::vector<ZipEntry> entries { plain(QStringLiteral("first")) };
        for (ZipEntry &entry : hostile.entries(outside()))
            entries.push_back(std::move(entry));
        entries.push_back(plain(QStringLiteral("after")));
        ASSERT_TRUE(testing::writeZip(archive(), entries));

        const Expansion result = expandArchive(archive(), expanded());

        EXPECT_FALSE(result.ok());
        // The good entry must be there, which shows that expansion got as far as the entries and
        // did not refuse the archive as a whole.
        EXPECT_TRUE(QFileInfo::exists(expanded() + QStringLiteral("/first")));
        EXPECT_FALSE(QFileInfo::exists(expanded() + QStringLiteral("/after")));
        expectNothingOutside();
    }
}

// The zip reader reads any entry that is not a folder or a link as a regular file, so an entry
// recorded as a fifo arrives as plain bytes, never as a special file.
TEST_F(ExpansionTest, anEntryRecordedAsAFifoBecomesAPlainFile)
{
    ASSERT_TRUE(testing::writeZip(archive(), { { QStringLiteral("pipe"), "bytes", Kind::fifo } }));

    ASSERT_TRUE(expandArchive(archive(), expanded()).ok());

    struct stat status
    {
    };
    // lstat reads the type without opening the path; opening a real fifo that has no writer could
    // block.
    ASSERT_EQ(::lstat(QFile::encodeName(expanded() + QStringLiteral("/pipe")).constData(), &status),
              0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(contentOf(expanded() + QStringLiteral("/pipe")), "bytes");
    expectNothingOutside();
}

TEST_F(ExpansionTest, refusesWhatIsNoZipAndAnExistingTarget)
{
    // A well-formed tar under the zip's name, so that the content and not the name has to decide.
    ASSERT_TRUE(testing::writeTar(archive(), { plain(QStringLiteral("DovelFennet")) }));
    EXPECT_FALSE(expandArchive(archive(), expanded()).ok());
    EXPECT_TRUE(QDir(expanded()).isEmpty());

    QFile::remove(archive());
    QFile garbage(archive());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'z'));
    garbage.close();
    QDir(expanded()).removeRecursively();
    EXPECT_FALSE(expandArchive(archive(), expanded()).ok());

    // An earlier expansion is never written into.
    ASSERT_TRUE(testing::writeZip(archive(), { plain(QStringLiteral("DovelFennet")) }));
    // The folder is the one left by the refused garbage above, so this valid archive can fail only
    // because its target exists.
    EXPECT_FALSE(expandArchive(archive(), expanded()).ok());
    EXPECT_TRUE(QDir(expanded()).isEmpty());
    expectNothingOutside();
}

TEST_F(ExpansionTest, capsEntriesAndBytesWrittenWhateverTheHeadersClaim)
{
    // At the cap passes, one more is refused.
    const ExpansionLimits small { 3, 100 };
    // Exactly at both caps: three entries, with the folder counted as one, and 50 + 50 = 100
    // bytes.
    ASSERT_TRUE(testing::writeZip(archive(),
                                  { { QStringLiteral("a"), QByteArray(50, 'a') },
                                    { QStringLiteral("b/"), {}, Kind::folder },
                                    { QStringLiteral("b/c"), QByteArray(50, 'c') } }));
    EXPECT_TRUE(expandArchive(archive(), expanded(), small).ok());

    struct Case
    {
        const char *what;
        std::vector<ZipEntry> entries;
    };
    // Each case passes one cap only. Four entries of 3 bytes make 12 bytes, well under 100, and 50
    // + 51 = 101 bytes come from just two entries.
    const Case cases[] = {
        { "four entries", { plain("a"), plain("b"), plain("c"), plain("d") } },
        { "101 bytes",
          { { QStringLiteral("a"), QByteArray(50, 'a') },
            { QStringLiteral("b"), QByteArray(51, 'b') } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(archive());
        QDir(expanded()).removeRecursively();
        ASSERT_TRUE(testing::writeZip(archive(), c.entries));
        EXPECT_FALSE(expandArchive(archive(), expanded(), small).ok());
    }
    expectNothingOutside();
}

TEST_F(ExpansionTest, theDefaultCapsStopAHundredThousandEntriesAndAZipBomb)
{
    std::vector<ZipEntry> many;
    for (int i = 0; i < 100000; ++i)
        many.push_back({ QString::number(i), "", Kind::file });
    ASSERT_TRUE(testing::writeZip(archive(), many));
    EXPECT_FALSE(expandArchive(archive(), expanded()).ok());
    // count() includes . and .., hence the 2 taken off. Exactly maxEntries files are left, so the
    // entry after the cap is refused before it is written.
    EXPECT_EQ(QDir(expanded()).count() - 2, uint(ExpansionLimits().maxEntries));

    QFile::remove(archive());
    QDir(expanded()).removeRecursively();
    ZipEntry bomb { QStringLiteral("DovelFennet"), {}, Kind::file, 0755 };
    // One byte past the default cap, set as a size without supplying the content here.
    bomb.size = ExpansionLimits().maxBytes + 1;
    ASSERT_TRUE(testing::writeZip(archive(), { bomb }));
    // 4 << 20 is 4 MiB. The archive has to stay small while its content passes the cap, so that
    // only a limit on expanded bytes can stop it.
    EXPECT_LT(QFileInfo(archive()).size(), 4 << 20);
    EXPECT_FALSE(expandArchive(archive(), expanded()).ok());
    // A partly written file may remain, but no larger than the cap. If there is no file, its size
    // reads as 0 and passes as well.
    EXPECT_LE(QFileInfo(expanded() + QStringLiteral("/DovelFennet")).size(),
              ExpansionLimits().maxBytes);
    expectNothingOutside();
}

TEST(EntryNames, onlyPlainRelativeNamesPass)
{
    // "a..b" and "..." are ordinary names: only a segment that is exactly . or .. refers to a
    // folder.
    for (const char *name : { "a", "a/b", "a b/c d", ".hidden", "a..b", "...", "ü/♡" })
        EXPECT_TRUE(isPlainEntryName(QString::fromUtf8(name))) << name;
    // An empty segment is refused at the start, in the middle and at the end, and so is a colon
    // wherever it stands, which covers "a:b" as well as the drive form "C:a".
    for (const char *name : { "",
                              "/",
                              "/a",
                              "a//b",
                              "a/",
                              ".",
                              "..",
                              "./a",
                              "a/.",
                              "a/..",
                              "a/../b",
                              "..\\a",
                              "a\\b",
                              "C:a",
                              "a:b" })
        EXPECT_FALSE(isPlainEntryName(QString::fromUtf8(name))) << name;
}

} // namespace
} // namespace df

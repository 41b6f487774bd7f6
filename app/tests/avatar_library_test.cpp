// The picture library on a real folder: what is listed, what is written, and what never is.
#include "avatars/avatar_library.h"
#include "state/tests/state_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <sys/resource.h>

namespace df {
namespace {

using testing::run;
using Pictures = AvatarLibrary::Pictures;

// Each test gets its own temporary root, so nothing carries over between them. The tests mostly
// load the user "ab12" while the folder on disk is "AB12", which checks the change to upper case
// along the way.
class AvatarLibraryTest : public ::testing::Test
{
protected:
    // The path is spelled out here and not asked of the library, so a change in the layout on disk
    // makes the tests fail.
    QString library() const { return QDir(root.path()).filePath(QStringLiteral("ai_library")); }
    QString userFolder(const QString &user = QStringLiteral("AB12")) const
    {
        return QDir(library()).filePath(user);
    }
    // A set folder written by hand, one file per name.
    QString makeSet(const QString &id, const QStringList &files, const QString &user = "AB12")
    {
        const QString folder = QDir(userFolder(user)).filePath(id);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
        // must return the folder.
        EXPECT_TRUE(QDir().mkpath(folder));
        // Each file holds its own name as its bytes. That is enough for listing, which goes by
        // names, sizes and links here and not by picture content.
        for (const QString &file : files)
            write(QDir(folder).filePath(file), file.toUtf8());
        return folder;
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A file that can't be opened reads as empty, so a missing file shows up as a mismatch
        // with the expected bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList ids() const
    {
        QStringList found;
        for (const SavedAvatar &avatar : lib.avatars())
            found << avatar.id();
        return found;
    }
    // Every file and folder under the root, links included, relative to it.
    QStringList everything() const
    {
        QStringList found;
        // Hidden and system entries are included so that a leftover temporary file or a broken
        // link would be seen. Links are listed but not entered, as the iterator isn't told to
        // follow them.
        QDirIterator it(root.path(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(root.path()).relativeFilePath(it.next());
        // The iterator promises no order, and the tests compare whole lists.
        found.sort();
        return found;
    }
    // The fake clock moves only when a test advances it, so a test can work out the id of a set
    // after adding it.
    qint64 nowMs() const { return clock.now().toMSecsSinceEpoch(); }

    QTemporaryDir root;
    testing::FakeClock clock;
    AvatarLibrary lib { root.path(), clock };
    QSignalSpy changes { &lib, &AvatarLibrary::changed };
};

TEST_F(AvatarLibraryTest, NoFolderYetLoadsAnEmptyListAndNotifies)
{
    run(lib.load(QStringLiteral("ab12")));
    EXPECT_EQ(lib.userId(), QStringLiteral("ab12"));
    EXPECT_TRUE(lib.avatars().isEmpty());
    // Loading nothing still sends the signal, so a listener learns that the load has ended.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(AvatarLibraryTest, ListsSetsWithAMainPictureNewestFirst)
{
    // The sets are made out of order, so neither the order of creation nor its reverse gives the
    // expected list. The text file must not appear among the set's pictures.
    makeSet("1768478400001", { "main.png", "wave.png", "notes.txt" });
    makeSet("1768478400003", { "main.png" });
    makeSet("1768478400002", { "wave.png" });
    // Two names that differ only in case must not keep the set from being listed or list it twice.
    makeSet("1768478400000", { "main.png", "main.PNG" });
    run(lib.load(QStringLiteral("ab12")));
    EXPECT_EQ(ids(), QStringList({ "1768478400003", "1768478400001", "1768478400000" }));
    const SavedAvatar &two = lib.avatars().at(1);
    EXPECT_EQ(two.files.keys(), QStringList({ "main", "wave" }));
    EXPECT_EQ(two.files.value("wave"), QDir(two.folder).filePath("wave.png"));
    // The set without "main" is not listed but stays on disk.
    EXPECT_TRUE(QFile::exists(QDir(userFolder()).filePath("1768478400002/wave.png")));
}

TEST_F(AvatarLibraryTest, LinksAreNeitherListedNorFollowed)
{
    // The folder outside has a valid set name and a main picture, so being reached through a link
    // is the only reason to leave it out.
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath("1768478400009");
    QDir().mkpath(outside);
    write(QDir(outside).filePath("main.png"), "outside");
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "a linked set folder",
          [&] {
              makeSet("1768478400001", { "main.png" });
              QDir().mkpath(userFolder());
              QFile::link(outside, QDir(userFolder()).filePath("1768478400009"));
          },
          { "1768478400001" } },
        { "a linked main picture",
          [&] {
              // The set folder itself is real, but its main picture is a link. Without that
              // picture only "wave" is left, and a set without "main" is not listed.
              const QString set = makeSet("1768478400002", { "wave.png" });
              QFile::link(QDir(outside).filePath("main.png"), QDir(set).filePath("main.png"));
          },
          {} },
        { "a linked user folder",
          [&] {
              // Only the library folder is made, because the link has to take the user folder's
              // own name.
              QDir().mkpath(library());
              QFile::link(elsewhere.path(), userFolder());
          },
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty library; otherwise the last one could not put its link
        // where the user folder already stands. The removal deletes links without touching what
        // they point to.
        QDir(library()).removeRecursively();
        c.arrange();
        run(lib.load(QStringLiteral("ab12")));
        EXPECT_EQ(ids(), c.expected);
    }
    // Adding through a linked user folder writes nothing outside the library.
    EXPECT_THROW(run(lib.add(QStringLiteral("ab12"), { { "main", "new" } })), LibraryError);
    // The link from the last case is still in place here. A set written through it would appear as
    // a second entry beside the one made at the start.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({ "1768478400009" }));
}

// A huge file planted in the library is neither listed nor read: the files here are sparse, so
// they cost no disk, and reading one whole would take seconds and gigabytes.
TEST_F(AvatarLibraryTest, PicturesOverTheCapAreNeitherListedNorRead)
{
    constexpr qint64 kCap = AvatarLibrary::kMaxPictureBytes;
    constexpr qint64 kHuge = 2'500'000'000;
    // Growing a file this way writes no data. It is a lambda without a result because ASSERT needs
    // a function that returns nothing.
    const auto resize = [](const QString &path, qint64 size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(size));
    };
    const QString plain = makeSet("1700000000001", { "main.png" });
    resize(makeSet("1700000000002", { "main.png" }) + "/main.png", kHuge);
    // One byte over the cap in "wave" drops the whole set, although its main picture is small.
    resize(makeSet("1700000000003", { "main.png", "wave.png" }) + "/wave.png", kCap + 1);
    const QString full = makeSet("1700000000004", { "main.png" });
    // Exactly at the cap is still allowed, so this set is both listed and read below.
    resize(full + "/main.png", kCap);
    run(lib.load(QStringLiteral("ab12")));
    ASSERT_EQ(ids(), QStringList({ "1700000000004", "1700000000001" }));
    const Pictures atTheCap = run(lib.read(lib.avatars().at(0)));
    ASSERT_EQ(atTheCap.size(), 1);
    EXPECT_EQ(atTheCap.front().second.size(), kCap);

    // A file that grew after the listing is refused unread.
    const SavedAvatar grown = lib.avatars().at(1);
    resize(plain + "/main.png", kHuge);
    EXPECT_THROW(run(lib.read(grown)), LibraryError);
    // Keeping a new picture compares it with the saved ones without reading the grown one whole.
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" } }));
    // The reload after the add drops the grown set. The new one comes first because the clock's
    // time is later than the ids written by hand.
    EXPECT_EQ(ids(), QStringList({ QString::number(nowMs()), "1700000000004" }));
    EXPECT_TRUE(QFile::exists(plain + "/main.png")) << "what is not listed stays on disk";
}

TEST_F(AvatarLibraryTest, AddWritesOneFolderNamedByTheMillisecondAndReadsBack)
{
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" }, { "wave", "W1" } }));
    const QString id = QString::number(nowMs());
    ASSERT_EQ(ids(), QStringList({ id }));
    EXPECT_EQ(readAll(QDir(userFolder()).filePath(id + "/main.png")), "M1");
    EXPECT_EQ(run(lib.read(lib.avatars().front())),
              Pictures({ { "main", "M1" }, { "wave", "W1" } }));
    // The whole tree is compared, so any temporary file or folder left behind by the write would
    // fail the test.
    EXPECT_EQ(everything(),
              QStringList({ "ai_library",
                            "ai_library/AB12",
                            "ai_library/AB12/" + id,
                            "ai_library/AB12/" + id + "/main.png",
                            "ai_library/AB12/" + id + "/wave.png" }));
}

TEST_F(AvatarLibraryTest, TwoAddsInOneMillisecondMakeTwoSeparateSets)
{
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" } }));
    // The clock has not moved, so the millisecond of the first set is taken and this one gets the
    // next. The main pictures must differ, or the second add would be skipped as already saved.
    run(lib.add(QStringLiteral("ab12"), { { "main", "M2" }, { "wave", "W2" } }));
    const QString first = QString::number(nowMs());
    const QString second = QString::number(nowMs() + 1);
    ASSERT_EQ(ids(), QStringList({ second, first }));
    // Both sets are read back to show that the second add neither changed nor joined the first.
    EXPECT_EQ(run(lib.read(lib.avatars().at(1))), Pictures({ { "main", "M1" } }));
    EXPECT_EQ(run(lib.read(lib.avatars().at(0))), Pictures({ { "main", "M2" }, { "wave", "W2" } }));
}

TEST_F(AvatarLibraryTest, AnEqualMainPictureWritesNothingAndDoesNotReload)
{
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" } }));
    const QStringList before = everything();
    const int notified = changes.count();
    // With the time moved on, a second set would get a free id of its own, so an unchanged tree
    // can come only from the comparison of pictures.
    clock.advance(std::chrono::seconds(5));
    // Only "main" decides whether a set is already saved: the different "wave" is dropped with the
    // rest.
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" }, { "wave", "other" } }));
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(changes.count(), notified);
}

TEST_F(AvatarLibraryTest, WhatIsNotAPlainNameIsNeverWritten)
{
    // User ids: nothing at all, and an empty list.
    for (const QString user : { "../x", "a/b", "", "ab 12", "ä" }) {
        SCOPED_TRACE(user.toStdString());
        run(lib.add(user, { { "main", "M" } }));
        // Not even the library's top folder is made for a refused id, and the add returns without
        // throwing.
        EXPECT_TRUE(everything().isEmpty());
        EXPECT_TRUE(lib.avatars().isEmpty());
        EXPECT_EQ(lib.folderOf(user), std::nullopt);
    }
    // Picture names: those alone are skipped.
    run(lib.add(QStringLiteral("ab12"),
                { { "main", "M" }, { "../../evil", "E" }, { "a b", "S" }, { "wave", "W" } }));
    ASSERT_EQ(lib.avatars().size(), 1);
    EXPECT_EQ(lib.avatars().front().files.keys(), QStringList({ "main", "wave" }));
    // From the set folder, "../../evil" would lead to a file directly in "ai_library". That is
    // still under the root, so this listing would show it.
    EXPECT_EQ(everything().filter("evil"), QStringList());
    // Without "main" nothing is saved.
    run(lib.add(QStringLiteral("ab12"), { { "wave", "W" } }));
    // Still the one set from before: an add without "main" is ignored without an error.
    EXPECT_EQ(lib.avatars().size(), 1);
}

TEST_F(AvatarLibraryTest, UserIdsInOtherCaseShareOneFolderAndAddSwitchesUser)
{
    // Another user is loaded first, so the add has to change the current user by itself.
    run(lib.load(QStringLiteral("zz99")));
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" } }));
    EXPECT_EQ(lib.userId(), QStringLiteral("ab12"));
    EXPECT_EQ(lib.folderOf("aB12"), userFolder());
    run(lib.load(QStringLiteral("AB12")));
    EXPECT_EQ(ids(), QStringList({ QString::number(nowMs()) }));
    // Without this step the set's id would be the same as before; now a wrongly saved duplicate
    // would get its own folder and be counted.
    clock.advance(std::chrono::milliseconds(10));
    // Already there under the other spelling.
    run(lib.add(QStringLiteral("Ab12"), { { "main", "M1" } }));
    EXPECT_EQ(lib.avatars().size(), 1);
}

TEST_F(AvatarLibraryTest, AFailedWriteLeavesNoHalfSet)
{
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" } }));
    const QStringList before = everything();
    // A copy of the list, to show later that the failed add left the one in memory as it was, not
    // only the files.
    const QList<SavedAvatar> listed = lib.avatars();
    clock.advance(std::chrono::seconds(1));
    // Files past 4 KiB cannot be written in this process for a moment, even by root.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error instead, so this must come before the limit is lowered.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // "main" is 2 bytes and fits under the 4096 allowed, while "wave" with 65536 does not. So one
    // picture of the set can be written and the other can't, which is how half a set could arise.
    const Pictures pictures { { "main", "M2" }, { "wave", QByteArray(64 * 1024, 'w') } };
    EXPECT_THROW(run(lib.add(QStringLiteral("ab12"), pictures)), LibraryError);
    // The limit goes back before the signal handler, so no write can meet the limit with the
    // default action in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(lib.avatars(), listed);
    // The same set goes in once writing works again.
    run(lib.add(QStringLiteral("ab12"), pictures));
    EXPECT_EQ(lib.avatars().size(), 2);
}

TEST_F(AvatarLibraryTest, RemoveDeletesTheSetAndReloadsEvenWhenAlreadyGone)
{
    run(lib.add(QStringLiteral("ab12"), { { "main", "M1" }, { "wave", "W1" } }));
    // One millisecond apart, the two sets get the ids of their own times, and the older is second
    // in the list.
    clock.advance(std::chrono::milliseconds(1));
    run(lib.add(QStringLiteral("ab12"), { { "main", "M2" } }));
    // A copy, because removing reloads the list and the same set is removed again below.
    const SavedAvatar older = lib.avatars().at(1);
    run(lib.remove(older));
    EXPECT_FALSE(QFile::exists(older.folder));
    EXPECT_EQ(ids(), QStringList({ lib.avatars().front().id() }));
    const int notified = changes.count();
    // The folder is already gone, yet this neither throws nor stays silent: the list is reloaded
    // and the signal sent once more, and the other set is kept.
    run(lib.remove(older));
    EXPECT_EQ(changes.count(), notified + 1);
    EXPECT_EQ(lib.avatars().size(), 1);
}

} // namespace
} // namespace df

/*
 * Exercises a text log that stamps each line with local time, moves an overlong old file aside and
 * escapes control characters so that one write stays one line. Most tests make a temporary folder,
 * a clock fixed at one moment and a log on that clock, then open, write and compare the file byte
 * for byte. The clock is declared before the log and so is destroyed after it. The log must also
 * accept writes when it is closed, was never opened or sits on a device that refuses them.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace std::chrono_literals;

namespace {

// A file that is missing and one that is empty both read as empty bytes; the rotation test relies
// on this to check that no .1 file holds anything.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_ macros need a function that returns void, and a failure here ends only this helper: the
// calling test goes on, marked as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A wall clock in local time, so the expected stamps hold in every time zone.
df::testing::FakeClock localClock()
{
    // The last argument of QTime is milliseconds, so 89 must be written as .089; a stamp without
    // the leading zero would not match.
    return df::testing::FakeClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime));
}

TEST(Log, CreatesTheFolderAndWritesStampedLines)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Neither "Dovel Fennet" nor "logs" exists yet, so open has to create both levels.
    const QString folder = tmp.filePath(QStringLiteral("Dovel Fennet/logs"));
    auto clock = localClock();
    df::Log log(clock);
    ASSERT_TRUE(log.open(folder));
    EXPECT_EQ(log.filePath(), folder + QStringLiteral("/dovel.log"));
    log.write(QStringLiteral("Started."));
    // Moves the test's own clock after the log was built on it: 07.089 plus 1.5 s gives the 08.589
    // of the second stamp.
    clock.advance(1500ms);
    log.write(QStringLiteral("Gr\u00FC\u00DFe \U0001F44B"));
    // Read while the log is still open, so each write must reach the file without waiting for
    // close. The literal is split after \x9F because a hex escape takes every hex digit that
    // follows, and the next letter, e, is one.
    EXPECT_EQ(readAll(log.filePath()),
              QByteArray("2026-03-04T05:06:07.089 Started.\n"
                         "2026-03-04T05:06:08.589 Gr\xC3\xBC\xC3\x9F"
                         "e \xF0\x9F\x91\x8B\n"));
}

TEST(Log, AppendsToAnExistingLog)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("dovel.log"));
    writeFile(path, "earlier line\n");
    auto clock = localClock();
    df::Log log(clock);
    ASSERT_TRUE(log.open(tmp.path()));
    log.write(QStringLiteral("again"));
    EXPECT_EQ(readAll(path), QByteArray("earlier line\n2026-03-04T05:06:07.089 again\n"));
}

struct RotateCase
{
    const char *name;
    // Size in bytes of dovel.log before it is opened.
    qint64 size;
    // Whether a .1 file from an earlier rotation is already there.
    bool hadOlderAside;
    bool rotated;
};

void PrintTo(const RotateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogRotation : public ::testing::TestWithParam<RotateCase>
{
};

TEST_P(LogRotation, MovesAsideOnlyALogOverTheLimit)
{
    const RotateCase &c = GetParam();
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("dovel.log"));
    const QString aside = path + QStringLiteral(".1");
    // The filler has no line break at its end, so when nothing is rotated the new line follows the
    // last x directly, as old + line expects.
    const QByteArray old(c.size, 'x');
    writeFile(path, old);
    if (c.hadOlderAside)
        writeFile(aside, "older aside\n");

    auto clock = localClock();
    df::Log log(clock);
    ASSERT_TRUE(log.open(tmp.path()));
    log.write(QStringLiteral("new"));
    const QByteArray line("2026-03-04T05:06:07.089 new\n");

    if (c.rotated) {
        EXPECT_EQ(readAll(aside), old) << "the old log replaces any older .1";
        EXPECT_EQ(readAll(path), line);
    } else {
        EXPECT_EQ(readAll(path), old + line);
        // Without a rotation an older .1 must keep its content, and one that never existed must
        // not appear with content.
        EXPECT_EQ(readAll(aside), c.hadOlderAside ? QByteArray("older aside\n") : QByteArray());
    }
}

// The limit is 512 * 1024 = 524288 bytes and still counts as within: that size stays, one byte
// more is moved aside. The rows with an older .1 show both outcomes, replaced when the log moves
// and untouched when it does not.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    LogRotation,
    ::testing::Values(RotateCase { "empty", 0, false, false },
                      RotateCase { "atLimit", 524288, false, false },
                      RotateCase { "overLimit", 524289, false, true },
                      RotateCase { "overLimitReplacesOlder", 600000, true, true },
                      RotateCase { "atLimitKeepsOlder", 524288, true, false }),
    [](const ::testing::TestParamInfo<RotateCase> &info) { return std::string(info.param.name); });

struct LineCase
{
    const char *name;
    QString text;
    QString written;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogOneLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LogOneLine, NeverStartsAFakeLine)
{
    const LineCase &c = GetParam();
    // oneLine is called without a log, so these rows need neither a folder nor a clock.
    EXPECT_EQ(df::Log::oneLine(c.text), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    LogOneLine,
    ::testing::Values(
        LineCase {
            "plain", QStringLiteral("Sync failed: 503"), QStringLiteral("Sync failed: 503") },
        LineCase { "newline", QStringLiteral("a\nb"), QStringLiteral("a\\nb") },
        LineCase { "crlf", QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb") },
        LineCase { "tabKept", QStringLiteral("a\tb"), QStringLiteral("a\tb") },
        LineCase { "escape", QStringLiteral("a\x1B[31mb"), QStringLiteral("a\\u001b[31mb") },
        LineCase {
            "nul", QString(QChar(char16_t(0))) + QStringLiteral("x"), QStringLiteral("\\u0000x") },
        LineCase { "lineSeparator",
                   QStringLiteral("a\u2028b\u2029c\u0085d"),
                   QStringLiteral("a\\u2028b\\u2029c\\u0085d") },
        LineCase { "emojiKept", QStringLiteral("hi \U0001F44B"), QStringLiteral("hi \U0001F44B") }),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(Log, TextWithLineBreaksStaysOneLineInTheFile)
{
    QTemporaryDir tmp;
    auto clock = localClock();
    df::Log log(clock);
    ASSERT_TRUE(log.open(tmp.path()));
    // The text after the break has the form of a real stamp. Written raw it would stand as a line
    // of its own, and the split below would give three parts.
    log.write(QStringLiteral("first\n2026-01-01T00:00:00.000 forged"));
    const QList<QByteArray> lines = readAll(log.filePath()).split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and the empty rest after the final line break
    EXPECT_EQ(lines[0],
              QByteArray("2026-03-04T05:06:07.089 first\\n2026-01-01T00:00:00.000 forged"));
    EXPECT_TRUE(lines[1].isEmpty());
}

TEST(Log, WritesAreDroppedQuietlyWhenTheLogCannotBeOpened)
{
    QTemporaryDir tmp;
    // A file where the folder should be: the folder cannot be created.
    const QString blocker = tmp.filePath(QStringLiteral("blocked"));
    writeFile(blocker, "not a folder");
    auto clock = localClock();
    df::Log log(clock);
    // The path leads through a plain file, so no folder can be made there. The log must then
    // report itself closed and give an empty path, not the one it tried.
    EXPECT_FALSE(log.open(blocker + QStringLiteral("/logs")));
    EXPECT_FALSE(log.isOpen());
    EXPECT_TRUE(log.filePath().isEmpty());
    log.write(QStringLiteral("lost, and nothing breaks"));
    // An empty folder name is refused rather than taken as the current directory.
    EXPECT_FALSE(log.open(QString()));

    // Never opened at all: writing is a no-op too.
    df::Log never(clock);
    never.write(QStringLiteral("nothing"));

    // A log that was open and closed drops later lines.
    ASSERT_TRUE(log.open(tmp.path()));
    // The same log opens after two failed attempts, so a failure leaves nothing behind that blocks
    // a later open.
    log.write(QStringLiteral("kept"));
    log.close();
    log.write(QStringLiteral("dropped"));
    EXPECT_EQ(readAll(tmp.filePath(QStringLiteral("dovel.log"))),
              QByteArray("2026-03-04T05:06:07.089 kept\n"));
}

TEST(Log, WriteErrorsAreIgnored)
{
    // On Linux /dev/full accepts an open and fails each write with "no space left"; where it does
    // not exist the case cannot be set up.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    // A log folder whose dovel.log is a device that refuses every write.
    QTemporaryDir tmp;
    // The link carries the log's own file name, so opening the folder leads the log to the device.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/dev/full"), tmp.filePath(QStringLiteral("dovel.log"))));
    auto clock = localClock();
    df::Log log(clock);
    if (!log.open(tmp.path()))
        GTEST_SKIP() << "/dev/full cannot be opened here";
    // No content is checked: the test passes when none of the writes crashes or throws.
    for (int i = 0; i < 100; ++i)
        log.write(QStringLiteral("into a full disk"));
    SUCCEED();
}

TEST(Log, DefaultFolderIsUnderGenericDataLocation)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With an empty base the expected path would begin at the root of the file system and the
    // comparison would mean little.
    ASSERT_FALSE(base.isEmpty());
    EXPECT_EQ(df::Log::defaultFolder(), base + QStringLiteral("/Dovel Fennet/logs"));
}

TEST(Log, SharedLogIsOneInstanceAndLogLineGoesThere)
{
    EXPECT_EQ(&df::Log::shared(), &df::Log::shared());
    QTemporaryDir tmp;
    // This log runs on a clock the test does not set, so only the end of the line and the width of
    // the stamp are checked below.
    ASSERT_TRUE(df::Log::shared().open(tmp.path()));
    df::logLine(QStringLiteral("through the shared log"));
    const QByteArray written = readAll(tmp.filePath(QStringLiteral("dovel.log")));
    // The shared instance outlives this test and its temporary folder. Closing it here keeps it
    // from holding a file in a removed folder and from taking lines of later tests.
    df::Log::shared().close();
    // The space in front of the text is the one after the stamp; 23 characters of stamp put the
    // first space at index 23.
    EXPECT_TRUE(written.endsWith(" through the shared log\n")) << written.toStdString();
    // "yyyy-MM-ddTHH:mm:ss.zzz " at the start.
    EXPECT_EQ(written.indexOf(' '), 23);
}

} // namespace

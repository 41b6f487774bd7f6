// The frame tool: what it writes for good arguments, and for bad ones exit 2 with the reason and
// no file.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <df_build/paths.h>
#include <df_testkit/testkit.h>

namespace {

// What one run of the tool left behind. The -1 stands for a run that didn't end normally, and it
// matches neither the 0 nor the 2 that the tests expect.
struct Outcome
{
    int exitCode = -1;
    QString errors;
};

// Runs the tool to its end and gathers what it wrote to standard error. A tool that can't be
// started also makes the wait return false, so it ends in the same default Outcome as one that
// hangs.
Outcome runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(df::paths::sceneFrame(), arguments);
    // Generous: the machine may be busy; only the outcome is judged.
    if (!tool.waitForFinished(120'000)) {
        tool.kill();
        // Waits for the killed process to be gone, as a QProcess must not be destroyed while its
        // process still runs.
        tool.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so it is replaced by -1.
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
             QString::fromUtf8(tool.readAllStandardError()) };
}

TEST(SceneFrameTool, RefusesBadArgumentsWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name says PNG but the content is plain text, so the tool has to find out from the
    // content that it can't be read as a picture.
    const QString text = dir.filePath(QStringLiteral("words.png"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    // One path serves the whole list, and it must stay free: a file written by one case would also
    // fail the ones after it.
    const QString out = dir.filePath(QStringLiteral("out.png"));
    struct Case
    {
        QStringList arguments;
        const char *reason;
    };
    // The sizes 0x0, 0x720 and 99999x10 have the right form but a bad range, and wide has the
    // wrong form, so they get different reasons. nan needs its own case because Qt parses it as a
    // valid double. sunshine is refused for a sheet here, though the next test paints it as a
    // single frame.
    const Case cases[] = {
        { {}, "give one spark id" },
        { { QStringLiteral("lanterns"), QStringLiteral("rain") }, "give one spark id" },
        { { QStringLiteral("--bogus") }, "bogus" },
        { { QStringLiteral("lanterns"), QStringLiteral("--size") }, "size" },
        { { QStringLiteral("lanterns"), QStringLiteral("--size"), QStringLiteral("0x0") },
          "--size must be between" },
        { { QStringLiteral("lanterns"), QStringLiteral("--size"), QStringLiteral("0x720") },
          "--size must be between" },
        { { QStringLiteral("lanterns"), QStringLiteral("--size"), QStringLiteral("99999x10") },
          "--size must be between" },
        { { QStringLiteral("lanterns"), QStringLiteral("--size"), QStringLiteral("wide") },
          "--size takes" },
        { { QStringLiteral("lanterns"), QStringLiteral("--time"), QStringLiteral("nan") },
          "--time takes" },
        { { QStringLiteral("lanterns"), QStringLiteral("--time"), QStringLiteral("-1") },
          "--time takes" },
        { { QStringLiteral("lanterns"), QStringLiteral("--avatar"), dir.filePath("none.png") },
          "cannot open" },
        { { QStringLiteral("lanterns"), QStringLiteral("--avatar"), text }, "is not a picture" },
        { { QStringLiteral("lanterns"),
            QStringLiteral("--no-avatar"),
            QStringLiteral("--avatar"),
            text },
          "exclude each other" },
        { { QStringLiteral("--sheet"), QStringLiteral("lanterns"), QStringLiteral("gift") },
          "--sheet takes at most one id" },
        { { QStringLiteral("--sheet"), QStringLiteral("sunshine") }, "sunshine is not a scene" },
        { { QStringLiteral("../lanterns") }, "--out" },
        { { QString() }, "empty" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QStringList arguments;
        // This one case is about a missing --out, so it alone runs without it.
        if (!c.arguments.contains(QStringLiteral("../lanterns")))
            arguments << QStringLiteral("--out") << out;
        // --out goes first so that a trailing --size really has nothing after it; with the order
        // reversed, --out would stand where its value belongs.
        const Outcome outcome = runTool(arguments + c.arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        // A fragment of the message is enough, so the words around it can change freely.
        EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(c.reason)))
            << outcome.errors.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST(SceneFrameTool, WritesTheFrameAtTheSizeAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        QStringList arguments;
        QSize size;
    };
    // An unknown id isn't an error for a single frame: no-such-id must still give exit 0 and a
    // picture, here at the small size of 1x1.
    const Case cases[] = {
        { { QStringLiteral("lanterns"), QStringLiteral("--size"), QStringLiteral("320x200") },
          QSize(320, 200) },
        { { QStringLiteral("sunshine"),
            QStringLiteral("--player"),
            QStringLiteral("--still"),
            QStringLiteral("--message"),
            QStringLiteral("Hello"),
            QStringLiteral("--size"),
            QStringLiteral("400x300") },
          QSize(400, 300) },
        { { QStringLiteral("no-such-id"),
            QStringLiteral("--partner"),
            QStringLiteral("--time"),
            QStringLiteral("3"),
            QStringLiteral("--size"),
            QStringLiteral("1x1") },
          QSize(1, 1) },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Each case gets its own file, so a picture left by an earlier case can't pass for this
        // one's.
        const QString out = dir.filePath(QStringLiteral("frame-%1.png").arg(++n));
        const Outcome outcome = runTool(c.arguments + QStringList { QStringLiteral("--out"), out });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        // If the file is missing or can't be read, the image is null and its size is 0x0, which
        // fails the comparison.
        const QImage frame(out);
        EXPECT_EQ(frame.size(), c.size);
    }
}

} // namespace

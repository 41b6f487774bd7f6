// A test that cannot run on this machine: skipped for a developer, failed under CI.
#include <QCoreApplication>
#include <QProcess>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace {

// Run only by the test below, in a process of its own.
TEST(DISABLED_CannotRunProbe, LeavesAtOnce)
{
    // The macro has to leave the test body by itself. The failure on the next line is a marker:
    // its text in the output means that the body went on.
    DF_CANNOT_RUN() << "the probe's reason";
    ADD_FAILURE() << "went on after it could not run";
}

TEST(CannotRun, SkipsOnADevelopersMachineAndFailsUnderCi)
{
    struct Case
    {
        const char *ci; // nullptr: unset
        bool passes;
        const char *verdict;
    };
    // "false" must behave like an unset variable, so it is the value of CI that decides and not
    // its mere presence.
    for (const Case &c : { Case { nullptr, true, "[  SKIPPED ]" },
                           Case { "false", true, "[  SKIPPED ]" },
                           Case { "true", false, "[  FAILED  ]" } }) {
        SCOPED_TRACE(c.ci ? c.ci : "CI unset");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed first, because the tests may themselves run under CI and the unset case would
        // otherwise inherit the value.
        environment.remove(QStringLiteral("CI"));
        if (c.ci)
            environment.insert(QStringLiteral("CI"), QString::fromLatin1(c.ci));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program again. The filter keeps the child to the probe; without it
        // the child would run this test too and start further children.
        probe.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=DISABLED_CannotRunProbe.*") });
        ASSERT_TRUE(probe.waitForFinished(df::testing::kPatienceMs));
        const QString output = QString::fromUtf8(probe.readAll());
        // A skipped test still ends with exit code 0, so the verdict text below is needed to tell
        // a skip from a pass.
        EXPECT_EQ(probe.exitCode() == 0, c.passes) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(c.verdict))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("the probe's reason"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("went on after"))) << output.toStdString();
    }
}

} // namespace

/*
 * Reruns chosen suites of the running test program in a child process, with the pixel path set
 * through its environment. The child's exit state and its printed results together decide the
 * outcome, and its output goes into the failure message.
 */
#include "df_motion/testing/pixel_paths.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace df::testing {

std::string pixelPathName(const ::testing::TestParamInfo<kit::PixelPath> &path)
{
    return kit::nameOf(path.param);
}

std::string missingPixelPath(kit::PixelPath path)
{
    // The comparison relies on the enum running from narrowest to widest.
    if (path <= kit::widestPixelPath())
        return {};
    return std::string("this processor has no ") + kit::nameOf(path) + " path (its widest is "
        + kit::nameOf(kit::widestPixelPath())
        + "): that path's pixels are checked only on a processor that has it";
}

::testing::AssertionResult passOnPixelPath(kit::PixelPath path,
                                           std::initializer_list<const char *> suites)
{
    // A program's pixel checks on a loaded machine: far longer than they take.
    constexpr int kPatienceMs = 240000;
    // Suites A and B become the filter "A.*:B.*".
    QStringList filter;
    for (const char *suite : suites)
        filter << QString::fromLatin1(suite) + QStringLiteral(".*");
    // The child inherits this environment; insert() replaces a DF_PIXEL_PATH already in it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DF_PIXEL_PATH"), QString::fromLatin1(kit::nameOf(path)));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--gtest_filter=") + filter.join(u':') });
    // This is also false when the program could not start. The second wait lets a killed child end
    // before its output is read.
    if (!program.waitForFinished(kPatienceMs)) {
        program.kill();
        program.waitForFinished();
        return ::testing::AssertionFailure() << "the checks did not finish:\n"
                                             << program.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(program.readAll());
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return ::testing::AssertionFailure() << "the checks failed:\n" << output.toStdString();
    // A filter that matches nothing can still exit with 0, so each suite must show a passed test.
    // The dot keeps suite "Foo" from being satisfied by "FooBar".
    for (const char *suite : suites)
        if (!output.contains(QStringLiteral("[       OK ] ") + QString::fromLatin1(suite) + u'.'))
            return ::testing::AssertionFailure() << "no test of " << suite << " passed:\n"
                                                 << output.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace df::testing

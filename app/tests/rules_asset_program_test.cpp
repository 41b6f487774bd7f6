// The shipped program with its assistant rules missing or broken: start-up stops before any
// window, with a line in the log and exit code 1, as for a broken catalogue.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>
#include <df_build/paths.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace {

const QString kBundle = df::paths::bundle();

// A copy of the bundle (without the stand-in) whose rules `spoil` changes.
bool copyBundle(const QString &to, const std::function<void(const QString &rules)> &spoil)
{
    // Lists files alone; their folders are made on the way, so an empty folder is not copied.
    QDirIterator files(kBundle, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString relative = QDir(kBundle).relativeFilePath(from);
        if (relative == u"df-standin")
            continue;
        const QString target = QDir(to).filePath(relative);
        // QFile::copy does not overwrite, so the target folder has to start empty.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(from, target))
            return false;
        // The copied program must stay executable to be started from there.
        QFile::setPermissions(target, QFile(from).permissions());
    }
    // Runs last and on the copy, so the shipped rules stay as they are.
    spoil(QDir(to).filePath(QStringLiteral("data/assets/shared/fennet.json")));
    return true;
}

// Returns nothing because ASSERT_TRUE needs a void function. A failure leaves this helper alone,
// not the test that called it.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

TEST(RulesAssetProgram, MissingOrBrokenRulesStopTheStart)
{
    // A copy of the program that already runs here would take the new one's place.
    QTcpSocket instance;
    // An open port is taken as a running copy. No connection within 500 ms lets the test go on.
    instance.connectToHost(QStringLiteral("127.0.0.1"), 47809);
    if (instance.waitForConnected(500))
        DF_CANNOT_RUN() << "a copy of the program already runs on this machine";

    QFile shipped(kBundle + QStringLiteral("/data/assets/shared/fennet.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(shipped.readAll());
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> spoil;
        QString line; // the log line, up to the decoding error
    };
    const Case cases[] = {
        { "missing",
          [](const QString &path) { QFile::remove(path); },
          QStringLiteral("the assistant rules asset is missing") },
        { "not JSON",
          [](const QString &path) { write(path, "{\"wordLimit\": "); },
          QStringLiteral("the assistant rules asset is broken: the rules are not JSON") },
        { "directLimit over 120",
          [&rules](const QString &path) {
              QString spoiled = rules;
              // 121 is the first value over the limit of 120. The replacement depends on the exact
              // spelling in the asset; if that changes, nothing is replaced, and the comparison
              // below reports it.
              spoiled.replace(QStringLiteral("\"directLimit\": 120"),
                              QStringLiteral("\"directLimit\": 121"));
              ASSERT_NE(spoiled, rules);
              write(path, spoiled.toUtf8());
          },
          QStringLiteral("the assistant rules asset is broken: the rules' \"directLimit\" is over "
                         "120") },
    };
    df::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Bundle and home are new for each case, so the log cannot hold a line from an earlier
        // one.
        QTemporaryDir bundle;
        ASSERT_TRUE(copyBundle(bundle.path(), c.spoil));
        df::testing::ProgramHome home;
        QProcess program;
        program.setProcessEnvironment(home.environment(xvfb.display()));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QDir(bundle.path()).filePath(QStringLiteral("DovelFennet")), {});
        ASSERT_TRUE(program.waitForStarted(df::testing::kPatienceMs));
        // A program that started in spite of the rules would keep running and fail here when the
        // patience ends.
        ASSERT_TRUE(program.waitForFinished(df::testing::kPatienceMs));
        // Checked along with the code, since a crash is not the orderly stop expected here.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        // A part of the log is enough, because the decoder's own wording may follow the line.
        EXPECT_THAT(home.log().toStdString(), ::testing::HasSubstr(c.line.toStdString()));
        EXPECT_TRUE(df::testing::programWindow(home.environment(xvfb.display())).isEmpty());
    }
}

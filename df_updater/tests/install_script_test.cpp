// The install script run for real, as an ordinary user (a read-only folder stops no root): it
// waits for the old process, replaces the program folder's files and starts the new program in a
// session of its own; a copy that fails midway puts the old folder back exactly, starts the old
// program and writes a line to the log.

#include "zip_maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <df_updater/linux_installer.h>
#include <map>
#include <unistd.h>

namespace df {
namespace {

using testing::writeFile;

QByteArray scriptContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fields of /proc/PID/stat after the command's name: state, parent, group, session.
QStringList statFields(const QByteArray &stat)
{
    return QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2)).split(QLatin1Char(' '));
}

class InstallScriptTest : public ::testing::Test
{
protected:
    static constexpr int kNobody = 65534;

    void SetUp() override
    {
        ASSERT_TRUE(_work.isValid());
        ASSERT_TRUE(QFile::setPermissions(_work.path(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther));
        // The old program folder, and the update's expanded tree beside its script.
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/DovelFennet"), program("old"), 0755));
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/data/app.so"), "old library"));
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/data/assets/a.png"), "old picture"));
        ASSERT_TRUE(writeFile(install() + QStringLiteral("/kept.txt"), "only in the old one"));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/DovelFennet"), program("new"), 0755));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/data/app.so"), "new library"));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/data/assets/a.png"), "new picture"));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/data/new.so"), "new plugin"));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/a b/c d"), "spaced"));
        ASSERT_TRUE(writeFile(expanded() + QStringLiteral("/fresh/deeper/f"), "fresh"));
        ASSERT_TRUE(writeFile(update() + QStringLiteral("/install.sh"), LinuxInstaller::script()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(log()).path()));
    }

    QString install() const { return _work.filePath(QStringLiteral("Dovel Fennet 'test'")); }
    QString update() const { return _work.filePath(QStringLiteral("tmp dir/df-update-abc123")); }
    QString expanded() const { return update() + QStringLiteral("/expanded"); }
    QString log() const { return _work.filePath(QStringLiteral("logs/dovel.log")); }
    QString started(const char *which) const
    {
        return _work.filePath(QStringLiteral("started-") + QLatin1String(which));
    }

    // A stand-in for the program: it records its process's state, under its own name.
    QByteArray program(const char *which) const
    {
        return "#!/bin/sh\ncat /proc/$$/stat > '" + started(which).toUtf8() + "'\n";
    }

    // Runs the script the way the installer starts it (as nobody when the test runs as root),
    // waiting for `pid`, and waits for it to end.
    int runScript(qint64 pid)
    {
        QStringList arguments {
            update() + QStringLiteral("/install.sh"), QString::number(pid), expanded(), install()
        };
        QString program = QStringLiteral("/bin/sh");
        if (::geteuid() == 0) {
            const auto [chowned, output] = testing::runTool(
                QProcessEnvironment::systemEnvironment(),
                "chown",
                { QStringLiteral("-R"), QStringLiteral("65534:65534"), _work.path() });
            EXPECT_EQ(chowned, 0) << output.toStdString();
            arguments.prepend(program);
            arguments = QStringList { QStringLiteral("--reuid=65534"),
                                      QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups") }
                + arguments;
            program = QStringLiteral("setpriv");
        }
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(LinuxInstaller::kLogVariable), log());
        script.setProcessEnvironment(environment);
        script.setWorkingDirectory(update());
        script.start(program, arguments);
        EXPECT_TRUE(testing::waitUntil([&] { return script.state() == QProcess::NotRunning; },
                                       testing::kPatienceMs));
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    // An old process that, as it ends, notes what the program folder's program then was.
    qint64 startOldProcess()
    {
        _old.start(QStringLiteral("/bin/sh"),
                   { QStringLiteral("-c"),
                     QStringLiteral("sleep 1; cat \"$1\" > \"$2\""),
                     QStringLiteral("sh"),
                     install() + QStringLiteral("/DovelFennet"),
                     _work.filePath(QStringLiteral("seen")) });
        EXPECT_TRUE(_old.waitForStarted(testing::kPatienceMs));
        return _old.processId();
    }

    QTemporaryDir _work;
    QProcess _old;
};

TEST_F(InstallScriptTest, waitsForTheOldProcessReplacesTheFilesAndStartsTheNewProgramAlone)
{
    const qint64 old = startOldProcess();
    const QStringList names {
        QStringLiteral("DovelFennet"),       QStringLiteral("data/app.so"),
        QStringLiteral("data/assets/a.png"), QStringLiteral("data/new.so"),
        QStringLiteral("a b/c d"),           QStringLiteral("fresh/deeper/f")
    };
    std::map<QString, QByteArray> released;
    for (const QString &name : names)
        released[name] = scriptContentOf(expanded() + QLatin1Char('/') + name);

    EXPECT_EQ(runScript(old), 0);

    // The copy came only after the old process had gone.
    EXPECT_EQ(scriptContentOf(_work.filePath(QStringLiteral("seen"))), program("old"));
    EXPECT_EQ(_old.state(), QProcess::NotRunning);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(scriptContentOf(install() + QLatin1Char('/') + name), released[name]);
    }
    EXPECT_EQ(scriptContentOf(install() + QStringLiteral("/kept.txt")), "only in the old one");

    // The new program runs from the install folder, leading a session of its own.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(started("new")); },
                                   testing::kPatienceMs));
    const QByteArray stat = scriptContentOf(started("new"));
    const QString pid = QString::fromLatin1(stat.left(stat.indexOf(' ')));
    EXPECT_EQ(statFields(stat).value(3), pid) << stat.toStdString();
    EXPECT_FALSE(QFileInfo::exists(started("old")));
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_FALSE(QFileInfo::exists(update())) << "the update's folder is not left behind";
    EXPECT_TRUE(QFileInfo::exists(install() + QStringLiteral("/DovelFennet")));
}

TEST_F(InstallScriptTest, aCopyFailingMidwayPutsTheOldFolderBackAndStartsTheOldProgram)
{
    // A folder the copy must add a file to, which it cannot change.
    ASSERT_TRUE(QFile::setPermissions(install() + QStringLiteral("/data"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther));
    const QByteArray before = testing::treeHash(install());

    EXPECT_EQ(runScript(startOldProcess()), 1);

    EXPECT_EQ(testing::treeHash(install()), before);
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(started("old")); },
                                   testing::kPatienceMs));
    EXPECT_FALSE(QFileInfo::exists(started("new")));
    EXPECT_FALSE(QFileInfo::exists(update())) << "a failed try leaves no folder either";
    const QStringList lines
        = QString::fromUtf8(scriptContentOf(log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} update: copying the "
                       "new version failed; the old version was put back$"))))
        << lines[0].toStdString();
}

} // namespace
} // namespace df

// Starting at login through an XDG autostart entry: the Exec line for awkward paths, read back
// by Gio, which starts a stub at such a path; turning it off, and the failures that must not be
// reported as success.

#include "platform/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace {

// Points the config folder into `dir` for one test.
class ConfigHome
{
public:
    explicit ConfigHome(const QString &dir)
        : _before(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir.toUtf8());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", _before); }

private:
    QByteArray _before;
};

QString entryText()
{
    QFile file(df::autostartEntryPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(LaunchAtLogin, ExecQuotesThePathByTheDesktopEntryRules)
{
    struct Case
    {
        QString path;
        std::optional<QString> exec;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("/opt/df/DovelFennet"), QStringLiteral("\"/opt/df/DovelFennet\"") },
        { QStringLiteral("/home/a b/DovelFennet"), QStringLiteral("\"/home/a b/DovelFennet\"") },
        { QStringLiteral("/x/say \"hi\""), QStringLiteral("\"/x/say \\\\\"hi\\\\\"\"") },
        { QStringLiteral("/x/$HOME"), QStringLiteral("\"/x/\\\\$HOME\"") },
        { QStringLiteral("/x/a\\b"), QStringLiteral("\"/x/a\\\\\\\\b\"") },
        { QStringLiteral("/x/`id`"), QStringLiteral("\"/x/\\\\`id\\\\`\"") },
        { QStringLiteral("/x/100%"), QStringLiteral("env \"/x/100%%\"") },
        { QStringLiteral("/x/it's"), QStringLiteral("\"/x/it's\"") },
        { QStringLiteral("/x/two\nlines"), std::nullopt },
        { QStringLiteral("/x/cr\r"), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::autostartExec(c.path), c.exec) << c.path.toStdString();
}

TEST(LaunchAtLogin, GioStartsTheProgramAtAPathFullOfSpecialCharacters)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        DF_CANNOT_RUN() << "gio is not installed";
    QTemporaryDir dir;
    ConfigHome home(dir.filePath(QStringLiteral("config")));
    const QString folder = dir.filePath(QStringLiteral("odd \"place\" $HOME \\ 50% `x` it's"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stub = folder + QStringLiteral("/Dovel Fennet");
    const QString marker = dir.filePath(QStringLiteral("started"));
    {
        QFile script(stub);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written aside and moved into place: the marker is whole the moment it exists.
        script.write("#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + ".new' && mv '"
                     + marker.toUtf8() + ".new' '" + marker.toUtf8() + "'\n");
    }
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(df::setLaunchAtLogin(true, stub));
    EXPECT_TRUE(entryText().startsWith(QStringLiteral("[Desktop Entry]\n")));
    QProcess gio;
    gio.start(QStringLiteral("gio"), { QStringLiteral("launch"), df::autostartEntryPath() });
    ASSERT_TRUE(gio.waitForFinished(30000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return QFile::exists(marker); }, df::testing::kPatienceMs));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(started.readAll()).trimmed(), stub);

    EXPECT_TRUE(df::setLaunchAtLogin(false));
    EXPECT_FALSE(QFile::exists(df::autostartEntryPath()));
}

TEST(LaunchAtLogin, OffWhenAbsentIsDoneAndFailuresAreNotSuccess)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    ConfigHome home(config);
    EXPECT_TRUE(df::setLaunchAtLogin(false)) << "nothing there counts as removed";
    EXPECT_FALSE(df::setLaunchAtLogin(true, QStringLiteral("/x/two\nlines")));
    EXPECT_FALSE(QFile::exists(df::autostartEntryPath()));

    // An entry that cannot go: something that is not a file stands in its place.
    ASSERT_TRUE(QDir().mkpath(df::autostartEntryPath() + QStringLiteral("/inside")));
    EXPECT_FALSE(df::setLaunchAtLogin(false));
    EXPECT_FALSE(df::setLaunchAtLogin(true, QStringLiteral("/opt/df/DovelFennet")));
    ASSERT_TRUE(QDir(df::autostartEntryPath()).removeRecursively());

    // A folder of entries that cannot be made.
    ASSERT_TRUE(QDir(config + QStringLiteral("/autostart")).removeRecursively());
    {
        QFile blocker(config + QStringLiteral("/autostart"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(df::setLaunchAtLogin(true, QStringLiteral("/opt/df/DovelFennet")));
}

} // namespace

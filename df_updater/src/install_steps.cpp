/*
 * Holds the install steps that do not depend on how files are finally replaced: expanding and
 * checking a release, and finding out whether the program's folder can be written. An installer
 * first awaits expandRelease, then passes the resulting folder to cannotChange, whose text tells
 * the user that the new version is verified and where it lies.
 */
#include "df_updater/install_steps.h"

#include "df_updater/running_version.h"
#include "df_updater/update_exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <df_core/log.h>
#include <qcoro/qcorofuture.h>

namespace df {

QCoro::Task<QString>
expandRelease(QString archivePath, QString program, QString version, ExpansionLimits limits)
{
    // The tree lies beside the archive, so removing the try's folder removes both. It must not
    // exist yet, or expandArchive refuses.
    const QString expanded = QFileInfo(archivePath).absolutePath() + QStringLiteral("/expanded");
    // Off the event loop: a program folder is a few hundred megabytes to write.
    QFuture<Expansion> expanding = QtConcurrent::run(
        [archivePath, expanded, limits] { return expandArchive(archivePath, expanded, limits); });
    const Expansion expansion = co_await expanding;
    if (!expansion.ok()) {
        logLine(QStringLiteral("update: archive refused: ") + expansion.refusal);
        throw UpdateException(QStringLiteral("The update package failed verification."));
    }
    // Only the expanded tree is used from here on; the archive would take its size again.
    QFile::remove(archivePath);
    const QString notOurs
        = QStringLiteral("The download wasn’t the expected Dovel Fennet release.");
    const QFileInfo found(expanded + QLatin1Char('/') + program);
    // isFile() follows links and would accept a link to a file, hence the second test.
    if (!found.isFile() || found.isSymLink())
        throw UpdateException(notOurs);
    const QString stamped
        = readRunningVersion((expanded + QStringLiteral("/data")).toStdU16String());
    // A stamp of "1.4.2+87" reads as "1.4.2" and matches an announced 1.4.2. An unreadable version
    // file reads as "" and fails against any real version.
    if (stamped != version) {
        logLine(QStringLiteral("update: the archive holds version \"%1\", the list announced %2")
                    .arg(stamped, version));
        throw UpdateException(notOurs);
    }
    co_return expanded;
}

bool folderWritable(const QString &folder)
{
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    const QString probe = folder + QStringLiteral("/.df-write-test-") + QString::number(micros);
    QFile file(probe);
    // NewOnly makes an existing file of that name count as not writable, so the removal below can
    // only hit the probe made here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write("x", 1) == 1 && file.flush();
    file.close();
    // The removal stands first in the condition so that the probe is deleted even when writing to
    // it failed.
    return QFile::remove(probe) && written;
}

std::optional<QString>
cannotChange(const QString &installFolder, const QString &program, const QString &expanded)
{
    // No value means the install can go on; a text means it ends here, with the expanded tree left
    // for the user to run.
    if (folderWritable(installFolder))
        return std::nullopt;
    const QString where = QDir::toNativeSeparators(expanded);
    logLine(
        QStringLiteral(
            "update: the program's folder %1 cannot be changed; the verified new version is in %2")
            .arg(QDir::toNativeSeparators(installFolder), where));
    return QStringLiteral("Update verified, but this folder cannot be changed. Run the new ")
        + program + QStringLiteral(" from ") + where + QLatin1Char('.');
}

} // namespace df

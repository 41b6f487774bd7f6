/*
 * Fetches a release archive into memory, stores it in a temporary folder of its own, and sweeps
 * away the folders earlier tries left behind. The functions share one naming scheme: saveDownload
 * makes the folder from the prefix and six random characters, and the sweep passes over names of
 * any other shape. A mark file in a folder can hold the sweep off until the program is found
 * running from there. Failures to download or store are thrown, while failures to mark or sweep
 * are only logged.
 */
#include "df_updater/archive_download.h"

#include "df_updater/installer.h"
#include "df_updater/update_exception.h"
#include "df_updater/updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <df_api/bounded_reply.h>
#include <df_core/log.h>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace df {

QCoro::Task<QByteArray> downloadArchive(QNetworkAccessManager &network, Clock &clock, QUrl url)
{
    // Redirects are not followed here: a 302 comes back as a status other than 200 and is refused
    // below, so the bytes can come only from the address the caller passed.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The limits run on our clock, not on Qt's transfer timeout.
    request.setTransferTimeout(0);
    const api::ReplyPtr reply(network.get(request));
    QCoro::Task<api::ReplyEnd> finishing
        = api::finishWithin(reply.get(),
                            clock,
                            { .limit = Updater::kDownloadIdle,
                              .bound = api::Bound::headers,
                              .maxBodyBytes = Updater::kArchiveBytes,
                              .bodyIdle = Updater::kDownloadIdle });
    const api::ReplyEnd end = co_await std::move(finishing);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // This test comes first so that a 404, say, gives the user-facing sentence however its body
    // ended. Without any HTTP answer the status is invalid, and the failure falls through to the
    // plain runtime errors.
    if (end == api::ReplyEnd::tooLarge || (status.isValid() && status.toInt() != 200))
        throw UpdateException(QStringLiteral("The official download was not available."));
    if (end != api::ReplyEnd::finished)
        throw std::runtime_error("the download went quiet");
    // A connection can break after a 200 status; without this check a partial body would be
    // returned as the archive.
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("the download failed: " + reply->errorString().toStdString());
    co_return reply->readAll();
}

QString saveDownload(const QByteArray &bytes)
{
    // QTemporaryDir replaces the six X's, the length isUpdateFolderName expects. It also deletes
    // the folder when it goes out of scope, so the throws below leave nothing behind.
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kUpdateFolderPrefix)
                         + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the update");
    const QString path = folder.path() + QStringLiteral("/update.zip");
    QSaveFile file(path);
    // commit() syncs the file to disk before it takes its name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("the update could not be stored");
    // From here the updater decides when the folder goes.
    folder.setAutoRemove(false);
    return path;
}

bool isUpdateFolderName(const QString &name)
{
    static const QRegularExpression made(
        QStringLiteral("^%1[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(QLatin1String(kUpdateFolderPrefix))));
    return made.match(name).hasMatch();
}

void markNamedToRun(const QString &folder)
{
    // Opening for writing creates the empty file, and its existence is the whole mark.
    QFile mark(folder + QLatin1Char('/') + QLatin1String(kNamedToRunMark));
    if (!mark.open(QIODevice::WriteOnly))
        logLine(QStringLiteral("update: the folder %1 could not be marked to keep")
                    .arg(QDir::toNativeSeparators(folder)));
}

void removeEarlierUpdates(const QString &runningProgram, NamedFolder named)
{
    const QDir temporary(QDir::tempPath());
    // Both paths are canonical, so a link on the way to the temporary folder cannot spoil the
    // comparison below. The result is empty if the program's file no longer exists, and then no
    // folder counts as the running one.
    const QString running = QFileInfo(runningProgram).canonicalFilePath();
    const QFileInfoList earlier
        = temporary.entryInfoList({ QLatin1String(kUpdateFolderPrefix) + QLatin1Char('*') },
                                  QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &folder : earlier) {
        if (!isUpdateFolderName(folder.fileName()))
            continue;
#ifdef Q_OS_UNIX
        // A shared temporary folder holds other people's updates too.
        if (folder.ownerId() != ::geteuid())
            continue;
#endif
        const QString path = folder.canonicalFilePath();
        const QString mark = path + QLatin1Char('/') + QLatin1String(kNamedToRunMark);
        // For the folder /tmp/F, a program at /tmp/F/expanded/app gives "expanded/app" and is
        // inside, while /opt/app gives "../../opt/app" and is not. On Windows a program on another
        // drive gives an absolute path, hence the extra test.
        const QString inside = QDir(path).relativeFilePath(running);
        if (!running.isEmpty() && QDir::isRelativePath(inside)
            && !inside.startsWith(QStringLiteral(".."))) {
            // The new program runs from here, as the person was told: the folder has done its
            // work once this run ends.
            QFile::remove(mark);
            // The folder survives this sweep but has lost its mark, so a later sweep can remove it
            // once the program runs from elsewhere.
            continue;
        }
        if (named == NamedFolder::kept && QFileInfo::exists(mark))
            continue;
        if (!QDir(path).removeRecursively())
            logLine(QStringLiteral("update: an earlier update's folder %1 could not be removed")
                        .arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace df

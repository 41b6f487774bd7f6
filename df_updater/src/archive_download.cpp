#include "df_updater/archive_download.h"

#include "df_updater/installer.h"
#include "df_updater/update_exception.h"
#include "df_updater/updater.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryDir>
#include <df_api/bounded_reply.h>
#include <stdexcept>

namespace df {

QCoro::Task<QByteArray> downloadArchive(QNetworkAccessManager &network, Clock &clock, QUrl url)
{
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
    if (end == api::ReplyEnd::tooLarge || (status.isValid() && status.toInt() != 200))
        throw UpdateException(QStringLiteral("The official download was not available."));
    if (end != api::ReplyEnd::finished)
        throw std::runtime_error("the download went quiet");
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("the download failed: " + reply->errorString().toStdString());
    co_return reply->readAll();
}

QString saveDownload(const QByteArray &bytes)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/df-update-XXXXXX"));
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the update");
    // The folder and what the installer puts in it stay behind after the update.
    folder.setAutoRemove(false);
    const QString path = folder.path() + QStringLiteral("/update.zip");
    QSaveFile file(path);
    // commit() syncs the file to disk before it takes its name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("the update could not be stored");
    return path;
}

} // namespace df

#include "df_updater/archive_download.h"

#include "df_updater/installer.h"
#include "df_updater/update_exception.h"
#include "df_updater/updater.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>

namespace df {
namespace {

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

struct Progress
{
    QByteArray bytes;
    bool quiet = false; // the limit passed without headers or data
    bool tooLarge = false;
};

QString notAvailable()
{
    return QStringLiteral("The official download was not available.");
}

} // namespace

QCoro::Task<QByteArray> downloadArchive(QNetworkAccessManager &network, Clock &clock, QUrl url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The limits run on our clock, not on Qt's transfer timeout.
    request.setTransferTimeout(0);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network.get(request));
    QNetworkReply *const raw = reply.get();
    const auto progress = std::make_shared<Progress>();
    const std::unique_ptr<Timer> quiet = clock.createTimer();
    Timer *const limit = quiet.get();
    const QPointer<QNetworkReply> guarded(raw);
    // Queued, so the abort (and the resumption it causes) never runs inside a signal.
    const auto abortLater = [guarded] {
        QMetaObject::invokeMethod(
            guarded,
            [guarded] {
                if (guarded && !guarded->isFinished())
                    guarded->abort();
            },
            Qt::QueuedConnection);
    };
    const auto take = [raw, limit, progress, abortLater] {
        if (progress->tooLarge)
            return;
        progress->bytes += raw->readAll();
        if (progress->bytes.size() > Updater::kArchiveBytes) {
            progress->tooLarge = true;
            progress->bytes.clear();
            limit->stop();
            abortLater();
        } else {
            limit->start(Updater::kDownloadIdle);
        }
    };
    QObject::connect(limit, &Timer::timeout, raw, [progress, abortLater] {
        progress->quiet = true;
        abortLater();
    });
    QObject::connect(
        raw, &QNetworkReply::metaDataChanged, limit, [raw, limit, progress, abortLater] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > Updater::kArchiveBytes) {
                progress->tooLarge = true;
                limit->stop();
                abortLater();
                return;
            }
            limit->start(Updater::kDownloadIdle);
        });
    QObject::connect(raw, &QNetworkReply::readyRead, limit, take);
    limit->start(Updater::kDownloadIdle);
    if (!raw->isFinished())
        co_await raw;
    limit->stop();
    if (raw->error() == QNetworkReply::NoError
        || raw->error() == QNetworkReply::OperationCanceledError)
        take();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (progress->tooLarge || (status.isValid() && status.toInt() != 200))
        throw UpdateException(notAvailable());
    if (progress->quiet)
        throw std::runtime_error("the download went quiet");
    if (raw->error() != QNetworkReply::NoError)
        throw std::runtime_error("the download failed: " + raw->errorString().toStdString());
    co_return std::move(progress->bytes);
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

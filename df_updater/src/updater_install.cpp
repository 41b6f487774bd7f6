// The install half of the updater: download the available release, check its digest, store it
// and hand it to the platform's installer.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_core/operation_step.h>
#include <df_updater/archive_download.h>
#include <df_updater/installer.h>
#include <df_updater/update_exception.h>
#include <df_updater/updater.h>
#include <stdexcept>

namespace df {

QCoro::Task<> Updater::install()
{
    if (_busy || !_available)
        co_return;
    const Release release = *_available;
    _promptMessage.reset();
    _promptFailed = false;
    _message = QStringLiteral("Downloading and checking the update…");
    const QPointer<Updater> self(this);
    BusyHold hold { .busy = &_busy,
                    .announce = [this] { Q_EMIT changed(); },
                    .current = [self] { return !self.isNull(); } };
    QString folder; // this try's temporary folder, once the download is stored
    QCoro::Task<std::optional<Tried<void>>> holding = holdingBusy<UpdateException, void>(
        std::move(hold),
        [this, &release, &folder] {
            // Earlier tries' folders go first: a failed try that was cut short, or the folder an
            // earlier outcome named, holds tens of megabytes.
            removeEarlierUpdates(QCoreApplication::applicationFilePath(), NamedFolder::removed);
            return installRelease(release, folder);
        },
        Unexpected { QStringLiteral("The update could not be downloaded."),
                     QStringLiteral("update: not installed: ") });
    const std::optional<Tried<void>> held = co_await std::move(holding);
    if (!held)
        co_return;
    if (held->failure) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        _message = QStringLiteral("Update not installed. ") + *held->failure;
        _promptMessage = _message;
        _promptFailed = true;
    }
    Q_EMIT changed();
}

QCoro::Task<> Updater::installRelease(Release release, QString &folder)
{
    // A release comes only from the site's own host; the download follows no redirect.
    if (!_setup.site.allowsArchive(release.url()))
        throw UpdateException(QStringLiteral("The official download was not available."));
    const std::optional<QByteArray> bytes = co_await whileAlive(
        this, [this, &release] { return downloadArchive(client(), _clock, release.url()); });
    if (!bytes)
        co_return;
    if (sha256Hex(*bytes) != release.sha256().toLower())
        throw UpdateException(QStringLiteral(
            "The download didn’t match its verification hash. Nothing was installed."));
    if (!_setup.installer)
        throw std::runtime_error("no installer for this platform");
    const QString path = _setup.save(*bytes);
    folder = QFileInfo(path).absolutePath();
    const std::shared_ptr<Installer> installer = _setup.installer;
    const std::optional<std::optional<QString>> outcome
        = co_await whileAlive(this, [&installer, &path, &release] {
              return installer->install(path, release.version());
          });
    if (!outcome)
        co_return;
    // Either way the folder stays: the install script runs from it, or the user is told to run
    // the new program from it.
    if (*outcome) {
        // The person runs the new program from this folder: a start of the old one keeps it.
        markNamedToRun(folder);
        _message = **outcome;
        _promptMessage = _message;
    } else {
        _message = QStringLiteral("Installing. Dovel Fennet will reopen…");
    }
}

QString Updater::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace df

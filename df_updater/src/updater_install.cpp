// The install half of the updater: download the available release, check its digest, store it
// and hand it to the platform's installer.

#include <QCryptographicHash>
#include <df_core/log.h>
#include <df_updater/archive_download.h>
#include <df_updater/update_exception.h>
#include <df_updater/updater.h>
#include <stdexcept>

namespace df {

QCoro::Task<> Updater::install()
{
    if (_busy || !_available)
        co_return;
    const Release release = *_available;
    const std::shared_ptr<bool> alive = _alive;
    _busy = true;
    _promptMessage.reset();
    _promptFailed = false;
    _message = QStringLiteral("Downloading and checking the update…");
    changed();

    std::optional<QString> failure;
    try {
        // A release comes only from the site's own host; the download follows no redirect.
        if (!_setup.site.allowsArchive(release.url()))
            throw UpdateException(QStringLiteral("The official download was not available."));
        QCoro::Task<QByteArray> downloading = downloadArchive(client(), _clock, release.url());
        const QByteArray bytes = co_await std::move(downloading);
        if (!*alive)
            co_return;
        if (sha256Hex(bytes) != release.sha256().toLower())
            throw UpdateException(QStringLiteral(
                "The download didn’t match its verification hash. Nothing was installed."));
        if (!_setup.installer)
            throw std::runtime_error("no installer for this platform");
        const QString path = _setup.save(bytes);
        QCoro::Task<> installing = _setup.installer->install(path, release.version());
        co_await std::move(installing);
        if (!*alive)
            co_return;
        _message = QStringLiteral("Installing. Dovel Fennet will reopen…");
    } catch (const UpdateException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("update: not installed: ") + QString::fromUtf8(e.what()));
        failure = QStringLiteral("The update could not be downloaded.");
    }
    if (!*alive)
        co_return;
    if (failure) {
        _message = QStringLiteral("Update not installed. ") + *failure;
        _promptMessage = _message;
        _promptFailed = true;
    }
    _busy = false;
    changed();
}

QString Updater::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace df

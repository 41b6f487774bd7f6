// Stands in for the download and install until they arrive: an install attempt fails plainly.
// The file goes once the real ones are in.

#include <QCryptographicHash>
#include <df_updater/updater.h>

namespace df {

QCoro::Task<> Updater::install()
{
    if (_busy || !_available)
        co_return;
    _promptFailed = true;
    _message = QStringLiteral("Update not installed. The update could not be downloaded.");
    _promptMessage = _message;
    changed();
}

QString Updater::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString saveDownload(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    throw std::runtime_error("downloads are not stored yet");
}

} // namespace df

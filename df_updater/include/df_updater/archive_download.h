#pragma once
// Fetching a release archive into memory and storing it for the installer.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <df_core/clock.h>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace df {

// The largest archive taken, in bytes; one byte more ends the download.
inline constexpr qint64 kMaxArchiveBytes = qint64(64) << 20;
// How long the reply's headers, and then each next piece of the body, may take.
inline constexpr Millis kDownloadQuietLimit { 60000 };

// GETs `url` without following redirects. Throws UpdateException for a status other than 200
// or a body over kMaxArchiveBytes; anything else that goes wrong (no connection, the connection
// dropped, kDownloadQuietLimit passing without headers or data) throws std::runtime_error.
QCoro::Task<QByteArray> downloadArchive(QNetworkAccessManager &network, Clock &clock, QUrl url);

// Stores `bytes` as "update.zip" in a new private folder "df-update-XXXXXX" in the system's
// temporary folder, flushed to disk; returns its path. Throws std::runtime_error when it cannot.
QString saveDownload(const QByteArray &bytes);

} // namespace df

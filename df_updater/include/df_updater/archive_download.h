#pragma once
// Fetching a release archive into memory, and storing it for the installer (saveDownload,
// declared with the installer).

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <df_core/clock.h>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace df {

// GETs `url` without following redirects, holding the body in memory. Throws UpdateException
// for a status other than 200 or a body over Updater::kArchiveBytes; anything else that goes
// wrong (no connection, the connection dropped, Updater::kDownloadIdle passing without headers
// or data) throws std::runtime_error.
QCoro::Task<QByteArray> downloadArchive(QNetworkAccessManager &network, Clock &clock, QUrl url);

} // namespace df

#pragma once
// How a verified release archive becomes the installed program, one implementation per platform.

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class Installer
{
public:
    virtual ~Installer() = default;

    // Installs the archive at `archivePath` (its folder is the update's own temporary folder).
    // None: the new program takes over and the application is ending. A text for the user: the
    // archive is good but cannot be installed in place. Throws UpdateException with a sentence
    // for the user, or any other exception for a failure on the way.
    virtual QCoro::Task<std::optional<QString>> install(QString archivePath) = 0;
};

// Writes a downloaded archive as "update.zip" into a new private "df-update-" folder in the
// system's temporary folder, flushed to disk; gives its path. Throws when it cannot.
QString saveDownload(const QByteArray &bytes);

} // namespace df

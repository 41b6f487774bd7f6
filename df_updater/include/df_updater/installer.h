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

    // Installs the archive at `archivePath` (its folder is the update's own temporary folder),
    // which must hold release `version`. Returns once the new program takes over and the
    // application is ending. Throws UpdateException with a sentence for the user, or any other
    // exception for a failure on the way; a program folder that cannot be changed is one of
    // those, its message naming where the verified new program lies.
    virtual QCoro::Task<> install(QString archivePath, QString version) = 0;
};

// Writes a downloaded archive as "update.zip" into a new private "df-update-" folder in the
// system's temporary folder, flushed to disk; gives its path. Throws when it cannot.
QString saveDownload(const QByteArray &bytes);

} // namespace df

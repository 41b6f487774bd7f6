#pragma once
// The steps every platform's installer shares: expanding the verified archive beside itself,
// checking that it holds the program, and probing whether the install folder can be changed.

#include <QString>
#include <df_updater/archive_expansion.h>
#include <qcoro/qcorotask.h>

namespace df {

// Expands the archive into "expanded" beside it, off the event loop, and checks that the top
// level holds the regular file `program`. Returns the expanded folder; throws UpdateException
// with the sentence for the user on a refusal or a wrong release.
QCoro::Task<QString> expandRelease(QString archivePath, QString program, ExpansionLimits limits);

// Whether a file can be made in `folder` and removed again.
bool folderWritable(const QString &folder);

// What the user is told when the install folder cannot be changed.
QString notWritableText(const QString &program, const QString &expanded);

} // namespace df

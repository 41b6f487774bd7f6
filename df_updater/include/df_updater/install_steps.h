#pragma once
// The steps every platform's installer shares: expanding the verified archive beside itself,
// checking that it holds the program, and probing whether the install folder can be changed.

#include <QString>
#include <df_updater/archive_expansion.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

// Expands the archive into "expanded" beside it, off the event loop, and checks that the top
// level holds the regular file `program` and that "data/version" names release `version` (a
// digest only proves the bytes are the listed ones, not which release they are). Returns the
// expanded folder, and removes the archive once it is expanded; throws UpdateException with the
// sentence for the user on a refusal or a wrong release.
QCoro::Task<QString>
expandRelease(QString archivePath, QString program, QString version, ExpansionLimits limits);

// Whether a file can be made in `folder` and removed again.
bool folderWritable(const QString &folder);

// None when `installFolder` can be changed. Otherwise the verified new program stays in
// `expanded` and nothing is installed: logs both folders and gives the user's sentence, which
// tells where to run `program` from.
std::optional<QString>
cannotChange(const QString &installFolder, const QString &program, const QString &expanded);

} // namespace df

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
    // which must hold release `version`. None: the new program takes over and the application is
    // ending. A text for the user: the archive is good but the program's folder cannot be
    // changed; the text names where the verified new program lies in the temporary folder, which
    // must then be kept. Throws UpdateException with a sentence for the user, or any other
    // exception for a failure on the way.
    virtual QCoro::Task<std::optional<QString>> install(QString archivePath, QString version) = 0;
};

// The start of the name of every update's temporary folder; the system adds six letters.
inline constexpr char kUpdateFolderPrefix[] = "df-update-";

// Whether `name` is one the updater gives its temporary folders: the prefix and the six letters
// or digits the system adds, nothing else (a person's own "df-update-my notes" is not).
bool isUpdateFolderName(const QString &name);

// The mark in an update's folder that the person was told to run the new program from, since the
// program's own folder cannot be changed. A clean-up at start keeps such a folder until the new
// program has run from it.
inline constexpr char kNamedToRunMark[] = "named-to-run";

// Writes a downloaded archive as "update.zip" into a new private "df-update-" folder in the
// system's temporary folder, flushed to disk; gives its path. Throws when it cannot, leaving no
// folder behind.
QString saveDownload(const QByteArray &bytes);

// Marks `folder`, an update's folder, as the one the person was told to run the new program from.
void markNamedToRun(const QString &folder);

// What a clean-up does with the folder the person was told to run the new program from: the
// start of a program keeps it, a new try takes its place.
enum class NamedFolder { kept, removed };

// Removes the "df-update-" folders that earlier tries left in the system's temporary folder: this
// user's own, except one that holds `runningProgram` (a user told to run the new program from
// there may have done so; it then goes at a later clean-up) and, when `named` says so, one the
// person was told to run the new program from and has not yet.
void removeEarlierUpdates(const QString &runningProgram, NamedFolder named = NamedFolder::kept);

} // namespace df

#pragma once
// Expands a release archive in-process, entry by entry, refusing anything that could write
// outside the target folder or that is more than a program folder: only a zip read through its
// central directory, regular files and folders, plain relative names, bounded counts and sizes.

#include <QString>
#include <QtGlobal>

namespace df {

struct ExpansionLimits
{
    // A program folder holds a few dozen files; ten thousand leaves room for big asset sets.
    qint64 maxEntries = 10000;
    // Eight times the largest archive that may be downloaded.
    qint64 maxBytes = qint64(512) << 20;
};

// Why an archive was refused, as a short phrase for the log; empty when it was expanded whole.
struct Expansion
{
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// Whether `name`, an entry's name, is a plain relative path: not empty, no leading "/", no
// backslash or colon, no "." or ".." segment and no empty segment (a folder's trailing "/" aside).
bool isPlainEntryName(const QString &name);

// Expands the zip file `archive` into `target`, which must not exist yet and is created (its
// parent must exist). Stops at the first entry it refuses; what was written before stays, inside
// `target`. Modes are masked to 0755; folders stay open to their owner.
Expansion
expandArchive(const QString &archive, const QString &target, const ExpansionLimits &limits = {});

} // namespace df

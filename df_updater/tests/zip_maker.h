#pragma once
// Writes test archives with libarchive: zips of files, folders and links, a fifo (a file entry
// whose recorded mode says fifo, since no zip writer makes one), and a tar for contrast.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace df::testing {

struct ZipEntry
{
    enum class Kind { file, folder, symlink, fifo };

    QString name;
    QByteArray data; // a file's content; a symlink's target
    Kind kind = Kind::file;
    int mode = 0644;
    // When set, the file's content is this many bytes, written in pieces by `fill`.
    qint64 size = -1;
};

// False when the archive could not be written.
bool writeZip(const QString &path, const std::vector<ZipEntry> &entries);
bool writeTar(const QString &path, const std::vector<ZipEntry> &entries);

// Writes a zip of every file and folder under `folder`, with their modes.
bool zipFolder(const QString &folder, const QString &path);

// The SHA-256 of the tree under `folder`: every entry's relative path, kind, permission bits
// (unless left out) and content, in name order. Equal trees give equal hashes.
QByteArray treeHash(const QString &folder, bool withModes = true);

// Writes `content` to `path`, making its folder; false when it could not.
bool writeFile(const QString &path, const QByteArray &content, int mode = 0644);

} // namespace df::testing

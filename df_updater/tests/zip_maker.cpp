/*
 * Builds archives from lists of entries or from a folder on disk, and hashes folder trees so that
 * two can be compared. The zip and tar writers pick a libarchive format and share one routine that
 * writes the entries; the zip path then reopens the finished file and patches the records of fifo
 * entries. Packing a folder turns the tree into the same entry list and goes through the zip path.
 * Failures come back as false, and the archive handles are freed on each way out.
 */
#include "zip_maker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

namespace df::testing {
namespace {

struct WriterFree
{
    void operator()(archive *writer) const { archive_write_free(writer); }
};
struct EntryFree
{
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};

// The caller must have set the format on `writer` and keeps ownership of it. A libarchive warning
// counts as failure too, since anything but ARCHIVE_OK on opening, on a header or on closing gives
// false.
bool writeEntries(archive *writer, const QString &path, const std::vector<ZipEntry> &entries)
{
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const ZipEntry &e : entries) {
        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), e.name.toUtf8().constData());
        archive_entry_set_perm(entry.get(), mode_t(e.mode));
        // A size of zero or more overrides `data`; a negative one means the length of `data`.
        const qint64 size = e.size >= 0 ? e.size : e.data.size();
        switch (e.kind) {
        case ZipEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.data.constData());
            break;
        case ZipEntry::Kind::file:
        // A fifo goes in as a regular file, so that its record exists for markFifos to patch. In a
        // tar it stays a regular file.
        case ZipEntry::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), size);
            break;
        }
        if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
            return false;
        if (e.kind == ZipEntry::Kind::file || e.kind == ZipEntry::Kind::fifo) {
            if (e.size < 0) {
                if (archive_write_data(writer, e.data.constData(), size_t(e.data.size())) != size)
                    return false;
            } else {
                // One 1 MiB buffer serves any size: 2.5 MiB goes out as two full pieces and one of
                // half a MiB, and size 0 writes nothing.
                const QByteArray zeros(1 << 20, '\0');
                for (qint64 left = size; left > 0;) {
                    const qint64 piece = std::min<qint64>(left, zeros.size());
                    if (archive_write_data(writer, zeros.constData(), size_t(piece)) != piece)
                        return false;
                    left -= piece;
                }
            }
        }
    }
    // Closing writes the zip's central directory, which markFifos needs on disk. Closing here
    // rather than leaving it to the deleter also lets a late write error be reported.
    return archive_write_close(writer) == ARCHIVE_OK;
}

// Reads a little-endian 16-bit number: bytes 34 12 (hex) give 0x1234. The casts to quint8 keep
// bytes above 0x7f from sign-extending. The caller ensures that `at + 1` is inside the array.
quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// Marks the named entries of a written zip as fifos in their central-directory records.
bool markFifos(const QString &path, const std::vector<ZipEntry> &entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // A central record has 46 fixed bytes before its name; the bound keeps the fixed-offset reads
    // and writes below inside the array.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4)) {
        const QByteArray name = bytes.mid(at + 46, le16(bytes, at + 28));
        for (const ZipEntry &e : entries) {
            if (e.kind != ZipEntry::Kind::fifo || e.name.toUtf8() != name)
                continue;
            // Mode 0644 becomes octal 010644, or 0x11A4: A4 goes to offset 40 and 11 to offset 41,
            // the upper half of the external attributes.
            const quint16 mode = quint16(S_IFIFO | (e.mode & 07777));
            bytes[at + 5] = 3; // made by: Unix, so the mode is read
            bytes[at + 40] = char(mode & 0xff);
            bytes[at + 41] = char(mode >> 8);
        }
    }
    // Reading left the position at the end. The patch keeps the length, so overwriting from the
    // start needs no truncation.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

bool writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    const std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    return writeEntries(writer.get(), path, entries) && markFifos(path, entries);
}

bool writeTar(const QString &path, const std::vector<ZipEntry> &entries)
{
    const std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive_write_set_format_pax_restricted(writer.get());
    return writeEntries(writer.get(), path, entries);
}

bool zipFolder(const QString &folder, const QString &path)
{
    std::vector<ZipEntry> entries;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &status) != 0)
            return false;
        ZipEntry entry;
        entry.name = QDir(folder).relativeFilePath(info.filePath());
        entry.mode = int(status.st_mode & 07777);
        if (info.isDir()) {
            entry.kind = ZipEntry::Kind::folder;
        } else {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            entry.data = file.readAll();
        }
        entries.push_back(std::move(entry));
    }
    return writeZip(path, entries);
}

QByteArray treeHash(const QString &folder, bool withModes)
{
    QStringList names;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    // Directory iteration has no guaranteed order, and the hash depends on the order of its input.
    names.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat status
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &status);
        hash.addData(name.toUtf8());
        // Without modes only the file type bits count: a regular file with 0644 adds 32768 instead
        // of 33188.
        hash.addData(
            QByteArray::number(quint32(withModes ? status.st_mode : status.st_mode & S_IFMT)));
        // lstat doesn't follow links, so only real regular files are opened; opening a fifo here
        // could block.
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(file.readAll());
        }
    }
    return hash.result().toHex();
}

bool writeFile(const QString &path, const QByteArray &content, int mode)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(content) != content.size())
        return false;
    // The mode comes after the content, so a read-only one such as 0444 can't hinder the writing,
    // and chmod isn't subject to the umask.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace df::testing

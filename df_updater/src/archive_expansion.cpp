/*
 * Expands a zip archive into a new folder and stops at the first entry that breaks a rule. Each
 * header passes through checks on count, name, type, encryption and declared size before its data
 * is written, and the bytes actually produced are counted as well. Inside the expander an empty
 * string means success and any other text is the reason for refusal, which expandArchive hands on
 * in its result. Entries written before a refusal stay in the target folder, so clearing up is
 * left to the caller.
 */
#include "df_updater/archive_expansion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace df {
namespace {

// Frees the libarchive reader on every way out of expandArchive; archive_read_free also closes the
// file.
struct ArchiveFree
{
    void operator()(archive *reader) const { archive_read_free(reader); }
};

// Unix mode bits as Qt permissions; owner and user alike, since Qt sets the owner's bits from
// either.
QFile::Permissions permissionsOf(int mode)
{
    // For example, 0644 gives the owner read and write, and group and others read. Write bits for
    // group and others have no counterpart here, in line with the 0755 mask in take().
    QFile::Permissions out;
    if (mode & 0400)
        out |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0200)
        out |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0100)
        out |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & 0040)
        out |= QFile::ReadGroup;
    if (mode & 0010)
        out |= QFile::ExeGroup;
    if (mode & 0004)
        out |= QFile::ReadOther;
    if (mode & 0001)
        out |= QFile::ExeOther;
    return out;
}

// One object serves one archive: the three counters add up over all its entries, so the limits
// bind the archive as a whole and not a single file.
class Expander
{
public:
    Expander(const QString &target, const ExpansionLimits &limits)
        : _root(target)
        , _limits(limits)
    { }

    QString run(archive *reader)
    {
        archive_entry *entry = nullptr;
        for (;;) {
            const int read = archive_read_next_header(reader, &entry);
            if (read == ARCHIVE_EOF)
                return {};
            // Anything but a clean header refuses the archive, even a status libarchive regards as
            // a mere warning.
            if (read != ARCHIVE_OK)
                return QStringLiteral("unreadable entry header");
            // Folders count too. With a limit of 3, the fourth header is refused before anything
            // of it is written.
            if (++_entries > _limits.maxEntries)
                return QStringLiteral("more than %1 entries").arg(_limits.maxEntries);
            const QString refused = take(reader, entry);
            if (!refused.isEmpty())
                return refused;
        }
    }

private:
    QString take(archive *reader, archive_entry *entry)
    {
        const char *utf8 = archive_entry_pathname_utf8(entry);
        if (!utf8)
            return QStringLiteral("an entry name that is not UTF-8");
        QString name = QString::fromUtf8(utf8);
        const auto type = archive_entry_filetype(entry);
        const bool folder = type == AE_IFDIR;
        // Zip marks a folder by a closing slash, which the name check would reject as an empty
        // last segment. One slash is taken off: "data/" becomes "data", while "data//" is still
        // refused.
        if (folder && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // This must come before the name is joined to the root, since a name such as "../x" would
        // lead out of the target folder.
        if (!isPlainEntryName(name))
            return QStringLiteral("unsafe name \"%1\"").arg(name);
        // Symbolic links, devices and the like fall out here. A hard link is asked for separately
        // because it can be reported with the type of a regular file.
        if ((type != AE_IFREG && !folder) || archive_entry_hardlink(entry))
            return QStringLiteral("\"%1\" is neither a file nor a folder").arg(name);
        if (archive_entry_is_encrypted(entry))
            return QStringLiteral("\"%1\" is encrypted").arg(name);
        // The mask drops set-user-id, set-group-id and sticky bits and write access for group and
        // others: 04777 becomes 0755.
        const int mode = int(archive_entry_perm(entry)) & 0755;
        const QString path = _root.filePath(name);
        if (folder) {
            // Folders stay open to their owner, or the files inside could not be written.
            if (!_root.mkpath(name) || !QFile::setPermissions(path, permissionsOf(mode | 0700)))
                return QStringLiteral("cannot make the folder \"%1\"").arg(name);
            return {};
        }
        // Refuses an archive by its own claims before this entry's data is unpacked. An entry
        // without a declared size goes on to write(), which counts the real bytes.
        if (archive_entry_size_is_set(entry)) {
            _declared += archive_entry_size(entry);
            if (archive_entry_size(entry) < 0 || _declared > _limits.maxBytes)
                return QStringLiteral("more than %1 bytes declared").arg(_limits.maxBytes);
        }
        return write(reader, name, path, mode);
    }

    QString write(archive *reader, const QString &name, const QString &path, int mode)
    {
        // An archive may list a file without, or before, its folder, so the parent is made on
        // demand. The path is "." for a file at the top, which needs no folder.
        const QString parent = QFileInfo(name).path();
        if (parent != QLatin1String(".") && !_root.mkpath(parent))
            return QStringLiteral("cannot make the folder of \"%1\"").arg(name);
        QFile file(path);
        // NewOnly: an entry never replaces an earlier one of the same name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QStringLiteral("cannot create \"%1\"").arg(name);
        char buffer[65536];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
            if (got == 0)
                break;
            // Libarchive's warnings are negative as well, so any complaint about the data ends the
            // expansion.
            if (got < 0)
                return QStringLiteral("damaged data in \"%1\"").arg(name);
            // Counted as written, whatever the headers said: sizes in a zip are only claims.
            _written += got;
            // The total is tested before the chunk is written and spans all files: with a limit of
            // 100 bytes, two files of 60 stop in the second, at 120.
            if (_written > _limits.maxBytes)
                return QStringLiteral("more than %1 bytes").arg(_limits.maxBytes);
            if (file.write(buffer, got) != got)
                return QStringLiteral("cannot write \"%1\"").arg(name);
        }
        // Flushing here brings out a late write error, such as a full disk, which would go
        // unnoticed if the file were closed by its destructor.
        if (!file.flush() || !file.setPermissions(permissionsOf(mode)))
            return QStringLiteral("cannot finish \"%1\"").arg(name);
        return {};
    }

    QDir _root;
    ExpansionLimits _limits;
    qint64 _entries = 0;
    qint64 _declared = 0;
    qint64 _written = 0;
};

} // namespace

bool isPlainEntryName(const QString &name)
{
    // Backslash and colon are refused on every platform because Windows reads them as a separator
    // and as a drive or stream mark. A null character would cut the path short in system calls.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || name.contains(QChar(u'\0')))
        return false;
    // Refuses "a//b", "a/", "./a" and "a/../b"; dots within a longer name, as in "a..b", pass.
    for (const QStringView segment : QStringView(name).split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

Expansion
expandArchive(const QString &archivePath, const QString &target, const ExpansionLimits &limits)
{
    const QFileInfo targetInfo(target);
    // The folder must be new, so no file or link already in it can get in the way of the entries.
    // Its parent must exist, as mkdir makes one level only.
    if (targetInfo.exists() || !QDir().mkdir(target))
        return { QStringLiteral("cannot make the folder to expand into") };
    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    // The central directory is the archive's one list of entries; a streaming reader would trust
    // the local headers instead, which may tell another story.
    archive_read_support_format_zip_seekable(reader.get());
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), path.constData(), 65536) != ARCHIVE_OK)
        return { QStringLiteral("not a zip archive") };
    return { Expander(target, limits).run(reader.get()) };
}

} // namespace df

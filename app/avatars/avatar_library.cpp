#include "avatars/avatar_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <df_api/relay_client.h>

namespace df {

namespace {

static_assert(AvatarLibrary::kMaxPictureBytes == api::RelayClient::kPictureMaxBytes,
              "a worn picture comes through the relay");

const QString kMain = QStringLiteral("main");
const QString kSuffix = QStringLiteral(".png");

// A folder we may read or write: there, a real folder, not a link to somewhere else.
bool isOwnFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir() && !info.isSymLink();
}

[[noreturn]] void fail(const QString &what)
{
    throw LibraryError(what.toStdString());
}

// A saved picture's bytes. Its size is checked before anything is read, and no more than the cap
// is read in case it grows meanwhile, so a huge file planted in the library costs nothing.
QByteArray readSaved(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        fail(QStringLiteral("The saved picture %1 cannot be read.").arg(path));
    QFile file(path);
    if (info.size() > AvatarLibrary::kMaxPictureBytes)
        fail(QStringLiteral("The saved picture %1 is too large.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The saved picture %1 cannot be read.").arg(path));
    QByteArray bytes = file.read(AvatarLibrary::kMaxPictureBytes + 1);
    if (bytes.size() > AvatarLibrary::kMaxPictureBytes)
        fail(QStringLiteral("The saved picture %1 is too large.").arg(path));
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("The saved picture %1 cannot be read.").arg(path));
    return bytes;
}

} // namespace

QString SavedAvatar::id() const
{
    return QFileInfo(folder).fileName();
}

AvatarLibrary::AvatarLibrary(QString appData, Clock &clock, QObject *parent)
    : QObject(parent)
    , _root(QDir(appData).filePath(QStringLiteral("ai_library")))
    , _clock(clock)
{ }

bool AvatarLibrary::isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

std::optional<QString> AvatarLibrary::folderOf(const QString &userId) const
{
    if (!isPlainName(userId))
        return std::nullopt;
    return QDir(_root).filePath(userId.toUpper());
}

QCoro::Task<> AvatarLibrary::load(QString userId)
{
    _userId = userId;
    QList<SavedAvatar> found = scan(userId);
    // A load for another user that began later has won.
    if (_userId != userId)
        co_return;
    _avatars = std::move(found);
    Q_EMIT changed();
}

QList<SavedAvatar> AvatarLibrary::scan(const QString &userId) const
{
    const std::optional<QString> library = folderOf(userId);
    if (!library || !isOwnFolder(_root) || !isOwnFolder(*library))
        return {};
    // Hidden entries are sets still being written; links are neither listed nor followed.
    const QFileInfoList sets = QDir(*library).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    QList<SavedAvatar> avatars;
    for (const QFileInfo &set : sets) {
        SavedAvatar avatar { set.absoluteFilePath(), {} };
        const QFileInfoList files
            = QDir(avatar.folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
        bool oversized = false;
        for (const QFileInfo &file : files) {
            const QString name = file.fileName();
            if (!name.endsWith(kSuffix))
                continue;
            oversized = oversized || file.size() > kMaxPictureBytes;
            avatar.files.insert(name.chopped(kSuffix.size()), file.absoluteFilePath());
        }
        if (avatar.files.contains(kMain) && !oversized)
            avatars.append(std::move(avatar));
    }
    std::sort(avatars.begin(), avatars.end(), [](const SavedAvatar &a, const SavedAvatar &b) {
        return a.id() > b.id();
    });
    return avatars;
}

QCoro::Task<> AvatarLibrary::add(QString userId, Pictures pictures)
{
    const auto main = std::find_if(pictures.cbegin(), pictures.cend(), [](const auto &picture) {
        return picture.first == kMain;
    });
    if (main == pictures.cend())
        co_return;
    if (_userId != userId)
        co_await load(userId);
    const std::optional<QString> library = folderOf(userId);
    if (!library)
        co_return;
    for (const SavedAvatar &avatar : std::as_const(_avatars)) {
        const QString saved = avatar.files.value(kMain);
        if (QFileInfo(saved).size() == main->second.size() && readSaved(saved) == main->second)
            co_return;
    }
    saveSet(*library, pictures);
    co_await load(userId);
}

void AvatarLibrary::saveSet(const QString &library, const Pictures &pictures) const
{
    if (!QDir().mkpath(library) || !isOwnFolder(_root) || !isOwnFolder(library))
        fail(QStringLiteral("The picture library %1 cannot be made.").arg(library));
    // The set is written whole into a hidden folder first and then moved to its name, so a
    // failed write leaves nothing behind and no listing ever sees half a set.
    QTemporaryDir staging(QDir(library).filePath(QStringLiteral(".adding-XXXXXX")));
    if (!staging.isValid())
        fail(QStringLiteral("The picture library %1 cannot be written.").arg(library));
    for (const auto &[name, bytes] : pictures) {
        if (!isPlainName(name))
            continue;
        QSaveFile file(staging.filePath(name + kSuffix));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            fail(
                QStringLiteral("The picture %1 cannot be saved: %2").arg(name, file.errorString()));
    }
    // Named by the millisecond; a name already taken (two sets in one millisecond) moves on to
    // the next free one, so no set is ever written into another's folder.
    QDir folder(library);
    qint64 at = _clock.now().toMSecsSinceEpoch();
    for (int attempt = 0; attempt < 1000; ++attempt, ++at) {
        const QString name = QString::number(at);
        if (folder.exists(name))
            continue;
        if (folder.rename(QFileInfo(staging.path()).fileName(), name)) {
            staging.setAutoRemove(false);
            return;
        }
        if (!folder.exists(name))
            break;
    }
    fail(QStringLiteral("The picture set cannot be saved in %1.").arg(library));
}

QCoro::Task<AvatarLibrary::Pictures> AvatarLibrary::read(SavedAvatar avatar)
{
    Pictures pictures;
    for (auto it = avatar.files.cbegin(); it != avatar.files.cend(); ++it)
        pictures.append({ it.key(), readSaved(it.value()) });
    co_return pictures;
}

QCoro::Task<> AvatarLibrary::remove(SavedAvatar avatar)
{
    const QFileInfo set(avatar.folder);
    if (set.isSymLink()) {
        if (!QFile::remove(avatar.folder))
            fail(QStringLiteral("The picture set %1 cannot be deleted.").arg(avatar.folder));
    } else if (set.exists() && !QDir(avatar.folder).removeRecursively()) {
        fail(QStringLiteral("The picture set %1 cannot be deleted.").arg(avatar.folder));
    }
    if (_userId)
        co_await load(*_userId);
}

} // namespace df

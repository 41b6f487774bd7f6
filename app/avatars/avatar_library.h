#pragma once
// Every picture set the user has worn, kept on this computer so an earlier character can be worn
// again: one folder per user under the app-data folder, one sub-folder per set named by the
// millisecond it was saved. Nothing of it is sent anywhere.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <df_core/clock.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

namespace df {

// A folder that cannot be made, a file that cannot be read or written.
class LibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One saved set: its folder and its picture files by picture name.
struct SavedAvatar
{
    QString folder;
    QMap<QString, QString> files;

    // The folder's own name: the millisecond it was saved.
    QString id() const;
    bool operator==(const SavedAvatar &) const = default;
};

class AvatarLibrary : public QObject
{
    Q_OBJECT
public:
    // Pictures by name, in the order they are written.
    using Pictures = QList<std::pair<QString, QByteArray>>;
    // The most one picture of a set may weigh: no worn picture is larger. A set with a larger
    // file was not saved here and is not listed; a file that grew since is not read.
    static constexpr qint64 kMaxPictureBytes = 1024 * 1024;

    // `appData` is the app-data folder; the library lives in its "ai_library".
    explicit AvatarLibrary(QString appData,
                           Clock &clock = Clock::system(),
                           QObject *parent = nullptr);

    const std::optional<QString> &userId() const { return _userId; }
    // Newest first.
    const QList<SavedAvatar> &avatars() const { return _avatars; }

    QCoro::Task<> load(QString userId);
    // Saves a new set unless one with the same "main" bytes is there already. Throws LibraryError
    // when a write fails; nothing of the set is then left.
    QCoro::Task<> add(QString userId, Pictures pictures);
    // Every picture of the set, in the set's order. Throws LibraryError when a file is unreadable
    // or over kMaxPictureBytes.
    QCoro::Task<Pictures> read(SavedAvatar avatar);
    QCoro::Task<> remove(SavedAvatar avatar);

    // The user's library folder (not created); nothing for an id that is not a plain name.
    std::optional<QString> folderOf(const QString &userId) const;

    // Letters, digits, hyphens and underscores only: safe as one part of a path.
    static bool isPlainName(const QString &name);

Q_SIGNALS:
    void changed();

private:
    QList<SavedAvatar> scan(const QString &userId) const;
    void saveSet(const QString &library, const Pictures &pictures) const;

    QString _root;
    Clock &_clock;
    std::optional<QString> _userId;
    QList<SavedAvatar> _avatars;
};

} // namespace df

#pragma once
// The pictures people uploaded for their characters. The store reads the relay's index (who has
// which named pictures, each with a content hash), fetches a picture the first time a view asks
// for it, decodes it once and keeps the image until the index stops listing it. It also uploads
// and removes the user's own set. One store lives for the whole run; AvatarScope hands it to the
// views below the root view, which listen to changed() themselves.

#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <df_api/relay_client.h>
#include <df_core/clock.h>
#include <df_core/turns.h>
#include <df_picture/picture_reader.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QWidget;

namespace df {

class AvatarStore : public QObject
{
    Q_OBJECT
public:
    using RelayGetter = std::function<std::shared_ptr<api::RelayClient>()>;
    // Upper-cased person id to picture name to content hash.
    using Index = QMap<QString, QMap<QString, QString>>;
    using Pictures = QList<std::pair<QString, QByteArray>>;

    static constexpr std::chrono::seconds kRefreshEvery { 180 };
    // What a friend's picture may be; anything else counts as no picture.
    static constexpr int kMaxSide = 4096;
    static inline const QString kMain = QStringLiteral("main");

    // `relay` is asked at each use: none while signed out. Refreshes run on `clock`'s timers.
    explicit AvatarStore(RelayGetter relay,
                         Clock &clock = Clock::system(),
                         QObject *parent = nullptr);
    ~AvatarStore() override;

    // The person's picture for `pose`, else their main picture; null for none. Never waits: an
    // uncached picture is fetched in the background and changed() tells when it arrived.
    QImage providerFor(const QString &personId, const QString &pose = QStringLiteral("main"));
    // Reads the index again and drops the pictures it no longer lists. Failures are silent.
    QCoro::Task<> refresh();
    // A refresh now and every kRefreshEvery.
    void start();
    // Forgets everything; replies to requests made before are dropped.
    void stop();
    bool running() const;

    bool hasMain(const QString &personId) const;
    // Whether the picture providerFor would give is listed but not here yet, and not set aside as
    // unusable: a view may keep the picture it shows until then.
    bool coming(const QString &personId, const QString &pose = QStringLiteral("main")) const;
    // Name to bytes for every picture the index lists for the person, fetched afresh.
    QCoro::Task<Pictures> picturesOf(QString personId);
    // Puts the user's pictures (name to PNG bytes), "main" first, then refreshes. False without a
    // relay, while busy, or when the relay refused (error() tells why).
    QCoro::Task<bool> upload(Pictures pictures);
    // Removes the user's picture set, then refreshes; false as upload.
    QCoro::Task<bool> removeMine();
    bool busy() const { return _busy; }
    QString error() const { return _error; }

    const Index &index() const { return _index; }
    // The key a person's picture is kept under: "AB12/main/9f3c".
    static QString pictureKey(const QString &personId, const QString &name, const QString &hash);

Q_SIGNALS:
    void changed();

private:
    struct Choice
    {
        QString name;
        QString key;
    };
    // The picture shown for `pose`: that pose when listed, else main; none when neither is.
    std::optional<Choice> choose(const QString &personId, const QString &pose) const;
    QCoro::Task<> fetch(QString personId, QString name, QString key);
    // A picture that is none: not fetched again while the index lists its key.
    void setAside(const QString &key, PictureError why);
    void apply(Index index);
    // An upload of `toPut`, or without it the removal of the user's set: busy while it and the
    // refresh after it run.
    QCoro::Task<bool> changeMine(std::optional<Pictures> toPut);

    RelayGetter _relay;
    Clock &_clock;
    std::unique_ptr<Timer> _timer;
    Index _index;
    // The keys the index lists.
    QSet<QString> _listed;
    QHash<QString, QImage> _cache;
    QSet<QString> _loading;
    // Keys whose bytes are no picture: not fetched again while the index lists them.
    QSet<QString> _failed;
    // Moves on at each stop, so replies to earlier requests are dropped.
    Turns _turns;
    // Refreshes in the order they were asked; an answer older than the one applied is dropped.
    quint64 _refreshesAsked = 0;
    quint64 _refreshApplied = 0;
    bool _busy = false;
    QString _error;
};

// The store handed to every view below a widget (the root view provides it for the whole app).
class AvatarScope
{
public:
    // `store` null takes a provided store away.
    static void provide(QWidget *root, AvatarStore *store);
    // The nearest provided store among the view and its ancestors, or nullptr.
    static AvatarStore *maybeOf(const QWidget *view);
};

} // namespace df

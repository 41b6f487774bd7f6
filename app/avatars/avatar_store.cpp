#include "avatar_store.h"

#include "widgets/emoji_scope.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <df_api/df_failure.h>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {
namespace {

const PictureLimits kFriendPicture { .formats = PictureFormat::png,
                                     .maxBytes = api::RelayClient::kPictureMaxBytes,
                                     .maxSide = AvatarStore::kMaxSide,
                                     .maxPixels
                                     = qint64(AvatarStore::kMaxSide) * AvatarStore::kMaxSide };

QString whyUnusable(PictureError error)
{
    switch (error) {
    case PictureError::notAPicture:
        return QStringLiteral("not a PNG picture");
    case PictureError::tooManyBytes:
        return QStringLiteral("too many bytes");
    case PictureError::tooManyPixels:
        return QStringLiteral("larger than allowed");
    case PictureError::broken:
        return QStringLiteral("corrupt");
    }
    return QStringLiteral("unreadable");
}

} // namespace

AvatarStore::AvatarStore(RelayGetter relay, Clock &clock, QObject *parent)
    : QObject(parent)
    , _relay(std::move(relay))
    , _clock(clock)
{ }

AvatarStore::~AvatarStore() = default;

QString AvatarStore::pictureKey(const QString &personId, const QString &name, const QString &hash)
{
    return personId.toUpper() + QLatin1Char('/') + name + QLatin1Char('/') + hash;
}

std::optional<AvatarStore::Choice> AvatarStore::choose(const QString &personId,
                                                       const QString &pose) const
{
    const auto entry = _index.constFind(personId.toUpper());
    if (entry == _index.constEnd())
        return std::nullopt;
    const QString name = entry->contains(pose) ? pose : kMain;
    const auto hash = entry->constFind(name);
    if (hash == entry->constEnd())
        return std::nullopt;
    return Choice { name, pictureKey(personId, name, *hash) };
}

QImage AvatarStore::providerFor(const QString &personId, const QString &pose)
{
    const std::optional<Choice> choice = choose(personId, pose);
    if (!choice)
        return {};
    if (const auto cached = _cache.constFind(choice->key); cached != _cache.constEnd())
        return *cached;
    if (!_failed.contains(choice->key) && !_loading.contains(choice->key)) {
        _loading.insert(choice->key);
        // The address uses the id as the caller gave it; the relay client lower-cases it.
        detach(fetch(personId, choice->name, choice->key), QStringLiteral("Avatar picture fetch"));
    }
    return {};
}

bool AvatarStore::coming(const QString &personId, const QString &pose) const
{
    const std::optional<Choice> choice = choose(personId, pose);
    return choice && !_cache.contains(choice->key) && !_failed.contains(choice->key);
}

QCoro::Task<> AvatarStore::fetch(QString personId, QString name, QString key)
{
    const std::shared_ptr<api::RelayClient> relay = _relay ? _relay() : nullptr;
    const Turns::Turn turn = _turns.now();
    std::optional<QByteArray> bytes;
    bool tooLarge = false;
    try {
        if (relay)
            bytes = co_await relay->fetchAvatar(personId, name);
    } catch (const api::ReplyTooLarge &) {
        tooLarge = true;
    } catch (const api::DfFailure &) {
        // Not shown this time; the next view that needs it asks again.
    }
    // A reply to a request from before the last stop (or for a store that is gone) is dropped.
    if (!turn.current())
        co_return;
    _loading.remove(key);
    // A picture the index no longer lists was replaced or removed while it came.
    if (!_listed.contains(key))
        co_return;
    if (tooLarge) {
        setAside(key, PictureError::tooManyBytes);
    } else if (bytes) {
        ReadPicture picture = readPicture(*bytes, kFriendPicture);
        if (picture.error) {
            setAside(key, *picture.error);
        } else {
            _cache.insert(key, std::move(picture.image));
            Q_EMIT changed();
        }
    }
}

void AvatarStore::setAside(const QString &key, PictureError why)
{
    // The key names the person, the picture and its version; the bytes stay out of the log.
    logLine(QStringLiteral("Avatar picture %1 is not used: %2").arg(key, whyUnusable(why)));
    _failed.insert(key);
    // A view that keeps an earlier picture while this one comes must learn that it will not.
    Q_EMIT changed();
}

QCoro::Task<> AvatarStore::refresh()
{
    const std::shared_ptr<api::RelayClient> relay = _relay ? _relay() : nullptr;
    if (!relay)
        co_return;
    const Turns::Turn turn = _turns.now();
    const quint64 asked = ++_refreshesAsked;
    Index index;
    try {
        index = co_await relay->avatarIndex();
    } catch (const api::DfFailure &) {
        // The last good index stays in use.
        co_return;
    }
    // The newest request wins: an answer that overtook this one is already in place.
    if (!turn.current() || asked < _refreshApplied)
        co_return;
    _refreshApplied = asked;
    apply(std::move(index));
}

void AvatarStore::apply(Index index)
{
    _index = std::move(index);
    _listed.clear();
    for (auto person = _index.constBegin(); person != _index.constEnd(); ++person) {
        for (auto picture = person->constBegin(); picture != person->constEnd(); ++picture)
            _listed.insert(pictureKey(person.key(), picture.key(), picture.value()));
    }
    const auto gone = [this](const QString &key) { return !_listed.contains(key); };
    _cache.removeIf([&gone](const auto &item) { return gone(item.key()); });
    _failed.removeIf(gone);
    Q_EMIT changed();
}

void AvatarStore::start()
{
    _timer = _clock.createTimer();
    _timer->setRepeating(true);
    connect(_timer.get(), &Timer::timeout, this, [this] {
        detach(refresh(), QStringLiteral("Avatar index refresh"));
    });
    _timer->start(kRefreshEvery);
    detach(refresh(), QStringLiteral("Avatar index refresh"));
}

void AvatarStore::stop()
{
    _timer.reset();
    _turns.next();
    _index.clear();
    _listed.clear();
    _cache.clear();
    _loading.clear();
    _failed.clear();
    Q_EMIT changed();
}

bool AvatarStore::running() const
{
    return _timer && _timer->isActive();
}

bool AvatarStore::hasMain(const QString &personId) const
{
    return _index.value(personId.toUpper()).contains(kMain);
}

QCoro::Task<AvatarStore::Pictures> AvatarStore::picturesOf(QString personId)
{
    const std::shared_ptr<api::RelayClient> relay = _relay ? _relay() : nullptr;
    const QMap<QString, QString> entry = _index.value(personId.toUpper());
    Pictures pictures;
    if (!relay)
        co_return pictures;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        try {
            if (std::optional<QByteArray> bytes = co_await relay->fetchAvatar(personId, it.key()))
                pictures.append({ it.key(), std::move(*bytes) });
        } catch (const api::DfFailure &) {
            // This one is left out; the others still come.
        }
    }
    co_return pictures;
}

QCoro::Task<bool> AvatarStore::upload(Pictures pictures)
{
    // "main" begins a set on the relay, so it goes first.
    Pictures ordered;
    for (const auto &picture : pictures) {
        if (picture.first == kMain) {
            ordered.append(picture);
            break;
        }
    }
    for (const auto &picture : pictures) {
        if (picture.first != kMain)
            ordered.append(picture);
    }
    // Not a coroutine itself: the one frame is changeMine's, which owns the list.
    return changeMine(std::move(ordered));
}

QCoro::Task<bool> AvatarStore::removeMine()
{
    return changeMine(std::nullopt);
}

QCoro::Task<bool> AvatarStore::changeMine(std::optional<Pictures> toPut)
{
    const std::shared_ptr<api::RelayClient> relay = _relay ? _relay() : nullptr;
    if (!relay || _busy)
        co_return false;
    _busy = true;
    _error.clear();
    Q_EMIT changed();

    const QPointer<AvatarStore> self(this);
    const auto finish = [&self](std::optional<QString> error) {
        if (!self)
            return;
        self->_busy = false;
        if (error)
            self->_error = *error;
        Q_EMIT self->changed();
    };
    try {
        if (toPut) {
            for (const auto &[name, bytes] : *toPut) {
                // A name without bytes has nothing to put.
                if (!bytes.isEmpty())
                    co_await relay->putAvatar(name, bytes);
            }
        } else {
            co_await relay->deleteAvatar();
        }
        if (self)
            co_await refresh();
    } catch (const api::DfFailure &failure) {
        finish(failure.message());
        co_return false;
    } catch (...) {
        finish(std::nullopt);
        throw;
    }
    finish(std::nullopt);
    co_return true;
}

// The scope

namespace {

constexpr const char *kScopeProperty = "df.avatarStore";

} // namespace

void AvatarScope::provide(QWidget *root, AvatarStore *store)
{
    if (!root)
        return;
    // An invalid value removes the property, so the views look further up again.
    root->setProperty(kScopeProperty,
                      store ? QVariant::fromValue(QPointer<AvatarStore>(store)) : QVariant());
}

AvatarStore *AvatarScope::maybeOf(const QWidget *view)
{
    for (const QWidget *widget = view; widget; widget = scopeParentOf(widget)) {
        const QVariant provided = widget->property(kScopeProperty);
        if (provided.isValid())
            return provided.value<QPointer<AvatarStore>>().data();
    }
    return nullptr;
}

} // namespace df

/*
 * Decides where an avatar's picture comes from when no upload is involved, and makes the local
 * ones. avatarProvider uses the id tables to turn a profile into an address, an asset key or a
 * drawn look; AssetPictures decodes a key's bytes from its loader, and DrawnCharacterImage renders
 * a look. Both keep their results, rendered looks in one bounded cache and assets in a table
 * without a limit.
 */
#include "avatars/avatar_sources.h"

#include <QCache>
#include <QPainter>
#include <QStringList>
#include <df_api/relay_models.h>
#include <df_motion/character/renderer.h>
#include <df_picture/picture_reader.h>

namespace df {

namespace {

// About 24 MiB of rendered looks at most; a list of friends rarely shows more.
constexpr int kCachedLooks = 24;

// Entries go in at QCache's default cost of 1, so the limit counts looks: 512 × 512 × 4 bytes is 1
// MiB each. The cache has no lock, so calls to image() must not overlap between threads.
QCache<DrawnCharacterImage, QImage> &renderedLooks()
{
    static QCache<DrawnCharacterImage, QImage> cache(kCachedLooks);
    return cache;
}

} // namespace

DrawnCharacterImage::DrawnCharacterImage(motion::CharacterLook look)
    : _look(std::move(look))
{ }

QImage DrawnCharacterImage::image() const
{
    if (const QImage *cached = renderedLooks().object(*this))
        return *cached;
    const QImage picture = render(_look);
    // The cache owns this heap copy and deletes it when newer looks push it out. Callers hold
    // their own QImage sharing the pixels, so eviction does not disturb them.
    renderedLooks().insert(*this, new QImage(picture));
    return picture;
}

QImage DrawnCharacterImage::render(const motion::CharacterLook &look)
{
    QImage picture(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    motion::DrawOptions options;
    options.reduced = true;
    motion::CharacterRenderer::draw(painter, QSizeF(kSide, kSide), look, options);
    painter.end();
    return picture;
}

// Equal looks must hash alike for the cache to find them; unequal ones may collide, since
// operator== then decides.
size_t qHash(const DrawnCharacterImage &source, size_t seed)
{
    const motion::CharacterLook &look = source.look();
    // Summed, so the order the traits are kept in does not matter.
    size_t traits = 0;
    for (auto it = look.traits().cbegin(); it != look.traits().cend(); ++it)
        traits += qHash(it.key() + QLatin1Char('=') + it.value());
    return qHashMulti(seed, look.character(), look.style(), DrawnCharacterImage::kSide, traits);
}

// The match is exact and case-sensitive. An id added here also needs a PNG of that name, because
// its asset key is built from it.
bool isBuiltInCreature(const QString &id)
{
    static const QStringList ids { QStringLiteral("fox"),    QStringLiteral("cat"),
                                   QStringLiteral("dragon"), QStringLiteral("bunny"),
                                   QStringLiteral("panda"),  QStringLiteral("penguin") };
    return ids.contains(id);
}

bool isHumanFigure(const QString &id)
{
    static const QStringList ids { QStringLiteral("human-0"), QStringLiteral("human-1"),
                                   QStringLiteral("human-2"), QStringLiteral("human-3"),
                                   QStringLiteral("human-4"), QStringLiteral("human-5") };
    return ids.contains(id);
}

bool isTableAnimal(const QString &id)
{
    static const QStringList ids {
        QStringLiteral("kitty"),    QStringLiteral("pup"),      QStringLiteral("pug"),
        QStringLiteral("corgi"),    QStringLiteral("bear"),     QStringLiteral("koala"),
        QStringLiteral("raccoon"),  QStringLiteral("redpanda"), QStringLiteral("hamster"),
        QStringLiteral("mouse"),    QStringLiteral("otter"),    QStringLiteral("lamb"),
        QStringLiteral("cow"),      QStringLiteral("piggy"),    QStringLiteral("frog"),
        QStringLiteral("duckling"), QStringLiteral("owl"),      QStringLiteral("axolotl"),
        QStringLiteral("unicorn"),  QStringLiteral("lion"),     QStringLiteral("tiger"),
        QStringLiteral("elephant"), QStringLiteral("fawn"),     QStringLiteral("capybara"),
        QStringLiteral("sloth"),    QStringLiteral("hedgehog")
    };
    return ids.contains(id);
}

QString characterAsset(const QString &id)
{
    return QStringLiteral("assets/characters/") + id + QStringLiteral(".png");
}

AvatarSource avatarProvider(const api::Profile &profile)
{
    AvatarSource source;
    const std::optional<QString> url = profile.avatarUrl();
    if (url && url->startsWith(QStringLiteral("https://"))) {
        source.kind = AvatarSource::Kind::address;
        source.address = *url;
        return source;
    }
    const QString id = profile.character();
    // Anything starting with "human-" is drawn, even "human-9", which isHumanFigure rejects. "fox"
    // gets its own asset, and an id in no table gets the fallback's.
    if (!id.startsWith(QStringLiteral("human-")) && !isTableAnimal(id)) {
        source.kind = AvatarSource::Kind::asset;
        source.asset
            = characterAsset(isBuiltInCreature(id) ? id : motion::CharacterLook::fallbackId());
        return source;
    }
    source.kind = AvatarSource::Kind::drawn;
    source.drawn.emplace(motion::CharacterLook::fromAvatar(profile.avatar()));
    return source;
}

AssetPictures::AssetPictures(Loader loader)
    : _loader(std::move(loader))
{ }

QImage AssetPictures::picture(const QString &key)
{
    if (const auto known = _pictures.constFind(key); known != _pictures.cend())
        return *known;
    QImage image;
    if (_loader) {
        if (const std::optional<QByteArray> bytes = _loader(key)) {
            PictureLimits limits;
            limits.formats = PictureFormat::png;
            image = readPicture(*bytes, limits).image;
        }
    }
    // Null is stored too, so an absent or unreadable asset is not loaded again at each request.
    _pictures.insert(key, image);
    return image;
}

AssetPictures &AssetPictures::defaults()
{
    static AssetPictures pictures { Loader() };
    return pictures;
}

// Changes the shared instance in place, so references from defaults() stay valid. The table is
// cleared because it may hold nulls from before a loader was set; images already handed out do not
// change.
void AssetPictures::setDefaultLoader(Loader loader)
{
    AssetPictures &pictures = defaults();
    pictures._loader = std::move(loader);
    pictures._pictures.clear();
}

} // namespace df

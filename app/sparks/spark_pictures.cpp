/*
 * Makes the picture sources of a spark show. A source is a function that reads or draws its
 * picture only when it is called, so building one costs little on the calling thread. Each holds
 * copies of what it needs, and so depends on neither the store nor the profile afterwards.
 */
#include "spark_pictures.h"

#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"

#include <df_api/relay_models.h>
#include <df_picture/picture_reader.h>

namespace df {
namespace {

scenes::PictureSource assetPicture(const QString &key)
{
    return [loader = AssetPictures::defaults().loader(), key] {
        const std::optional<QByteArray> bytes = loader ? loader(key) : std::nullopt;
        // A missing loader or asset gives a null image and not an error, so the player must accept
        // one.
        if (!bytes)
            return QImage();
        PictureLimits limits;
        limits.formats = PictureFormat::png;
        return readPicture(*bytes, limits).image;
    };
}

scenes::PictureSource drawnPicture(motion::CharacterLook look)
{
    return [look = std::move(look)] { return DrawnCharacterImage::render(look); };
}

} // namespace

QStringList castAssets()
{
    QStringList assets;
    for (const char *id : { "bunny", "panda", "cat", "penguin" })
        assets << characterAsset(QString::fromLatin1(id));
    return assets;
}

QList<scenes::PictureSource> castPictures()
{
    QList<scenes::PictureSource> sources;
    for (const QString &key : castAssets())
        sources << assetPicture(key);
    return sources;
}

scenes::PictureSource senderPicture(AvatarStore *store, const api::Profile &sender)
{
    if (store) {
        // Asked now, not when the source runs. The copied QImage shares its pixels, so capturing
        // it is cheap.
        if (QImage uploaded = store->providerFor(sender.id()); !uploaded.isNull())
            return [uploaded] { return uploaded; };
    }
    const AvatarSource source = avatarProvider(sender);
    switch (source.kind) {
    case AvatarSource::Kind::asset:
        return assetPicture(source.asset);
    case AvatarSource::Kind::drawn:
        return drawnPicture(source.drawn->look());
    case AvatarSource::Kind::address:
        // Leaves the switch for the drawn character below.
        break;
    }
    return drawnPicture(motion::CharacterLook::fromAvatar(sender.avatar()));
}

} // namespace df

#pragma once
// Where a person's picture comes from when the avatar store has none: the address in their
// profile, a shipped character picture, or their drawn character rendered once per look.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <df_motion/character/look.h>
#include <functional>
#include <optional>

namespace df::api {
class Profile;
}

namespace df {

// A drawn character as a 512 × 512 picture. Equal looks are equal sources and hash alike, so they
// share one rendered picture.
class DrawnCharacterImage
{
public:
    static constexpr int kSide = 512;

    explicit DrawnCharacterImage(motion::CharacterLook look);

    const motion::CharacterLook &look() const { return _look; }
    // Rendered the first time a look is asked for, then shared.
    QImage image() const;
    // Rendered afresh, without the shared pictures: safe on any thread.
    static QImage render(const motion::CharacterLook &look);

    bool operator==(const DrawnCharacterImage &) const = default;

private:
    motion::CharacterLook _look;
};

size_t qHash(const DrawnCharacterImage &source, size_t seed = 0);

// The characters with a picture of their own among the assets, and the table-driven animals.
bool isBuiltInCreature(const QString &id);
bool isHumanFigure(const QString &id);
bool isTableAnimal(const QString &id);
// "assets/characters/<id>.png".
QString characterAsset(const QString &id);

struct AvatarSource
{
    enum class Kind { address, asset, drawn };

    Kind kind = Kind::asset;
    QString address; // an https address
    QString asset; // an asset key
    std::optional<DrawnCharacterImage> drawn;

    bool operator==(const AvatarSource &) const = default;
};

// The picture of a profile's avatar, leaving the avatar store aside.
AvatarSource avatarProvider(const api::Profile &profile);

// The shipped character pictures, read once each through the picture reader.
class AssetPictures
{
public:
    using Loader = std::function<std::optional<QByteArray>(const QString &key)>;

    explicit AssetPictures(Loader loader);

    // Null when the asset is absent or not a picture.
    QImage picture(const QString &key);
    // What reads the assets' bytes; it may run on any thread.
    const Loader &loader() const { return _loader; }

    // The app's instance; it finds nothing until the app gives it its assets.
    static AssetPictures &defaults();
    static void setDefaultLoader(Loader loader);

private:
    Loader _loader;
    QHash<QString, QImage> _pictures;
};

} // namespace df

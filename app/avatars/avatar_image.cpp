/*
 * Picks one picture for a profile and paints it in a square, trying in turn the store's upload, an
 * https address, a shipped asset and a drawn child widget. The constructor, setProfile and the
 * feed's callback all go through refresh(), which chooses afresh and records the outcome in _shows
 * and _picture; paintEvent only reads them. While a picture is painted the child is hidden, and
 * while the child shows, _picture is null.
 */
#include "avatars/avatar_image.h"

#include "avatars/avatar_store.h"
#include "avatars/picture_feed.h"
#include "widgets/still_character.h"

#include <QPainter>
#include <cmath>

namespace df {

AvatarImage::AvatarImage(api::Profile profile,
                         double size,
                         QWidget *parent,
                         AvatarViewServices services)
    : QWidget(parent)
    , _profile(std::move(profile))
    , _size(size)
    , _services(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // The feed must exist before the first refresh(), which asks it for the store. Its lambda
    // reads _profile when called, so setProfile needs no new feed.
    _feed = new PictureFeed(
        this, _services.addresses, [this] { return _profile.avatarUrl(); }, [this] { refresh(); });
    refresh();
}

AvatarImage::~AvatarImage() = default;

QSize AvatarImage::sizeHint() const
{
    // Rounded up so a fractional size is not cut off: 40.5 gives a widget 41 wide, while painting
    // still uses 40.5.
    const int side = int(std::ceil(_size));
    return { side, side };
}

void AvatarImage::setProfile(api::Profile profile)
{
    _profile = std::move(profile);
    refresh();
}

void AvatarImage::refresh()
{
    const QString personId = _profile.id();
    if (AvatarStore *store = _feed->store()) {
        const QImage uploaded = store->providerFor(personId);
        // While a new picture of a listed person loads, the one on screen stays.
        const bool keep = uploaded.isNull() && _shows == Shows::uploaded && store->coming(personId);
        if (!uploaded.isNull() || keep) {
            if (!uploaded.isNull())
                _picture = uploaded;
            _shows = Shows::uploaded;
            if (_still)
                _still->hide();
            update();
            return;
        }
    }
    const QString character = _profile.character();
    const bool known
        = isBuiltInCreature(character) || isHumanFigure(character) || isTableAnimal(character);
    const QString id = known ? character : motion::CharacterLook::fallbackId();
    const std::optional<QString> url = _profile.avatarUrl();
    const bool hasAddress = url && url->startsWith(QStringLiteral("https://"));
    // Human figures and table animals come in here only with an https address: "human-2" without
    // one goes straight to showDrawn.
    if (isBuiltInCreature(id) || hasAddress) {
        QImage picture;
        Shows shows = Shows::asset;
        if (hasAddress && _services.addresses.request(*url) == AddressPictures::Status::loaded) {
            picture = _services.addresses.picture(*url);
            shows = Shows::address;
        } else {
            // Loading, failed, or none: the shipped picture of the character.
            picture = _services.assets.picture(characterAsset(id));
        }
        if (!picture.isNull()) {
            _picture = picture;
            _shows = shows;
            if (_still)
                _still->hide();
            update();
            return;
        }
        // No shipped picture either: the drawn character of that id.
        showDrawn(motion::CharacterLook(id));
        return;
    }
    showDrawn(motion::CharacterLook::fromAvatar(_profile.avatar()));
}

void AvatarImage::showDrawn(const motion::CharacterLook &look)
{
    _shows = Shows::drawn;
    _picture = {};
    if (_still)
        _still->setLook(look);
    else
        _still = new StillCharacter(look, _size, this);
    // Needed in both cases: refresh() may have hidden the child, and a child made after its parent
    // is visible stays hidden until shown.
    _still->show();
    update();
}

void AvatarImage::paintEvent(QPaintEvent *)
{
    if (_shows == Shows::drawn || _picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, _size, _size);
    painter.setClipRect(box);
    if (_shows == Shows::uploaded) {
        // With a side of 100 the fixed point is (50, 53), so the square grows to span -9 to 109
        // across. The clip was set before scaling and still cuts at 0 and 100.
        const QPointF about(_size / 2, _size / 2 + kUploadedCentreDrop * _size);
        painter.translate(about);
        painter.scale(kUploadedScale, kUploadedScale);
        painter.translate(-about);
    }
    // Fitted inside the square, keeping its proportions, standing on its bottom edge as a
    // drawn character stands on the ground.
    QSizeF fitted = QSizeF(_picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
    // A 200 by 100 picture in a square of 50 becomes 50 by 25, placed at (0, 25).
    const QRectF target(QPointF((_size - fitted.width()) / 2, _size - fitted.height()), fitted);
    painter.drawImage(target, _picture);
}

} // namespace df

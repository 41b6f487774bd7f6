#include "avatars/character_view.h"

#include "avatars/avatar_store.h"
#include "avatars/picture_feed.h"

#include <cmath>
#include <df_motion/character/animated_avatar.h>
#include <df_motion/character/pose.h>

namespace df {

CharacterView::CharacterView(api::Profile profile,
                             State state,
                             QWidget *parent,
                             AvatarViewServices services)
    : QWidget(parent)
    , _profile(std::move(profile))
    , _state(std::move(state))
    , _services(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    _feed = new PictureFeed(
        this, _services.addresses, [this] { return _profile.avatarUrl(); }, [this] { refresh(); });
    refresh();
}

CharacterView::~CharacterView() = default;

QSize CharacterView::sizeHint() const
{
    return { int(std::round(kBoxWidth * _state.size)), int(std::round(kBoxHeight * _state.size)) };
}

void CharacterView::setProfile(api::Profile profile)
{
    _profile = std::move(profile);
    refresh();
}

void CharacterView::setState(State state)
{
    if (state == _state)
        return;
    const bool resized = state.size != _state.size;
    _state = std::move(state);
    if (resized)
        setFixedSize(sizeHint());
    refresh();
}

void CharacterView::refresh()
{
    const QString personId = _profile.id();
    if (AvatarStore *store = _feed->store()) {
        const QString pose
            = motion::uploadedPoseFor(_state.gesture ? _state.gesture->id : QStringLiteral("main"));
        const QImage uploaded = store->providerFor(personId, pose);
        // While a new picture of a listed person loads, the animated view keeps the one it shows
        // (it is handed a null picture).
        const bool keep = _shows == Shows::uploaded && store->coming(personId, pose);
        if (!uploaded.isNull() || keep) {
            showPicture(uploaded, kUploadedScale);
            _shows = Shows::uploaded;
            return;
        }
    }
    const std::optional<QString> url = _profile.avatarUrl();
    if (url && url->startsWith(QStringLiteral("https://"))
        && _services.addresses.request(*url) == AddressPictures::Status::loaded) {
        // A picture that is still loading or that failed leaves the drawn character.
        showPicture(_services.addresses.picture(*url), 1.0);
        _shows = Shows::address;
        return;
    }
    showDrawn();
    _shows = Shows::drawn;
}

QString CharacterView::badge() const
{
    if (_profile.isBirthdayToday(_services.clock))
        return QStringLiteral("🥳");
    if (_state.asleep && !_state.gesture)
        return QStringLiteral("💤");
    return {};
}

void CharacterView::showPicture(const QImage &image, double imageScale)
{
    motion::AnimatedAvatarState picture;
    picture.image = image;
    picture.size = _state.size;
    picture.motion = _state.gesture ? _state.gesture->motion : QStringLiteral("float");
    picture.effect = _state.gesture ? _state.gesture->effect : QString();
    picture.still = _state.still;
    picture.mirror = _state.mirror;
    picture.badge = badge();
    picture.imageScale = imageScale;
    if (_pictureView)
        _pictureView->setState(std::move(picture));
    else
        _pictureView = new motion::AnimatedAvatar(std::move(picture), this, _services.character);
    _pictureView->setGeometry(QRect(QPoint(0, 0), size()));
    _pictureView->show();
    if (_drawnView)
        _drawnView->hide();
}

void CharacterView::showDrawn()
{
    motion::DrawnCharacterState drawn;
    drawn.look = motion::CharacterLook::fromAvatar(
        _profile.avatar(), _profile.moodKey(), _profile.isBirthdayToday(_services.clock));
    drawn.gesture = _state.gesture ? _state.gesture->id : QStringLiteral("idle");
    drawn.size = kDrawnWidth * _state.size;
    drawn.reduced = _state.still;
    drawn.sleeping = _state.asleep && !_state.gesture;
    drawn.flip = _state.mirror;
    drawn.replay = 0;
    drawn.effect = _state.gesture ? _state.gesture->effect : QString();
    drawn.peeking = _state.peeking;
    if (_drawnView)
        _drawnView->setState(std::move(drawn));
    else
        _drawnView = new motion::DrawnCharacter(std::move(drawn), this, _services.character);
    // At the bottom centre of the box, however tall the character is drawn.
    const QSize drawnSize = _drawnView->sizeHint();
    _drawnView->setGeometry(
        QRect(QPoint((width() - drawnSize.width()) / 2, height() - drawnSize.height()), drawnSize));
    _drawnView->show();
    if (_pictureView)
        _pictureView->hide();
}

} // namespace df

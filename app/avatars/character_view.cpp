/*
 * Picks what stands for a person and keeps it in step with the profile, the state and the pictures
 * that arrive. The constructor, both setters and the feed's callback lead to refresh(), which
 * tries the store's uploaded picture, then an https address picture, then falls back to the drawn
 * character. showPicture() and showDrawn() create their child on first use, hand it a fresh state
 * after that, and hide the other one. The contents margins hold the room round the box, and sizes,
 * child geometry and the layout item are worked out from them, so they are set before anything is
 * measured.
 */
#include "avatars/character_view.h"

#include "avatars/avatar_store.h"
#include "avatars/picture_feed.h"

#include <QLayoutItem>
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
    // The room overlaps neighbours: let their clicks through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The margins come first because sizeHint() adds them to the box: at size 100 the box is 140
    // by 150 and the fixed size is that plus the room.
    setContentsMargins(roomFor(_state.size));
    setFixedSize(sizeHint());
    // Created before refresh(), which reads the store through it. The address is asked for at each
    // call, so a profile set later is followed without a new feed.
    _feed = new PictureFeed(
        this, _services.addresses, [this] { return _profile.avatarUrl(); }, [this] { refresh(); });
    refresh();
}

CharacterView::~CharacterView() = default;

QSize CharacterView::sizeHint() const
{
    return QSize(int(std::round(kBoxWidth * _state.size)),
                 int(std::round(kBoxHeight * _state.size)))
        .grownBy(contentsMargins());
}

QMargins CharacterView::roomFor(double size)
{
    // What the largest picture reaches, mirrored or not; the drawn character's emoji reach less.
    const QMarginsF reach = motion::AnimatedAvatarPainter::reach(size, kUploadedScale);
    // Rounded up, so a reach of 12.2 pixels keeps 13 and the outermost part of the picture is not
    // cut off.
    return { int(std::ceil(reach.left())),
             int(std::ceil(reach.top())),
             int(std::ceil(reach.right())),
             int(std::ceil(reach.bottom())) };
}

namespace {

// Lays a character view out by its box, however much room it keeps round it.
class BoxItem : public QWidgetItem
{
public:
    BoxItem(CharacterView *view, Qt::Alignment alignment)
        : QWidgetItem(view)
    {
        setAlignment(alignment);
    }

    // The same size for hint, minimum and maximum keeps the layout from stretching or squeezing
    // the view, whose size is fixed.
    QSize sizeHint() const override { return box(); }
    QSize minimumSize() const override { return box(); }
    QSize maximumSize() const override { return box(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return false; }

    void setGeometry(const QRect &area) override
    {
        if (isEmpty())
            return;
        const QSize size = box();
        QPoint at = area.topLeft();
        // Without a horizontal or vertical flag the box is centred that way. In an area 200 wide a
        // box of 140 moves 30 to the right, or 60 with AlignRight; in an area narrower than the
        // box the shift is negative and it overhangs both sides equally.
        const Qt::Alignment a = alignment();
        if (a & Qt::AlignRight)
            at.rx() += area.width() - size.width();
        else if (a & Qt::AlignHCenter || !(a & Qt::AlignHorizontal_Mask))
            at.rx() += (area.width() - size.width()) / 2;
        if (a & Qt::AlignBottom)
            at.ry() += area.height() - size.height();
        else if (a & Qt::AlignVCenter || !(a & Qt::AlignVertical_Mask))
            at.ry() += (area.height() - size.height()) / 2;
        // The point is the box's corner, so the margins are added back to get the whole widget,
        // which then reaches past the area.
        widget()->setGeometry(QRect(at, size).marginsAdded(widget()->contentsMargins()));
    }

private:
    QSize box() const
    {
        const QWidget *view = widget();
        // Takes off the margins that sizeHint() added, leaving the bare box; a hidden view claims
        // no space.
        return view->isHidden() ? QSize() : view->sizeHint().shrunkBy(view->contentsMargins());
    }
};

} // namespace

QLayoutItem *CharacterView::boxItem(Qt::Alignment alignment)
{
    return new BoxItem(this, alignment);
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
    // Compared before the old state is overwritten. Only a new size alters margins and fixed size,
    // and the layout must then ask the box item again.
    const bool resized = state.size != _state.size;
    _state = std::move(state);
    if (resized) {
        setContentsMargins(roomFor(_state.size));
        setFixedSize(sizeHint());
        updateGeometry();
    }
    refresh();
}

void CharacterView::refresh()
{
    const QString personId = _profile.id();
    if (AvatarStore *store = _feed->store()) {
        const QString pose
            = motion::uploadedPoseFor(_state.gesture ? _state.gesture->id : QStringLiteral("main"));
        // An uncached picture comes back null here while its fetch runs; the store's changed()
        // then leads back to this method through the feed.
        const QImage uploaded = store->providerFor(personId, pose);
        // While a new picture of a listed person loads, the animated view keeps the one it shows
        // (it is handed a null picture).
        const bool keep = _shows == Shows::uploaded && store->coming(personId, pose);
        // Keeping applies only to a view that already shows an uploaded picture. One that shows
        // something else goes on to the address or the drawn character until the upload is here.
        if (!uploaded.isNull() || keep) {
            showPicture(uploaded, kUploadedScale);
            _shows = Shows::uploaded;
            return;
        }
    }
    const std::optional<QString> url = _profile.avatarUrl();
    // The scheme is tested first, so an address that is not https is never requested. When a
    // download ends, the feed calls refresh() again and the status is read anew.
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
    // A birthday wins over sleep and shows during a gesture too, while the sleep badge gives way
    // to any gesture.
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
    // With no gesture the picture still floats, without an effect.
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
    // The same box and room as this view.
    _pictureView->setContentsMargins(contentsMargins());
    _pictureView->setGeometry(rect());
    _pictureView->show();
    // Hidden and not deleted, so a later switch back only needs setState().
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
    // A gesture wakes a sleeping character for as long as it is set, by the same rule as in
    // badge().
    drawn.sleeping = _state.asleep && !_state.gesture;
    drawn.flip = _state.mirror;
    drawn.replay = 0;
    drawn.effect = _state.gesture ? _state.gesture->effect : QString();
    drawn.peeking = _state.peeking;
    if (_drawnView)
        _drawnView->setState(std::move(drawn));
    else
        _drawnView = new motion::DrawnCharacter(std::move(drawn), this, _services.character);
    // At the bottom centre of the box, however tall the character is drawn, with the same room
    // round it as this view has round the box.
    const QMargins room = contentsMargins();
    // Set before sizeHint() is read, since the room is taken off that hint to find the bare
    // character.
    _drawnView->setContentsMargins(room);
    const QSize drawnSize = _drawnView->sizeHint().shrunkBy(room);
    // In a box 140 wide, a character 130 wide starts 5 pixels in. QRect::bottom() is the last row
    // inside, so 1 is added to get the edge: with top 20 and height 150 it gives 169, and a
    // character 140 high starts at 30 and ends on row 169.
    const QRect box = contentsRect();
    const QPoint at(box.left() + (box.width() - drawnSize.width()) / 2,
                    box.bottom() + 1 - drawnSize.height());
    _drawnView->setGeometry(QRect(at, drawnSize).marginsAdded(room));
    _drawnView->show();
    if (_pictureView)
        _pictureView->hide();
}

} // namespace df

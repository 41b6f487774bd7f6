#pragma once
// The one view that shows a person wherever one is drawn: their uploaded picture moved by the
// gesture's pose, else the picture at their profile's address, else their drawn character acting
// the gesture out. Both take a box 1.4 × size wide and 1.5 × size high, its contents rect; the
// contents margins round it give room to the posed picture and the emoji that reach past the
// box. A layout places the view by its box through `boxItem`. Updates in place when the avatar
// store above changes or the address picture arrives.

#include "avatars/avatar_view_services.h"

#include <QMargins>
#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <optional>

namespace df::motion {
class AnimatedAvatar;
class DrawnCharacter;
} // namespace df::motion

class QLayoutItem;

namespace df {

class PictureFeed;

struct CharacterViewState
{
    std::optional<Gesture> gesture; // none while nothing is acted out
    double size = 100;
    bool still = false;
    bool mirror = false;
    bool peeking = false;
    bool asleep = false;

    bool operator==(const CharacterViewState &) const = default;
};

class CharacterView : public QWidget
{
    Q_OBJECT
public:
    using State = CharacterViewState;
    enum class Shows { uploaded, address, drawn };

    CharacterView(api::Profile profile,
                  State state,
                  QWidget *parent = nullptr,
                  AvatarViewServices services = AvatarViewServices::defaults());
    ~CharacterView() override;

    const api::Profile &profile() const { return _profile; }
    const State &state() const { return _state; }
    void setProfile(api::Profile profile);
    void setState(State state);

    Shows shows() const { return _shows; }
    // The child views, made the first time each is needed and kept; the one not in use is hidden.
    motion::AnimatedAvatar *pictureView() const { return _pictureView; }
    motion::DrawnCharacter *drawnView() const { return _drawnView; }

    // The box with the room round it.
    QSize sizeHint() const override;
    // The room round the box of a view of `size`.
    static QMargins roomFor(double size);
    // A layout item that places the view's box where the layout puts it, with `alignment`;
    // the room round it overlaps the neighbours. The layout owns the item.
    QLayoutItem *boxItem(Qt::Alignment alignment = {});

    static constexpr double kBoxWidth = 1.4;
    static constexpr double kBoxHeight = 1.5;
    static constexpr double kDrawnWidth = 1.3;
    static constexpr double kUploadedScale = 1.5;

private:
    void refresh();
    void showPicture(const QImage &image, double imageScale);
    void showDrawn();
    QString badge() const;

    api::Profile _profile;
    State _state;
    AvatarViewServices _services;
    PictureFeed *_feed = nullptr;
    Shows _shows = Shows::drawn;
    motion::AnimatedAvatar *_pictureView = nullptr;
    motion::DrawnCharacter *_drawnView = nullptr;
};

} // namespace df

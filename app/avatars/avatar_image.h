#pragma once
// A person's avatar in a square, for lists, headers and chips: their uploaded picture when the
// avatar store above has one, else the picture at their profile's address, a shipped character
// picture, or their drawn character standing still. Updates in place when the store or the
// address picture changes.

#include "avatars/avatar_view_services.h"

#include <QImage>
#include <QWidget>
#include <df_api/relay_models.h>

namespace df {

class PictureFeed;
class StillCharacter;

class AvatarImage : public QWidget
{
    Q_OBJECT
public:
    enum class Shows { uploaded, address, asset, drawn };

    AvatarImage(api::Profile profile,
                double size,
                QWidget *parent = nullptr,
                AvatarViewServices services = AvatarViewServices::defaults());
    ~AvatarImage() override;

    void setProfile(api::Profile profile);
    const api::Profile &profile() const { return _profile; }

    Shows shows() const { return _shows; }
    // The picture painted now; null while the drawn character shows.
    QImage picture() const { return _picture; }
    StillCharacter *stillCharacter() const { return _still; }

    QSize sizeHint() const override;

    // Uploaded pictures keep a transparent margin; they are shown this much larger, about a point
    // this far below the middle (as a share of the side), and clipped.
    static constexpr double kUploadedScale = 1.18;
    static constexpr double kUploadedCentreDrop = 0.03;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showDrawn(const motion::CharacterLook &look);

    api::Profile _profile;
    double _size;
    AvatarViewServices _services;
    PictureFeed *_feed = nullptr;
    Shows _shows = Shows::drawn;
    QImage _picture;
    StillCharacter *_still = nullptr; // made the first time it is needed, then kept
};

} // namespace df

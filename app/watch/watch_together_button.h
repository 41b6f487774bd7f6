#pragma once
// The couch button in a friend's chat header: watch together with that friend, or invite them
// into the room already open. Hidden without a watch centre; disabled while the centre is busy.

#include "widgets/theme_theatre.h"

#include <QToolButton>
#include <df_api/relay_models.h>

namespace df {

class WatchCenter;

struct CouchButtonStyle
{
    int emojiPixels = TheatreType {}.couchButtonEmoji;
    // A colour emoji ignores the palette's disabled colours, so a busy button fades instead.
    double disabledOpacity = 0.4;
};

class WatchTogetherButton : public QToolButton
{
    Q_OBJECT
public:
    static inline const QString kStart = QStringLiteral("Watch together on the Vezor");
    static inline const QString kInvite = QStringLiteral("Invite to the Vezor");

    // `centre` (none: the button shows nothing) outlives the button.
    WatchTogetherButton(WatchCenter *centre,
                        api::Profile friendProfile,
                        QWidget *parent = nullptr,
                        CouchButtonStyle style = {});

    void setFriend(api::Profile friendProfile) { _friend = std::move(friendProfile); }
    const api::Profile &friendProfile() const { return _friend; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void present();

    WatchCenter *const _centre;
    api::Profile _friend;
    const double _disabledOpacity;
};

} // namespace df

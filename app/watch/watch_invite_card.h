#pragma once
// The pop-up card of the newest invitation to a friend's room: the host waving, who invites and
// how many more are asked, and Join, With camera or Not now. It rises into place when it comes.

#include "widgets/theme_theatre.h"

#include <QFrame>
#include <df_api/relay_models.h>
#include <memory>

class QLabel;
class QPushButton;
class QGraphicsOpacityEffect;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

class AppState;
class PersonBox;
class WatchCenter;

struct InviteCardStyle
{
    int width = 340;
    QSize personBox { 64, 72 };
    double personSize = 56;
    int gap = 10;
    int linePixels = TheatreType {}.inviteLine;
    int lines = 3;
    int entranceMs = 700;
    int rise = 40; // how far below its place the card starts
    int padding = 14;
};

class WatchInviteCard : public QFrame
{
    Q_OBJECT
public:
    // The line for a party: the host's name, " wants to watch something with you" and, with
    // other invitees, " and N more".
    static QString invitationLine(const AppState &state, const api::WatchParty &party);

    // `still`: the card is in place at once.
    WatchInviteCard(WatchCenter &center,
                    AppState &state,
                    api::WatchParty party,
                    bool still,
                    kit::FrameClock &frames,
                    QWidget *parent = nullptr,
                    InviteCardStyle style = {});
    ~WatchInviteCard() override;

    const api::WatchParty &party() const { return _party; }
    QString line() const;
    bool showsHost() const;
    QPushButton *joinButton() const { return _join; }
    QPushButton *cameraButton() const { return _camera; }
    QPushButton *notNowButton() const { return _notNow; }
    // The entrance, 0 to 1 (beyond 1 while it overshoots).
    double entrance() const { return _entrance; }
    // How far below its place the card stands now.
    int drop() const;
    void refresh();

Q_SIGNALS:
    void entranceMoved();

private:
    WatchCenter &_center;
    AppState &_state;
    const api::WatchParty _party;
    const InviteCardStyle _style;
    PersonBox *_host;
    QLabel *_line;
    QPushButton *_join;
    QPushButton *_camera;
    QPushButton *_notNow;
    double _entrance = 1.0;
    QGraphicsOpacityEffect *_fade;
    std::unique_ptr<kit::Tween> _rise;
};

} // namespace df

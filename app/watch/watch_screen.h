#pragma once
// The theatre of an open room: fairy lights, the top bar with its invite and leave menus, the
// stage, the control row and the seats, with the camera panel and the rising reactions over all
// of it. It borrows the centre, the state and the room, and keeps itself current from them.

#include <QToolButton>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;

namespace df {

class AppState;
class FairyLights;
class FloatingCams;
class WatchCenter;
class WatchRoom;

namespace kit {
class FrameClock;
}

namespace theatre {

class Controls;
class ReactionLayer;
class Seats;
class Stage;

// A rounded pill with an icon and a label; the danger pill is velvet.
class PillLabel : public QToolButton
{
    Q_OBJECT
public:
    PillLabel(const QString &icon, const QString &label, bool danger, QWidget *parent = nullptr);
};

class TopBar : public QWidget
{
    Q_OBJECT
public:
    TopBar(WatchCenter &center, AppState &state, WatchRoom &room, QWidget *parent = nullptr);

    QString line() const;
    // The muted line as it shows, cut to its room.
    QString shownLine() const;
    QString errorText() const;
    // The invite menu's button, shown only while someone can be invited.
    PillLabel *inviteButton() const { return _invite; }
    PillLabel *leaveButton() const { return _leave; }
    QMenu *inviteMenu() const { return _inviteMenu; }
    QMenu *leaveMenu() const { return _leaveMenu; }
    // The names the invite menu offers, and the leave menu's entries.
    QStringList inviteNames() const;
    QStringList leaveEntries() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void later(std::function<void()> step);

    WatchCenter &_center;
    AppState &_state;
    WatchRoom &_room;
    QLabel *_line;
    QLabel *_error;
    PillLabel *_invite;
    PillLabel *_leave;
    QMenu *_inviteMenu;
    QMenu *_leaveMenu;
};

} // namespace theatre

class WatchScreen : public QWidget
{
    Q_OBJECT
public:
    WatchScreen(WatchCenter &center,
                AppState &state,
                WatchRoom &room,
                bool still,
                kit::FrameClock &frames,
                QWidget *parent = nullptr);

    WatchRoom &room() const { return _room; }
    theatre::TopBar *topBar() const { return _top; }
    theatre::Stage *stage() const { return _stage; }
    theatre::Controls *controls() const { return _controls; }
    theatre::Seats *seats() const { return _seats; }
    FloatingCams *cams() const { return _cams; }
    theatre::ReactionLayer *reactions() const { return _reactions; }
    FairyLights *lights() const { return _lights; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    WatchRoom &_room;
    FairyLights *_lights;
    theatre::TopBar *_top;
    theatre::Stage *_stage;
    theatre::Controls *_controls;
    theatre::Seats *_seats;
    FloatingCams *_cams;
    theatre::ReactionLayer *_reactions;
};

} // namespace df

#pragma once
// The watch feature over the whole app: the theatre of the open room, else a row for the newest
// invitation, and the feature's error over either. Without a room it takes input only on what it
// shows; everywhere else input reaches the app below.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace df {

class AppState;
class WatchCenter;
class WatchRoom;
class WatchScreen;

class WatchLayer : public QWidget
{
    Q_OBJECT
public:
    // `center` and `state` outlive the layer.
    WatchLayer(WatchCenter &center, AppState &state, QWidget *parent = nullptr);

    // The system or the user asks for no motion: the theatre made next stands still.
    void setStill(bool still) { _still = still; }
    WatchScreen *screen() const;
    // The invitation row, shown while no room is open and an invitation waits.
    QWidget *inviteRow() const { return _invite; }
    QString inviteText() const;
    QString toastText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void place();

    WatchCenter &_center;
    AppState &_state;
    bool _still = false;
    QPointer<WatchScreen> _screen;
    const WatchRoom *_screenRoom = nullptr;
    QWidget *_invite;
    QLabel *_inviteLine;
    QPushButton *_join;
    QPushButton *_later;
    QPushButton *_toast;
};

} // namespace df

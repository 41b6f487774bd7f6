#pragma once
// What the floating window shows while the call floats: everyone's small face, and the film's
// and the call's main buttons (play or pause for everyone, four reactions, microphone, camera,
// back to the room). It follows the room in place.

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AppState;
class MiniButton;
class MiniFace;
class WatchCenter;
class WatchRoom;

class WatchMini : public QWidget
{
    Q_OBJECT
public:
    static inline const QStringList kReactions {
        QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😭"), QStringLiteral("🍿")
    };

    // Everything given outlives the view.
    WatchMini(WatchCenter &center,
              AppState &state,
              WatchRoom &room,
              kit::FrameClock &frames,
              QWidget *parent = nullptr);

    QList<MiniFace *> faces() const { return _faces; }
    MiniButton *playButton() const { return _play; }
    QList<MiniButton *> reactionButtons() const { return _reactions; }
    MiniButton *micButton() const { return _mic; }
    MiniButton *camButton() const { return _cam; }
    MiniButton *backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    WatchCenter &_center;
    AppState &_state;
    WatchRoom &_room;
    kit::FrameClock &_frames;
    QWidget *_faceRow;
    QHBoxLayout *_faceLayout;
    QList<MiniFace *> _faces;
    MiniButton *_play;
    QList<MiniButton *> _reactions;
    MiniButton *_mic;
    MiniButton *_cam;
    MiniButton *_back;
};

} // namespace df

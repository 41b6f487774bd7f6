#pragma once
// The layer over the whole window while a spark show is queued: it plays the show at the head of
// the queue and tells the state when it has ended, so the next one plays.

#include <QPointer>
#include <QWidget>
#include <df_scenes/spark_player.h>

namespace df {

class AppState;
class AvatarStore;
class DevicePrefs;

namespace kit {
class EmojiPictures;
class FrameClock;
} // namespace kit

class SparkLayer : public QWidget
{
    Q_OBJECT
public:
    // The captions' emoji are drawn from `emoji`.
    SparkLayer(AppState &state,
               DevicePrefs &device,
               AvatarStore *avatars,
               kit::FrameClock &frames,
               kit::EmojiPictures &emoji,
               QWidget *parent = nullptr);
    ~SparkLayer() override;

    // The player of the show at the head of the queue; null while none is queued.
    scenes::SparkPlayer *player() const { return _player; }
    // The id of the show the player plays; 0 while none plays.
    quint64 playing() const { return _playing; }

private:
    void refresh();
    void dropPlayer();
    void finished(quint64 show);

    AppState &_state;
    DevicePrefs &_device;
    AvatarStore *_avatars;
    kit::FrameClock &_frames;
    kit::EmojiPictures &_emoji;
    QPointer<scenes::SparkPlayer> _player;
    quint64 _playing = 0;
};

} // namespace df

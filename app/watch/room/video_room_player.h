#pragma once
// The room's in-app player: a local file or an https link on Qt Multimedia, opened paused so the
// sync engine alone starts it. A load waits for the film's length, polling on the injected clock,
// and ends with the player ready or with a text for the screen.

#include <QPointer>
#include <QString>
#include <df_core/clock.h>
#include <df_watch/room_player.h>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace df {

class FilmView;

class VideoRoomPlayer final : public watch::RoomPlayer
{
    Q_OBJECT
public:
    static constexpr Millis kPoll { 100 };
    static constexpr Millis kDeadline { 20000 };
    static inline const QString kCouldNotOpen = QStringLiteral("This video could not be opened.");
    static inline const QString kDidNotStart
        = QStringLiteral("This video did not start. Check the file or link.");
    static inline const QString kCouldNotPlay
        = QStringLiteral("This video could not be played here.");

    // Without sound the film plays silently (tests, machines without an audio device).
    enum class Sound { on, off };

    explicit VideoRoomPlayer(Clock &clock = Clock::system(),
                             Sound sound = Sound::on,
                             QObject *parent = nullptr);
    ~VideoRoomPlayer() override;

    Kind kind() const override { return Kind::inApp; }
    bool ready() const override;
    bool loading() const override;
    std::optional<QString> error() const override { return _error; }
    std::optional<Millis> duration() const override;
    Millis position() const override;
    bool playing() const override;

    // A local file path or an address, opened as it is.
    QCoro::Task<> load(QString source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Millis position) override;
    QCoro::Task<> dispose() override;

    // The film, fitted whole on black, without controls of its own. Made on first use and kept
    // while it lives; whoever places it owns it.
    FilmView *view();

private:
    bool buffering() const;
    void stopListening();
    void start();

    Clock &_clock;
    // Declared first, so it outlives the player that renders into it.
    std::unique_ptr<QVideoSink> _sink;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _audio;
    QPointer<FilmView> _video;
    QList<QMetaObject::Connection> _subscriptions;
    bool _opened = false;
    bool _loading = false;
    // Sought since a Play last started it: the next start attaches the sound output anew.
    bool _sought = false;
    std::optional<QString> _error;
    // Counts loads, so that a load overtaken by a newer one ends without touching the state.
    quint64 _loads = 0;
};

} // namespace df

#include "watch/room/video_room_player.h"

#include "watch/room/film_view.h"
#include "watch/room/media_backend.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

namespace df {
namespace {

// What a load opens: an address as it is, anything else as a local file. None when the source
// cannot be handed to the media player at all.
std::optional<QUrl> sourceUrl(const QString &source)
{
    if (source.contains(QLatin1String("://"))) {
        const QUrl url(source, QUrl::StrictMode);
        if (!url.isValid() || url.isLocalFile() || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    const QFileInfo file(source);
    if (source.isEmpty() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

} // namespace

VideoRoomPlayer::VideoRoomPlayer(Clock &clock, Sound sound, QObject *parent)
    : RoomPlayer(parent)
    , _clock(clock)
{
    pinMediaBackend();
    _sink = std::make_unique<QVideoSink>();
    _player = std::make_unique<QMediaPlayer>();
    _player->setVideoSink(_sink.get());
    if (sound == Sound::on) {
        _audio = std::make_unique<QAudioOutput>();
        _player->setAudioOutput(_audio.get());
    }
    const auto notify = [this] { Q_EMIT changed(); };
    _subscriptions = {
        connect(_player.get(), &QMediaPlayer::playbackStateChanged, this, notify),
        connect(_player.get(), &QMediaPlayer::durationChanged, this, notify),
        connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, notify),
        connect(_player.get(),
                &QMediaPlayer::errorOccurred,
                this,
                [this] {
                    _error = kCouldNotPlay;
                    Q_EMIT changed();
                }),
    };
}

VideoRoomPlayer::~VideoRoomPlayer()
{
    stopListening();
    if (_video)
        _video->watch(nullptr);
    _player->setVideoSink(nullptr);
    _player.reset();
    // A view nobody placed is still ours.
    if (_video && !_video->parent())
        delete _video;
}

bool VideoRoomPlayer::ready() const
{
    return _opened && _player->duration() > 0;
}

bool VideoRoomPlayer::buffering() const
{
    const QMediaPlayer::MediaStatus status = _player->mediaStatus();
    return status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::StalledMedia;
}

bool VideoRoomPlayer::loading() const
{
    if (_loading)
        return true;
    return _opened && buffering();
}

std::optional<Millis> VideoRoomPlayer::duration() const
{
    const qint64 length = _player->duration();
    if (length <= 0)
        return std::nullopt;
    return Millis(length);
}

Millis VideoRoomPlayer::position() const
{
    // A film that has run out stands at its end; the media player may already read zero there.
    if (_player->mediaStatus() == QMediaPlayer::EndOfMedia && _player->duration() > 0)
        return Millis(_player->duration());
    return Millis(_player->position());
}

bool VideoRoomPlayer::playing() const
{
    return _player->playbackState() == QMediaPlayer::PlayingState;
}

QCoro::Task<> VideoRoomPlayer::load(QString source)
{
    const quint64 load = ++_loads;
    _loading = true;
    _sought = false;
    _opened = false;
    _error.reset();
    Q_EMIT changed();

    const QPointer<VideoRoomPlayer> self(this);
    const std::optional<QUrl> url = sourceUrl(source);
    if (url) {
        _player->setSource(*url);
        // Opened paused: the first picture shows, and only the sync engine starts the film.
        _player->pause();
        const Millis deadline = _clock.elapsed() + kDeadline;
        while (_player->duration() <= 0 && _clock.elapsed() < deadline && !_error) {
            QCoro::Task<> waiting = sleepFor(_clock, kPoll);
            co_await std::move(waiting);
            if (!self || _loads != load)
                co_return;
        }
        if (_player->duration() > 0) {
            if (!_error)
                _opened = true;
        } else if (!_error) {
            _error = kDidNotStart;
        }
    } else {
        _player->setSource(QUrl());
        _error = kCouldNotOpen;
    }
    _loading = false;
    Q_EMIT changed();
}

QCoro::Task<> VideoRoomPlayer::play()
{
    start();
    co_return;
}

void VideoRoomPlayer::start()
{
    // Qt's GStreamer pipeline loses a film's sound at a seek: its audio sink takes every later
    // sample for late and drops it, while the picture goes on. A sink attached anew while the
    // pipeline is paused, just before it plays, starts in step with the picture. Attached any
    // earlier, the sink waits for a preroll that comes only with Play, which then starts late.
    if (_audio && _sought) {
        _player->setAudioOutput(nullptr);
        _player->setAudioOutput(_audio.get());
    }
    _sought = false;
    _player->play();
}

QCoro::Task<> VideoRoomPlayer::pause()
{
    _player->pause();
    co_return;
}

QCoro::Task<> VideoRoomPlayer::seek(Millis position)
{
    if (position.count() == _player->position())
        co_return;
    // A playing film is paused for the seek and started again, so that its sound is attached
    // anew as for any Play: swapped while it plays, the new sink can meet the pipeline still
    // prerolling from the seek, and then stays silent for good.
    const bool wasPlaying = playing();
    if (wasPlaying)
        _player->pause();
    _player->setPosition(position.count());
    _sought = true;
    if (wasPlaying) {
        start();
        // The room pauses a film it has just sought to a Pause's place; such a film, paused
        // before it has settled, takes over a second to sound at the next Play unless its sound
        // output is attached anew then too.
        _sought = true;
    }
    co_return;
}

QCoro::Task<> VideoRoomPlayer::dispose()
{
    stopListening();
    ++_loads; // a load still waiting ends quietly
    _player->stop();
    _player->setSource(QUrl());
    disconnect(this, &RoomPlayer::changed, nullptr, nullptr);
    co_return;
}

void VideoRoomPlayer::stopListening()
{
    for (const QMetaObject::Connection &subscription : std::as_const(_subscriptions))
        disconnect(subscription);
    _subscriptions.clear();
}

FilmView *VideoRoomPlayer::view()
{
    if (_video)
        return _video;
    _video = new FilmView;
    _video->watch(_sink.get());
    return _video;
}

} // namespace df

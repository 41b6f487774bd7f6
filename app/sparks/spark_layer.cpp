#include "spark_layer.h"

#include "desktop/device_prefs.h"
#include "sparks/spark_pictures.h"
#include "state/app_state.h"

#include <QVBoxLayout>

namespace df {
namespace {

// How long a spark without a scene of its own plays.
constexpr double kFallbackSeconds = 4;

} // namespace

SparkLayer::SparkLayer(AppState &state,
                       DevicePrefs &device,
                       AvatarStore *avatars,
                       kit::FrameClock &frames,
                       kit::EmojiPictures &emoji,
                       QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _device(device)
    , _avatars(avatars)
    , _frames(frames)
    , _emoji(emoji)
{
    // Without a player it lies over the app unseen and lets every input through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    connect(&_state, &AppState::changed, this, &SparkLayer::refresh);
    refresh();
}

SparkLayer::~SparkLayer() = default;

void SparkLayer::refresh()
{
    const std::optional<SparkShow> head = _state.showing();
    if (head && head->id == _playing)
        return;
    // A new head, or none: whatever played before has left the queue.
    dropPlayer();
    if (!head)
        return;

    scenes::SparkShowInput input;
    input.spark = head->spark;
    input.text = head->text;
    input.avatar = senderPicture(_avatars, head->sender);
    input.partner = head->partner;
    input.still = _device.settings().reducesMotion();
    input.fallbackSeconds = kFallbackSeconds;
    input.cast = castPictures();
    input.emoji = &_emoji;
    const quint64 show = head->id;
    _player = new scenes::SparkPlayer(
        std::move(input), _frames, [this, show] { finished(show); }, this);
    _playing = show;
    layout()->addWidget(_player);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void SparkLayer::dropPlayer()
{
    _playing = 0;
    if (!_player)
        return;
    // Possibly inside the player's own callback: it goes once that has returned.
    scenes::SparkPlayer *old = _player;
    _player = nullptr;
    old->stop();
    old->hide();
    old->deleteLater();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SparkLayer::finished(quint64 show)
{
    // Only the show still at the head of the queue may end: one that left it (a sign-out emptied
    // the queue) ends nothing else.
    const std::optional<SparkShow> head = _state.showing();
    if (head && head->id == show)
        _state.finishShow();
}

} // namespace df

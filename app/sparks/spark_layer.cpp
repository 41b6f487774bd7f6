#include "spark_layer.h"

#include "sparks/spark_player.h"
#include "state/app_state.h"

#include <QVBoxLayout>

namespace df {

SparkLayer::SparkLayer(AppState &state, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _clock(clock)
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
    const QList<SparkShow> &queue = _state.shows();
    const bool headWent = queue.size() < _queued;
    _queued = queue.size();
    if (queue.isEmpty() || headWent)
        dropPlayer();
    if (queue.isEmpty() || _player)
        return;

    const quint64 play = ++_plays;
    _player = new SparkPlayer(
        queue.first(), _clock, [this, play] { finished(play); }, this);
    _playing = play;
    layout()->addWidget(_player);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void SparkLayer::dropPlayer()
{
    if (!_player)
        return;
    // Possibly inside the player's own callback: it goes once that has returned.
    SparkPlayer *old = _player;
    _player = nullptr;
    _playing = 0;
    old->stop();
    old->hide();
    old->deleteLater();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SparkLayer::finished(quint64 play)
{
    // Only the show still at the head of the queue may end: one that left it (a sign-out emptied
    // the queue) ends nothing else.
    if (play != _playing)
        return;
    _state.finishShow();
}

} // namespace df

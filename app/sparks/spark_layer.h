#pragma once
// The layer over the whole window while a spark show is queued: it plays the show at the head of
// the queue and tells the state when it has ended, so the next one plays.

#include "sparks/spark_player.h"

#include <QPointer>
#include <QWidget>
#include <df_core/clock.h>

namespace df {

class AppState;

class SparkLayer : public QWidget
{
    Q_OBJECT
public:
    SparkLayer(AppState &state, Clock &clock, QWidget *parent = nullptr);
    ~SparkLayer() override;

    // The player of the show at the head of the queue; null while none is queued.
    SparkPlayer *player() const { return _player; }

private:
    void refresh();
    void dropPlayer();
    void finished(quint64 play);

    AppState &_state;
    Clock &_clock;
    QPointer<SparkPlayer> _player;
    // The queue's length when last seen. It grows only at its end and shrinks only at its head
    // (or empties), so a shorter queue means the show at the head went, even when the next one
    // looks just the same.
    qsizetype _queued = 0;
    // Numbers each player made, so a callback knows whether its player still plays.
    quint64 _plays = 0;
    quint64 _playing = 0;
};

} // namespace df

#pragma once
// The layer over the whole window while a spark show is queued: it plays the show at the head of
// the queue and tells the state when it has ended, so the next one plays.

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

private:
    AppState &_state;
    Clock &_clock;
};

} // namespace df

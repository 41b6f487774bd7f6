#pragma once
// The stage while everyone plays the film on a TV or a phone of their own. For now a card with
// the film's title and the room's clock.

#include <QWidget>

class QLabel;

namespace df {

class WatchRoom;

class CountdownStage : public QWidget
{
    Q_OBJECT
public:
    // `room` outlives the stage.
    CountdownStage(WatchRoom &room, bool still, QWidget *parent = nullptr);

private:
    void refresh();

    WatchRoom &_room;
    QLabel *_title;
    QLabel *_clock;
};

} // namespace df

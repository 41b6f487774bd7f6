#pragma once
// The stage while everyone watches a film in their own browser. For now a title card naming the
// film.

#include <QWidget>

class QLabel;

namespace df {

class AppState;
class WatchCenter;
class WatchRoom;

class StreamStage : public QWidget
{
    Q_OBJECT
public:
    // All three outlive the stage.
    StreamStage(WatchRoom &room, AppState &state, WatchCenter &center, QWidget *parent = nullptr);

private:
    void refresh();

    WatchRoom &_room;
    QLabel *_title;
};

} // namespace df

#pragma once
// The stage of a room that watches a streaming film in everyone's own browser: which film was
// picked and by whom, whether this user's extension and tab are ready, and the buttons that fix
// what is missing. It reads the room and the browser bridge anew whenever they change.

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

class AppState;
class WatchCenter;
class WatchRoom;

// A small round mark (green with a tick when done) beside a text.
class StageCheck : public QWidget
{
    Q_OBJECT
public:
    explicit StageCheck(kit::FrameClock &frames, QWidget *parent = nullptr);
    ~StageCheck() override;
    void set(bool done, const QString &text);
    bool done() const { return _done; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _done = false;
    QLabel *_text;
    std::unique_ptr<kit::Tween> _green; // from grey (0) to green (1)
};

class StreamStage : public QWidget
{
    Q_OBJECT
public:
    // Everything given outlives the stage.
    StreamStage(WatchRoom &room,
                AppState &state,
                WatchCenter &center,
                kit::FrameClock &frames,
                QWidget *parent = nullptr);

    // "🍿" for Netflix, "▶️" for YouTube, "📦" for Prime Video, "📺" for anything else.
    static QString serviceEmoji(const QString &service);
    // The film's service, or "your browser".
    QString serviceName() const;
    bool connected() const;
    bool inStep() const;

    QString emoji() const;
    QString title() const;
    QString pickedLine() const;
    StageCheck *extensionCheck() const { return _extension; }
    StageCheck *tabCheck() const { return _tab; }
    // Shown only while the tab blocks playing by itself.
    StageCheck *blockedCheck() const { return _blocked; }
    QPushButton *addButton() const { return _add; }
    QPushButton *openButton() const { return _open; }
    QPushButton *floatButton() const { return _float; }

private:
    void refresh();

    WatchRoom &_room;
    AppState &_state;
    WatchCenter &_center;
    kit::FrameClock &_frames;
    QLabel *_emoji;
    QLabel *_title;
    QLabel *_picked;
    StageCheck *_extension;
    StageCheck *_tab;
    StageCheck *_blocked;
    QPushButton *_add;
    QPushButton *_open;
    QPushButton *_float;
};

} // namespace df

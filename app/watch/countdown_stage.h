#pragma once
// The stage of a room that watches on a TV or a phone: anyone types where the film starts and
// starts a shared "3, 2, 1, play!", a big count lies over the stage while it runs, and a clock
// shows where in the film everyone should be. While shown it redraws five times a second on its
// own, so the clock and the count move without waiting for the room.

#include "widgets/emoji_text.h"
#include "widgets/theme_theatre.h"

#include <QWidget>
#include <df_core/clock.h>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace df {

class WatchRoom;
namespace kit {
class FrameClock;
class Tween;
} // namespace kit

struct CountdownStyle
{
    int fieldWidth = 74;
    int clockPixels = TheatreType {}.countdownClock;
    int countPixels = TheatreType {}.countdownCount;
    int dimAlpha = 0x99;
    int glowWidth = 18; // the rose glow around the big count's figures
    int glowAlpha = 110;
    int popMs = 600;
    double popFrom = 0.3;
};

// The big 3-2-1 laid over the stage while a countdown runs.
class BigCount : public QWidget
{
    Q_OBJECT
public:
    // The pops run on `frames`, which outlives the count.
    BigCount(bool still,
             kit::FrameClock &frames,
             QWidget *parent = nullptr,
             CountdownStyle style = {});
    ~BigCount() override;

    // The seconds left, rounded up; a new value pops in, a repeat does not.
    void setCount(int seconds);
    // Back to no count, without a pop: the next count pops in afresh.
    void reset() { _count = 0; }
    int count() const { return _count; }
    // "🍿" above three, else the number.
    QString text() const;
    int pops() const { return _pops; }
    double scale() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool _still;
    CountdownStyle _style;
    int _count = 0;
    int _pops = 0;
    std::unique_ptr<kit::Tween> _pop;
    EmojiText _popcorn { QStringLiteral("🍿") };
};

class CountdownStage : public QWidget
{
    Q_OBJECT
public:
    static constexpr Millis kRedraw { 200 };
    // Peers ignore playback positions beyond this, so no entry may go past it.
    static constexpr qint64 kLongestMs = qint64(1) << 40;
    // What the card and the dialog that starts this mode say about pressing play together. The
    // cue they name is the last figure of the big count, which the screen shows; play starts
    // as it goes.
    static inline const QString kNote
        = QStringLiteral("Everyone presses play on their TV or app as the big “1” goes. "
                         "The clock below shows where you all should be.");
    static inline const QString kDialogNote
        = QStringLiteral("Everyone opens it on their TV or app. After “3, 2, 1, play!” you all "
                         "press play together as the big “1” goes.");

    // `room` and `frames` outlive the stage; `still` is the platform's wish for less motion; the
    // stage's redraws and the big count's pops run on `frames`.
    CountdownStage(WatchRoom &room,
                   bool still,
                   kit::FrameClock &frames,
                   QWidget *parent = nullptr,
                   CountdownStyle style = {});
    ~CountdownStage() override;

    // A typed start time ("90", "1:30", "1:00:00", parts not limited to 59) in milliseconds, or
    // none when the text is no such time or lies beyond kLongestMs.
    static std::optional<Millis> parse(const QString &text);
    // The film's position as minutes and seconds, with hours from one hour on.
    static QString clockText(Millis position);

    QLineEdit *field() const { return _field; }
    QPushButton *goButton() const { return _go; }
    QPushButton *pauseButton() const { return _pause; }
    QPushButton *againButton() const { return _again; }
    QString clockShown() const;
    QString stateWord() const;
    QString title() const;
    // The big count while a countdown runs, else null.
    BigCount *bigCount() const;
    bool redrawing() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void go();

    WatchRoom &_room;
    std::unique_ptr<Timer> _redraw;
    QLabel *_title;
    QLabel *_clock;
    QLabel *_state;
    QLineEdit *_field;
    QPushButton *_go;
    QPushButton *_pause;
    QPushButton *_again;
    BigCount *_big;
};

} // namespace df

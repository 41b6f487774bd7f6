#pragma once
// The control row under the stage (shared play and pause, skips, the time line, six reactions,
// the user's microphone and camera, and floating the call over a browser film) and the layer
// where each reaction rises from its sender's seat.

#include "watch/room/room_call.h"
#include "watch/theatre_motion.h"
#include "watch/theatre_rules.h"
#include "widgets/emoji_text.h"

#include <QAbstractButton>
#include <QFont>
#include <QMap>
#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;

namespace df {

class WatchCenter;
class WatchRoom;

namespace theatre {

// Said for a while when the camera was asked for and did not open.
inline const QString &kNoCamera = RoomCall::kNoCamera;
inline constexpr Millis kNoCameraShown { 8000 };

// Turns the own camera off, or on; when it does not open, says so in the message area above
// `view` (the call itself tells nobody).
QCoro::Task<> switchCamera(QWidget *view, WatchRoom &room);

inline const QStringList kReactions
    = { QStringLiteral("❤️"), QStringLiteral("😂"),    QStringLiteral("😮"),
        QStringLiteral("😭"),      QStringLiteral("🍿"), QStringLiteral("👏") };

// A circular button: big and white for play, small and faint for the rest, rose while "off".
class RoundButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Glyph { play, pause, back, forward, mic, micOff, cam, camOff, screen, text };

    RoundButton(bool big, QWidget *parent = nullptr);
    // None: the button does nothing when tapped (and a big one dims).
    void present(const QString &tip, Glyph glyph, bool enabled, bool off, const QString &text = {});
    Glyph glyph() const { return _glyph; }
    bool isOff() const { return _off; }
    bool tapWorks() const { return _enabled; }

    // Changes of fill fade and a new glyph scales in over 200 ms on `frames`; at once while still
    // or without frames.
    void setMotion(kit::FrameClock *frames, bool still);
    static constexpr Millis kChange { 200 };
    // How far the latest change has gone (1 once done), and the fill painted now.
    double changeProgress() const;
    QColor fillNow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor fillFor(bool enabled, bool off) const;
    void paintGlyph(QPainter &painter, Glyph glyph, QRectF disc, double scale);

    bool _big;
    Glyph _glyph = Glyph::play;
    bool _enabled = true;
    bool _off = false;
    EmojiText _text;
    std::unique_ptr<kit::Tween> _change;
    bool _still = false;
    QColor _fromFill;
    Glyph _fromGlyph = Glyph::play;
};

// Position, slider and length; the slider takes films of any length a room carries.
class TimeLine : public QWidget
{
    Q_OBJECT
public:
    explicit TimeLine(QWidget *parent = nullptr);

    void present(std::optional<Millis> length, Millis position, bool enabled);
    QString positionText() const;
    QString lengthText() const;
    SliderSpan span() const { return _span; }
    std::optional<qint64> dragged() const { return _drag; }

    QSize sizeHint() const override { return { 340, 28 }; }

Q_SIGNALS:
    // The slider was let go at `position`.
    void released(df::Millis position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF track() const;
    qint64 valueAt(double x) const;
    qint64 shown() const { return _drag.value_or(_span.value); }
    // Without a length (nothing chosen, a film that does not tell, the TV mode's shared clock)
    // there is nothing to slide along: the position shows as it is and no length is made up.
    bool knowsLength() const { return _length && _length->count() > 0; }

    std::optional<Millis> _length;
    Millis _position { 0 };
    SliderSpan _span;
    bool _enabled = false;
    std::optional<qint64> _drag;
};

class ReactionButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr Millis kPop { 420 };
    ReactionButton(const QString &emoji, kit::FrameClock &frames, QWidget *parent = nullptr);
    double scale() const;
    QSize sizeHint() const override { return { 44, 44 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _emoji;
    EmojiText _glyph;
    kit::Tween _pop;
};

class Controls : public QWidget
{
    Q_OBJECT
public:
    Controls(WatchRoom &room,
             WatchCenter &center,
             kit::FrameClock &frames,
             QWidget *parent = nullptr);

    RoundButton *playButton() const { return _play; }
    RoundButton *backButton() const { return _back; }
    RoundButton *forwardButton() const { return _forward; }
    RoundButton *micButton() const { return _mic; }
    RoundButton *camButton() const { return _cam; }
    // Shown only where the room has a browser player (desktop).
    RoundButton *shareButton() const { return _share; }
    QAbstractButton *floatButton() const { return _float; }
    TimeLine *timeLine() const { return _line; }
    QList<ReactionButton *> reactionButtons() const { return _reactions; }
    bool playbackEnabled() const;
    // Still: the round buttons change at once.
    void setStill(bool still);

private:
    void refresh();
    void moveOn();

    WatchRoom &_room;
    WatchCenter &_center;
    kit::FrameClock &_frames;
    RoundButton *_play;
    RoundButton *_back;
    RoundButton *_forward;
    TimeLine *_line;
    QList<ReactionButton *> _reactions;
    RoundButton *_mic;
    RoundButton *_cam;
    RoundButton *_share;
    QAbstractButton *_float;
};

// Every reaction of the room rising from its sender's seat; it takes no input.
class ReactionLayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr Millis kRise { 2400 };
    static constexpr double kBase = 110;

    ReactionLayer(RoomReads &room,
                  const WatchCenter *center,
                  bool still,
                  kit::FrameClock &frames,
                  QWidget *parent = nullptr);

    // Where each reaction rises from now.
    const QList<RisingSpot> &spots() const { return _spots; }
    bool isRising() const { return _ticker.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A rising reaction as it shows now: its glyph's centre, the scale of its 64 × 64 box.
    struct Shown
    {
        QString emoji;
        QPointF centre;
        double scale = 1;
        double opacity = 1;
    };

    void refresh();
    void tick();
    QList<Shown> shownNow() const;
    QRegion risingNow() const;
    void repaintRising();
    const QPixmap &glyph(const QString &emoji);

    RoomReads &_room;
    const WatchCenter *_center;
    bool _still;
    kit::FrameClock &_frames;
    kit::Ticker _ticker;
    QList<RisingSpot> _spots;
    struct Rise
    {
        Millis start;
        double drift = 0;
    };
    QMap<int, Rise> _rises;
    QRegion _painted; // where the rising reactions were drawn last
    QMap<QString, QPixmap> _glyphs;
    QPixmap _unkept; // a glyph still showing the mark of its picture, drawn again next frame
};

} // namespace theatre
} // namespace df

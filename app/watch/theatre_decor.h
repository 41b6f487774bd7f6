#pragma once
// What makes the watch room look like a small cinema: the velvet curtains with their valance over
// the stage, the fairy lights along the top and the hopping popcorn that waits with a message.
// The painters draw into whatever size they are given, so everything scales with the window.
// Each view takes the still flag: then nothing loops and the curtains move at once.

#include "watch/theatre_motion.h"
#include "widgets/emoji_text.h"
#include "widgets/theme_theatre.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace df {

namespace theatre {

// Folds of a curtain `width` wide: none for no width, never fewer than three.
int curtainFolds(double width);
// One curtain filling `size`; `left` puts the tie-back and the shade on its right edge.
void paintCurtain(QPainter &painter, QSizeF size, bool left);

// The Vezor page's small curtain in `box`: three folds whose hems curve up, none tied back.
void paintMiniCurtain(QPainter &painter, const QRectF &box);

int valanceScallops(double width);
void paintValance(QPainter &painter, QSizeF size);

int bulbCount(double width);
// A bulb's brightness, 0.1 to 1, at phase `t` of the garland's wave.
double bulbBrightness(int bulb, double t);
// Each bulb's glow at full brightness, blurred once and kept; drawn fresh when none is given.
struct BulbGlows
{
    QImage glow[4];
};
void paintLights(QPainter &painter, double width, double t, BulbGlows *glows = nullptr);

} // namespace theatre

class Curtains : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kClosed = 0.5;
    static constexpr double kOpen = 0.07;
    static constexpr Millis kMove { 1400 };
    static constexpr int kValance = 26;
    // The stage's corners, which the curtains keep inside.
    static constexpr int kRadius = TheatreShapes {}.stage;

    Curtains(bool open, bool still, kit::FrameClock &frames, QWidget *parent = nullptr);

    void setOpen(bool open, bool still);
    bool isOpen() const { return _open; }
    // The share of the width each curtain covers now.
    double fraction() const;
    bool isMoving() const { return _move.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _open;
    double _from;
    kit::Tween _move;
    QImage _drawn;
    double _drawnShare = -1;
};

class FairyLights : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 18;
    static constexpr Millis kWave { 4000 };

    FairyLights(bool still, kit::FrameClock &frames, QWidget *parent = nullptr);
    void setStill(bool still);
    bool isTwinkling() const { return _wave.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool _still;
    theatre::Loop _wave;
    theatre::BulbGlows _glows;
};

class Popcorn : public QWidget
{
    Q_OBJECT
public:
    static constexpr Millis kHop { 900 };

    Popcorn(const QString &message, bool still, kit::FrameClock &frames, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    void setStill(bool still);
    QString message() const { return _message; }
    bool isHopping() const { return _hop.isRunning(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString _message;
    mutable EmojiText _words; // laid out for the size it asks for too
    EmojiText _glyph { QStringLiteral("🍿") };
    bool _still;
    theatre::Loop _hop;
};

} // namespace df

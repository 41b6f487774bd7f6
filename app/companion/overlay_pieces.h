#pragma once
// What the desktop overlay puts on and around a character: the speech bubble with its "Hug back"
// button, the red badge of moments missed while the app was closed, the items of a friend's
// quick menu, and the card that holds the assistant beside the user's own character. Every
// outside text shows as it is.

#include "assistant/fennet_store.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

class AppState;
class FennetScreen;
class ReminderCenter;

// "1 thing sent while you were away", "4 things sent while you were away".
QString missedTip(int count);

// The red "!" over a character's top-right corner, with its tooltip; it takes no clicks (the
// character under it does).
class MissedBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 26;
    static constexpr int kInset = 2;

    explicit MissedBadge(QWidget *parent = nullptr);
    int count() const { return _count; }
    // Hidden at 0.
    void setCount(int count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _count = 0;
};

// The bubble over (or beside) a character: the text on a dark rounded box, which lets clicks
// through, and under it, when offered, the hug-back button.
class SpeechBubble : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kHugBack = QStringLiteral("Hug back ♡");
    static inline const QString kHugSent = QStringLiteral("Hug sent ♡");

    explicit SpeechBubble(kit::FrameClock &frames, QWidget *parent = nullptr);
    ~SpeechBubble() override;

    // Lays the bubble out `width` wide; `hugSent` none: no button. Returns early when nothing
    // changed.
    void set(const QString &text, int width, std::optional<bool> hugSent);
    QString text() const { return _text; }
    QLabel *label() const { return _label; }
    // The hug-back button; hidden while none is offered.
    QPushButton *hugButton() const { return _hug; }
    std::function<void()> onHugBack;

private:
    QString _text;
    int _width = -1;
    std::optional<bool> _hugSent;
    QLabel *_label;
    QPushButton *_hug;
    // The button's fill from the colour it had (0) to the new one (1).
    std::unique_ptr<kit::Tween> _tint;
    QColor _tintFrom;
    QColor _tintTo;
};

// A friend's quick menu: "Wave to " + name ("wave"), "Send a hug ♡" ("hug"), a divider, "Open
// chat" ("open"). Each action's data is its value; "&" in the name shows as it is.
QMenu *quickMenuFor(const QString &name, QWidget *parent = nullptr);

// The assistant's card beside the user's own character: the assistant's screen, and over its top
// right corner a close button while the assistant is not set up (once set up, its chat offers
// the close itself).
class FennetPanel : public QFrame
{
    Q_OBJECT
public:
    FennetPanel(FennetStore &store,
                AppState &state,
                kit::FrameClock &frames,
                ReminderCenter *reminders,
                std::function<void()> close,
                QWidget *parent = nullptr);

    FennetScreen *screen() const { return _screen; }
    QToolButton *closeCorner() const { return _corner; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    FennetStore &_store;
    FennetScreen *_screen;
    QToolButton *_corner;
};

} // namespace df

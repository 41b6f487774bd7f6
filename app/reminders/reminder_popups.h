#pragma once
// The reminders that fell due, as small cards stacked in the window's corner (the first three,
// each with the character of the person it is from, its text, Done and Snooze), and below them
// the result line of the last typed reminder command. The stack reads the reminder centre and
// updates in place when it or the central state changes.

#include "reminders/reminders.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace df {

namespace kit {
class EmojiPictures;
}

class AppState;
class CharacterView;
class NoticeLabel;
class ReminderText;

struct PopupStyle
{
    int cardWidth = 330;
    int cardLeft = 10;
    int cardTop = 10;
    int cardRight = 14;
    int cardBottom = 10;
    QSize personBox { 64, 72 };
    double personSize = 56; // before it is scaled to fit the box
    int personGap = 8;
    int titlePixels = ThemeType {}.reminderTitle;
    int titleWeight = 600;
    int titleGap = 2;
    int textPixels = ThemeType {}.reminderText;
    int textWeight = 700;
    int textLines = 3;
    int buttonsGap = 6;
    int buttonsAbove = 6;
    int shadowBlur = 14; // elevation 6
    int shadowDrop = 3;
    int shadowAlpha = 70;
    int shadowRoom = 10; // kept around the stack so the cards' shadows are not cut off
    int stackGap = 10;
    int edgeGap = 20; // from the window's right and bottom edges
    int noticePixels = ThemeType {}.reminderNotice;
    int noticeWidth = 320; // of the text; it wraps
    int noticeRadius = ThemeShapes {}.noticeRadius;
    int noticeSide = 14;
    int noticeEnd = 9;
    QColor noticeBackground = ThemeColors {}.noticeGlass;
    QColor noticeText = ThemeColors {}.onGlass;
    int shown = 3; // cards at a time
};

// One due reminder.
class ReminderCard : public QFrame
{
    Q_OBJECT
public:
    // The text's emoji are drawn from `emoji`.
    ReminderCard(Reminder reminder,
                 ReminderCenter &center,
                 AppState &state,
                 kit::EmojiPictures &emoji,
                 QWidget *parent = nullptr,
                 PopupStyle style = {});

    const Reminder &reminder() const { return _reminder; }
    // "⏰ Reminder" or "⏰ Reminder from " and the sender's name.
    QString title() const;
    // The person's character, while there is a person to show.
    CharacterView *person() const;
    // The text's lines as they show, the last one cut with "…" when the text is longer.
    QStringList textLines() const;
    QPushButton *doneButton() const { return _done; }
    QPushButton *snoozeButton() const { return _snooze; }
    // Follows the central state: the sender's name and character.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePerson();

    Reminder _reminder;
    ReminderCenter &_center;
    AppState &_state;
    PopupStyle _style;
    QWidget *_personBox;
    CharacterView *_person = nullptr;
    QLabel *_title;
    ReminderText *_text;
    QPushButton *_done;
    QPushButton *_snooze;
};

// The column of cards and the notice.
class ReminderPopups : public QWidget
{
    Q_OBJECT
public:
    ReminderPopups(ReminderCenter &center,
                   AppState &state,
                   kit::EmojiPictures &emoji,
                   QWidget *parent = nullptr,
                   PopupStyle style = {});

    QList<ReminderCard *> cards() const { return _cards; }
    // The notice as it shows; nothing while hidden.
    std::optional<QString> notice() const;
    // Whether anything shows.
    bool showsAnything() const;

Q_SIGNALS:
    // After the cards or the notice came or went.
    void contentChanged();

private:
    void refresh();

    ReminderCenter &_center;
    AppState &_state;
    kit::EmojiPictures &_emoji;
    PopupStyle _style;
    QVBoxLayout *_column;
    QList<ReminderCard *> _cards;
    NoticeLabel *_notice;
};

// The layer over the app that holds the stack in its bottom-right corner. Only the stack takes
// clicks; everywhere else they reach the app below.
class ReminderLayer : public QWidget
{
    Q_OBJECT
public:
    ReminderLayer(ReminderCenter &center,
                  AppState &state,
                  kit::EmojiPictures &emoji,
                  QWidget *parent = nullptr,
                  PopupStyle style = {});

    ReminderPopups *popups() const { return _popups; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    PopupStyle _style;
    ReminderPopups *_popups;
};

} // namespace df

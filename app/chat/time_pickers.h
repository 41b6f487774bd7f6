#pragma once
// The two small dialogs that choose when a spark goes out: a day, then a time of day. Neither
// blocks the window. Both have the look of the app's alert dialogs.

#include "widgets/confirm_dialog.h"

#include <QDate>
#include <QTime>

class QCalendarWidget;
class QLineEdit;
class QPushButton;

namespace df {

class DatePicker : public AlertDialog
{
    Q_OBJECT
public:
    DatePicker(QDate first, QDate last, QDate initial, QWidget *parent);

    QDate date() const;
    QCalendarWidget *calendar() const { return _calendar; }

private:
    QCalendarWidget *_calendar;
};

// The time box takes a time as typed ("3:30 pm", "15:30", "330") and, with the arrow keys, steps
// the hour or the minutes, whichever the cursor is in.
class TimePicker : public AlertDialog
{
    Q_OBJECT
public:
    // `notBefore`: the time now when the day picked is today, else none.
    TimePicker(QTime initial, QTime notBefore, QWidget *parent);

    // The time the box names; while its text names none, the last one it did.
    QTime time() const { return _time; }
    QLineEdit *editor() const { return _editor; }
    QPushButton *okButton() const { return _ok; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void read();
    void step(int direction);

    QTime _time;
    QTime _before; // the time the box showed when typing began: it settles am or pm
    QTime _notBefore; // a bare hour is the next to come after it
    QLineEdit *_editor;
    QPushButton *_ok;
};

} // namespace df

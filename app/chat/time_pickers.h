#pragma once
// The two small dialogs that choose when a spark goes out: a day, then a time of day. Neither
// blocks the window.

#include <QDate>
#include <QDialog>
#include <QTime>

class QCalendarWidget;
class QTimeEdit;

namespace df {

class DatePicker : public QDialog
{
    Q_OBJECT
public:
    DatePicker(QDate first, QDate last, QDate initial, QWidget *parent);

    QDate date() const;
    QCalendarWidget *calendar() const { return _calendar; }

private:
    QCalendarWidget *_calendar;
};

class TimePicker : public QDialog
{
    Q_OBJECT
public:
    TimePicker(QTime initial, QWidget *parent);

    QTime time() const;
    QTimeEdit *editor() const { return _editor; }

private:
    QTimeEdit *_editor;
};

} // namespace df

#include "time_pickers.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace df {
namespace {

QDialogButtonBox *buttons(QDialog *dialog)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

DatePicker::DatePicker(QDate first, QDate last, QDate initial, QWidget *parent)
    : QDialog(parent)
    , _calendar(new QCalendarWidget(this))
{
    setWindowTitle(QStringLiteral("Send on"));
    setModal(false);
    _calendar->setDateRange(first, last);
    _calendar->setSelectedDate(initial);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto *column = new QVBoxLayout(this);
    column->addWidget(_calendar);
    column->addWidget(buttons(this));
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePicker::date() const
{
    return _calendar->selectedDate();
}

TimePicker::TimePicker(QTime initial, QWidget *parent)
    : QDialog(parent)
    , _editor(new QTimeEdit(initial, this))
{
    setWindowTitle(QStringLiteral("Send at"));
    setModal(false);
    _editor->setDisplayFormat(QStringLiteral("h:mm ap"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(_editor);
    column->addWidget(buttons(this));
}

QTime TimePicker::time() const
{
    return _editor->time();
}

} // namespace df

/*
 * Builds two non-modal dialogs on AlertDialog, one around a calendar and one around a text box,
 * both closed by the same Cancel and OK pair. The time dialog keeps its last readable time apart
 * from the text: typing goes through read(), the up and down keys through step(), and both update
 * that time and whether OK can be pressed. Callers can read the chosen value from the dialog at
 * any time.
 */
#include "time_pickers.h"

#include "chat/chat_text.h"
#include "widgets/glyphs.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace df {
namespace {

struct PickerStyle
{
    int arrowIcon = 18;
    int boxPixels = ThemeType {}.pickerBox;
};

// Returns OK because TimePicker enables and disables it as the text changes; DatePicker has no
// need of it.
QPushButton *addButtons(AlertDialog *dialog)
{
    QObject::connect(dialog->addAction(QStringLiteral("Cancel")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::reject);
    QPushButton *ok = dialog->addAction(QStringLiteral("OK"), AlertDialog::Look::primary);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

// The month arrows in the app's glyphs, with the names a screen reader says.
void nameArrow(QCalendarWidget *calendar, const char *objectName, Glyph glyph, const QString &name)
{
    // The calendar makes these buttons itself, so they can be reached only by object name. If none
    // has that name, the calendar is left as it is.
    auto *arrow = calendar->findChild<QToolButton *>(QLatin1String(objectName));
    if (!arrow)
        return;
    const PickerStyle style;
    arrow->setIcon(glyphIcon(glyph, ThemeColors {}.ink, style.arrowIcon));
    arrow->setIconSize(QSize(style.arrowIcon, style.arrowIcon));
    arrow->setAccessibleName(name);
    arrow->setToolTip(name);
}

} // namespace

DatePicker::DatePicker(QDate first, QDate last, QDate initial, QWidget *parent)
    : AlertDialog(QStringLiteral("Send on"), parent)
    , _calendar(new QCalendarWidget(this))
{
    setModal(false);
    const ThemeColors colors;
    // English like the rest of the app; the week starts where the user lives.
    _calendar->setLocale(QLocale(QLocale::English, QLocale::system().territory()));
    // The range goes in before the selection, so that the initial date is held to it.
    _calendar->setDateRange(first, last);
    _calendar->setSelectedDate(initial);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    _calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // Weekends in the text colour, not the default red; the day names muted.
    QTextCharFormat day;
    day.setForeground(colors.ink);
    for (const Qt::DayOfWeek weekend : { Qt::Saturday, Qt::Sunday })
        _calendar->setWeekdayTextFormat(weekend, day);
    QTextCharFormat header;
    header.setForeground(colors.muted);
    header.setBackground(colors.white);
    _calendar->setHeaderTextFormat(header);
    nameArrow(
        _calendar, "qt_calendar_prevmonth", Glyph::chevronLeft, QStringLiteral("Previous month"));
    nameArrow(
        _calendar, "qt_calendar_nextmonth", Glyph::chevronRight, QStringLiteral("Next month"));
    content()->addWidget(_calendar);
    addButtons(this);
    // Activating a day, by double click or Enter, accepts the dialog without a press on OK.
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePicker::date() const
{
    return _calendar->selectedDate();
}

TimePicker::TimePicker(QTime initial, QTime notBefore, QWidget *parent)
    : AlertDialog(QStringLiteral("Send at"), parent)
    , _time(initial)
    , _before(initial)
    , _notBefore(notBefore)
    , _editor(new QLineEdit(clockText(initial), this))
{
    setModal(false);
    _editor->setAccessibleName(QStringLiteral("Time"));
    _editor->setPlaceholderText(QStringLiteral("3:30 pm"));
    QFont font = _editor->font();
    font.setPixelSize(PickerStyle {}.boxPixels);
    _editor->setFont(font);
    _editor->selectAll(); // typing replaces the time shown
    _editor->installEventFilter(this);
    content()->addWidget(_editor);
    // Must be set before textChanged is connected, since read() uses it. The initial text raises
    // no read(), and _time already holds that time.
    _ok = addButtons(this);
    connect(_editor, &QLineEdit::textChanged, this, &TimePicker::read);
    connect(_editor, &QLineEdit::returnPressed, this, [this] {
        if (_ok->isEnabled())
            accept();
    });
    // Once the user is done, the box shows how it read the time.
    connect(_editor, &QLineEdit::editingFinished, this, [this] {
        // Unreadable text is left for the user to correct. Otherwise setText() runs read() against
        // the old _before, and only then does the settled time become the reference for the next
        // typing.
        if (_ok->isEnabled() && _editor->text() != clockText(_time)) {
            _editor->setText(clockText(_time));
            _before = _time;
        }
    });
}

// Runs on every text change but leaves _before alone, so each keystroke of one entry is read
// against the same time. Text that names no time disables OK and keeps the last good _time.
void TimePicker::read()
{
    const std::optional<QTime> typed = typedTime(_editor->text(), _before, _notBefore);
    if (typed)
        _time = *typed;
    _ok->setEnabled(typed.has_value());
}

void TimePicker::step(int direction)
{
    // The hour while the cursor is in it, else the minutes.
    const qsizetype colon = _editor->text().indexOf(QLatin1Char(':'));
    // In "3:30 pm" the colon is at 1, so cursor positions 0 and 1 step the hour and later ones the
    // minutes. Text without a colon steps the hour.
    const bool hour = colon < 0 || _editor->cursorPosition() <= colon;
    // Starts from the last readable time, whatever the box says now, and wraps at midnight: 23:30
    // plus an hour is 00:30.
    _time = _time.addSecs(direction * (hour ? 3600 : 60));
    // Set before setText(), which runs read() and so uses it.
    _before = _time;
    const QString text = clockText(_time);
    // Back to the start of the part just stepped, so that pressing the key again steps the same
    // part.
    const qsizetype at = hour ? 0 : text.indexOf(QLatin1Char(':')) + 1;
    _editor->setText(text);
    _editor->setCursorPosition(int(at));
    _ok->setEnabled(true);
}

bool TimePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            // Consumes the key, so the line edit does not act on it too.
            return true;
        }
    }
    return AlertDialog::eventFilter(watched, event);
}

} // namespace df

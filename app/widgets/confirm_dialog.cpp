/*
 * Builds titled dialogs with a column for content and a row of actions, and asks a yes-or-no
 * question as a coroutine. confirmDialog() fills an AlertDialog, connects its two buttons to
 * reject and accept, then suspends until the dialog's result arrives. Before a dialog shows,
 * setVisible() may place it over a marked ancestor of its parent instead of leaving that to Qt.
 */
#include "confirm_dialog.h"

#include "widgets/dialog_result.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace df {
namespace {

struct AlertStyle
{
    int width = 400;
    int margin = 24;
    int spacing = 16;
    int titlePixels = ThemeType {}.dialogTitle;
    int messagePixels = ThemeType {}.text;
};

// The nearest shown ancestor of `from` that the dialogs opened in it are centred on, if any.
QWidget *dialogFrame(QWidget *from)
{
    // The walk starts at the parent itself and the innermost match wins; a marked widget that is
    // hidden is passed over.
    for (QWidget *w = from; w; w = w->parentWidget())
        if (w->isVisible() && w->property(AlertDialog::kCentresDialogs).toBool())
            return w;
    return nullptr;
}

} // namespace

AlertDialog::AlertDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    const AlertStyle style;
    const ThemeColors colors;
    setWindowTitle(title);
    setModal(true);
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, colors.cream);
    setPalette(surface);
    // Only a minimum: the dialog may grow wider than this.
    setMinimumWidth(style.width);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    column->setSpacing(style.spacing);
    auto *heading = new QLabel(title, this);
    // Plain text shows a title holding markup characters literally instead of rendering it.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPixelSize(style.titlePixels);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    _content = new QVBoxLayout;
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(0);
    column->addLayout(_content);
    _actions = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes later actions to the right
    // in the order they are added.
    _actions->addStretch(1);
    column->addLayout(_actions);
}

QPushButton *AlertDialog::addAction(const QString &label, Look look)
{
    auto *button = new QPushButton(label, this);
    button->setAccessibleName(label);
    // QDialog makes its push buttons auto-default, so Enter could press one unasked; here that is
    // off.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    switch (look) {
    case Look::text:
        button->setProperty("variant", QStringLiteral("text"));
        break;
    case Look::primary:
        button->setProperty("variant", QStringLiteral("primary"));
        break;
    case Look::destructive:
        button->setProperty("variant", QStringLiteral("destructive"));
        break;
    }
    _actions->addWidget(button);
    return button;
}

// The strings come by value, so the coroutine keeps its own copies while suspended.
QCoro::Task<bool> confirmDialog(
    QWidget *context, QString confirmLabel, QString message, QString title, QString cancelLabel)
{
    const AlertStyle style;
    auto *dialog = new AlertDialog(title, context);
    auto *text = new QLabel(message, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(style.messagePixels);
    text->setFont(font);
    dialog->content()->addWidget(text);
    QObject::connect(
        dialog->addAction(cancelLabel), &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(dialog->addAction(confirmLabel, AlertDialog::Look::destructive),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::accept);
    const int result = co_await dialogResult(dialog);
    co_return result == QDialog::Accepted;
}

void AlertDialog::setVisible(bool visible)
{
    // Only a change from hidden to shown places the dialog, and only if nothing has moved it yet.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        // Qt centres a dialog on its parent's window; over the overlay that is the whole
        // screen, half off the panel the person looks at.
        if (QWidget *frame = dialogFrame(parentWidget())) {
            // Before the first show the size is not yet the layout's, and centring needs the real
            // one.
            adjustSize();
            QRect placed(QPoint(), size());
            placed.moveCenter(frame->mapToGlobal(frame->rect().center()));
            if (const QScreen *screen = frame->screen()) {
                const QRect area = screen->availableGeometry();
                // On a screen spanning 0 to 1919, a dialog 400 wide goes no further right than
                // 1519. If it is wider than the screen, the upper bound would fall below the
                // lower, which std::clamp does not allow; std::max lifts it, and the dialog starts
                // at the left edge.
                placed.moveLeft(std::clamp(placed.left(),
                                           area.left(),
                                           std::max(area.left(), area.right() - placed.width())));
                placed.moveTop(std::clamp(placed.top(),
                                          area.top(),
                                          std::max(area.top(), area.bottom() - placed.height())));
            }
            // move() sets WA_Moved, so QDialog::setVisible() below does not centre the dialog
            // again, and later shows keep this place.
            move(placed.topLeft());
        }
    }
    QDialog::setVisible(visible);
}

} // namespace df

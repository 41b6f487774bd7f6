#include "add_friend.h"

#include "state/app_state.h"
#include "widgets/dialog_result.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct AddFriendStyle
{
    int dialogWidth = 380;
    int titlePixels = 16;
    int spacing = 10;
};

// Asks the state to add the friend typed into `dialog`, then shows what came of it there.
QCoro::Task<> addTyped(
    QPointer<QDialog> dialog, AppState &state, QString typed, QPushButton *add, QLabel *outcome)
{
    add->setEnabled(false);
    co_await state.addFriend(typed);
    if (!dialog)
        co_return;
    add->setEnabled(true);
    const QString error = state.error();
    outcome->setProperty("variant",
                         error.isEmpty() ? QStringLiteral("muted") : QStringLiteral("error"));
    outcome->style()->unpolish(outcome); // takes the variant's look anew
    outcome->style()->polish(outcome);
    outcome->setText(error.isEmpty() ? state.notice() : error);
    outcome->setVisible(!outcome->text().isEmpty());
}

} // namespace

QCoro::Task<> showAddFriend(QWidget *context, AppState &state)
{
    const AddFriendStyle style;
    auto *dialog = new QDialog(context);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Add a friend"));
    dialog->setMinimumWidth(style.dialogWidth);
    auto *column = new QVBoxLayout(dialog);
    column->setSpacing(style.spacing);
    auto *title = new QLabel(QStringLiteral("Add a friend"), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(style.titlePixels);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    auto *field = new QLineEdit(dialog);
    field->setPlaceholderText(QStringLiteral("E-mail, Dovel ID or link"));
    column->addWidget(field);
    auto *outcome = new QLabel(dialog);
    outcome->setTextFormat(Qt::PlainText);
    outcome->setWordWrap(true);
    outcome->hide();
    column->addWidget(outcome);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setProperty("variant", QStringLiteral("text"));
    auto *add = new QPushButton(QStringLiteral("Add"), dialog);
    add->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(add);
    column->addLayout(buttons);

    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, &state, field, add, outcome] {
        const QString typed = field->text().trimmed();
        if (typed.isEmpty() || state.busy())
            return;
        detach(addTyped(dialog, state, typed, add, outcome), QStringLiteral("adding a friend"));
    });
    co_await dialogResult(dialog);
}

} // namespace df

#include "friend_actions.h"

#include "settings/confirm_dialog.h"
#include "settings/settings_card.h"
#include "state/app_state.h"
#include "theme_colors.h"
#include "widgets/character_limit.h"
#include "widgets/dialog_result.h"

#include <QAction>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <df_core/text.h>

namespace df {
namespace {

constexpr const char *kActionProperty = "friendAction";

struct MenuStyle
{
    int entryHeight = 48;
    int sidePadding = 20;
};

struct FormStyle
{
    ThemeColors colors;
    int textPixels = 14;
    int guidancePixels = 12;
    int gap = 8;
    int reasonLines = 3;
};

std::optional<QString> nicknameOf(const AppState &state, const api::Profile &person)
{
    if (!state.snapshot())
        return std::nullopt;
    const auto found = state.snapshot()->nicknames.constFind(person.id());
    if (found == state.snapshot()->nicknames.cend())
        return std::nullopt;
    return *found;
}

// The nickname form: the text as typed when saved, none when cancelled or closed.
QCoro::Task<std::optional<QString>>
askNickname(QWidget *context, QString ownName, std::optional<QString> current)
{
    const FormStyle style;
    auto *dialog = new AlertDialog(QStringLiteral("Nickname for ") + ownName, context);
    QVBoxLayout *content = dialog->content();
    content->setSpacing(style.gap);
    auto *field = new QLineEdit(dialog);
    field->setAccessibleName(QStringLiteral("Nickname"));
    limitCharacters(field, kNicknameCharacters);
    field->setText(current.value_or(QString()));
    content->addWidget(field);
    QLabel *guidance = plainText(
        QStringLiteral("Only you see it. Leave empty to remove it."), style.guidancePixels, dialog);
    guidance->setProperty("variant", QStringLiteral("muted"));
    content->addWidget(guidance);
    QObject::connect(dialog->addAction(QStringLiteral("Cancel")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::reject);
    QPushButton *save = dialog->addAction(QStringLiteral("Save"), style.colors.plum);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    // Read before the dialog goes: it is deleted once it has closed.
    QString typed;
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->text(); });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return typed;
}

// The report form: the reason trimmed when "Report and block" was pressed, none otherwise.
QCoro::Task<std::optional<QString>> askReason(QWidget *context, QString displayName)
{
    const FormStyle style;
    auto *dialog = new AlertDialog(QStringLiteral("Report ") + displayName, context);
    QVBoxLayout *content = dialog->content();
    content->setSpacing(style.gap);
    content->addWidget(plainText(QStringLiteral("Tell us what happened. We review every report. "
                                                "They are also blocked, and are not told."),
                                 style.textPixels,
                                 dialog));
    auto *field = new QPlainTextEdit(dialog);
    field->setAccessibleName(QStringLiteral("What happened"));
    field->setTabChangesFocus(true);
    const QFontMetrics metrics(field->font());
    field->setFixedHeight(metrics.lineSpacing() * style.reasonLines
                          + int(field->document()->documentMargin() * 2)
                          + field->contentsMargins().top() + field->contentsMargins().bottom());
    limitCharacters(field, kReasonCharacters);
    content->addWidget(field);
    QLabel *counter = plainText(QString(), style.guidancePixels, dialog);
    counter->setProperty("variant", QStringLiteral("muted"));
    counter->setAlignment(Qt::AlignRight);
    counter->setObjectName(QStringLiteral("counter"));
    const auto count = [field, counter] {
        counter->setText(QStringLiteral("%1/%2")
                             .arg(graphemeCount(field->toPlainText()))
                             .arg(kReasonCharacters));
    };
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, count);
    count();
    content->addWidget(counter);
    QObject::connect(dialog->addAction(QStringLiteral("Cancel")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::reject);
    QPushButton *report = dialog->addAction(QStringLiteral("Report and block"), style.colors.rose);
    QObject::connect(report, &QPushButton::clicked, dialog, &QDialog::accept);
    field->setFocus();
    QString typed;
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->toPlainText(); });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return typed.trimmed();
}

} // namespace

QString labelOf(FriendAction action)
{
    switch (action) {
    case FriendAction::nickname:
        return QStringLiteral("Nickname…");
    case FriendAction::unfriend:
        return QStringLiteral("Unfriend…");
    case FriendAction::block:
        return QStringLiteral("Block…");
    case FriendAction::reportAndBlock:
        return QStringLiteral("Report and block…");
    }
    return {};
}

QMenu *friendActionMenu(QWidget *parent)
{
    const MenuStyle style;
    auto *menu = new QMenu(parent);
    const int padding = std::max(0, (style.entryHeight - menu->fontMetrics().height()) / 2);
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { padding: %1px %2px; }").arg(padding).arg(style.sidePadding));
    for (const FriendAction action : { FriendAction::nickname,
                                       FriendAction::unfriend,
                                       FriendAction::block,
                                       FriendAction::reportAndBlock }) {
        QAction *entry = menu->addAction(labelOf(action));
        entry->setProperty(kActionProperty, int(action));
        if (action == FriendAction::nickname)
            menu->addSeparator();
    }
    return menu;
}

std::optional<FriendAction> friendActionOf(const QAction *entry)
{
    if (!entry)
        return std::nullopt;
    const QVariant value = entry->property(kActionProperty);
    if (!value.isValid())
        return std::nullopt;
    return FriendAction(value.toInt());
}

QCoro::Task<>
runFriendAction(QWidget *context, AppState &state, api::Profile person, FriendAction action)
{
    // Named values only in the awaited calls below (df_core/async.h says why).
    const QString name = state.displayName(person);
    switch (action) {
    case FriendAction::nickname: {
        const QString ownName = person.name();
        const std::optional<QString> current = nicknameOf(state, person);
        const std::optional<QString> typed = co_await askNickname(context, ownName, current);
        if (typed)
            co_await state.setNickname(person, *typed);
        co_return;
    }
    case FriendAction::unfriend: {
        const QString confirm = QStringLiteral("Unfriend");
        const QString message = QStringLiteral(
            "You will stop seeing each other and your chat will close. You can add each other "
            "again later.");
        const QString title = QStringLiteral("Unfriend ") + name + QLatin1Char('?');
        const bool sure = co_await confirmDialog(context, confirm, message, title);
        if (sure)
            co_await state.unfriend(person);
        co_return;
    }
    case FriendAction::block: {
        const QString confirm = QStringLiteral("Block");
        const QString message = QStringLiteral("You stop being friends and they cannot send you "
                                               "a friend request again. They are not told.");
        const QString title = QStringLiteral("Block ") + name + QLatin1Char('?');
        const bool sure = co_await confirmDialog(context, confirm, message, title);
        if (sure)
            co_await state.block(person);
        co_return;
    }
    case FriendAction::reportAndBlock: {
        const std::optional<QString> reason = co_await askReason(context, name);
        // Nothing to report is no report: nobody is blocked either.
        if (reason && !reason->isEmpty())
            co_await state.block(person, reason);
        co_return;
    }
    }
}

} // namespace df

/*
 * Builds the menu of what can be done about a friend, and carries out the chosen entry.
 * friendActionMenu() stores the action on each entry as a property, friendActionOf() reads it
 * back, and runFriendAction() asks in a dialog before it calls the state. The warning entry is a
 * widget of its own, so it brings its own painting, keys and accessibility interface. The nickname
 * and report forms copy their text when the dialog is accepted, and return none when it is not,
 * which runFriendAction() takes as nothing to do.
 */
#include "friend_actions.h"

#include "state/app_state.h"
#include "widgets/character_limit.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_result.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <df_core/text.h>

namespace df {
namespace {

// friendActionMenu() writes under this name and friendActionOf() reads it; if the two differed, no
// entry would map to an action.
constexpr const char *kActionProperty = "friendAction";

// Shared by both kinds of entry: the plain ones get these sizes through the menu's style sheet,
// the warning entry through its own size hint and painting. That keeps them aligned.
struct MenuStyle
{
    ThemeColors colors;
    int entryHeight = 48;
    int sidePadding = 20;
};

// Marks the menu's warning entry for the accessibility factory below.
constexpr const char *kWarningEntry = "friendWarningEntry";

// A menu entry drawn in the rose of destructive actions, which a plain menu entry cannot be:
// the keyboard reaches it as any other entry, Enter or Space chooses it, and a screen reader
// hears it as a menu item with its label.
class WarningEntry final : public QWidget
{
public:
    WarningEntry(QAction *action, const MenuStyle &style)
        : _action(action)
        , _style(style)
    {
        // The class has no Q_OBJECT, so its meta-object is that of a plain QWidget and its class
        // name tells nothing. The accessibility factory finds it by this property instead.
        setProperty(kWarningEntry, true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(action->text());
    }

    void choose() { _action->trigger(); } // the menu closes on its own

    // The padding counts on both sides: a label 150 wide with padding 20 asks for 190.
    // paintEvent() insets the text by the same padding.
    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(_action->text()) + 2 * _style.sidePadding,
                 _style.entryHeight };
    }

protected:
    // Focus and hover get the same ground, so the entry looks chosen whether the keyboard or the
    // pointer is on it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (hasFocus() || underMouse())
            painter.fillRect(rect(), _style.colors.lavender);
        painter.setPen(_style.colors.rose);
        painter.drawText(rect().adjusted(_style.sidePadding, 0, -_style.sidePadding, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         _action->text());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose();
            return;
        default:
            event->ignore(); // arrows and Escape belong to the menu
        }
    }
    // The release may come after the pointer has left the entry; the rect test makes that a way to
    // back out.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            choose();
    }
    // paintEvent() reads hover and focus, so each change of either has to ask for a repaint, or
    // the old ground would stay.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

private:
    QAction *_action; // owns this widget
    MenuStyle _style;
};

// Presents the entry to assistive tools as a menu item that can be pressed. The cast in doAction()
// relies on warningEntryAccess() making this object only for widgets that carry the mark set by
// WarningEntry.
class WarningEntryAccess final : public QAccessibleWidget
{
public:
    explicit WarningEntryAccess(QWidget *entry)
        : QAccessibleWidget(entry, QAccessible::MenuItem)
    { }
    // Press is the one action offered, and it takes the same path as a click or Enter. Other names
    // still go to the base class.
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<WarningEntry *>(widget())->choose();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks an installed factory about objects of other kinds too. Returning null leaves those to
// the other factories. The widget test comes first because the cast below depends on it; an object
// without the property reads as false.
QAccessibleInterface *warningEntryAccess(const QString &, QObject *object)
{
    if (!object->isWidgetType() || !object->property(kWarningEntry).toBool())
        return nullptr;
    return new WarningEntryAccess(static_cast<QWidget *>(object));
}

struct FormStyle
{
    ThemeColors colors;
    int textPixels = ThemeType {}.text;
    int guidancePixels = ThemeType {}.small;
    int gap = 8;
    int reasonLines = 3;
};

// Gives none both without a snapshot and for a person without a nickname; the form then starts
// with an empty field.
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
    QPushButton *save = dialog->addAction(QStringLiteral("Save"), AlertDialog::Look::primary);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    // Enter in the field saves, just as the Save button does.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    // Read before the dialog goes: it is deleted once it has closed.
    QString typed;
    // `typed` lives in the coroutine while it waits below, so the lambda may write to it by
    // reference. The field can no longer be read after that wait.
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->text(); });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // Saving an empty field gives an empty string, which differs from none: the caller passes it
    // on to remove the nickname, while none changes nothing.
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
    // Otherwise Tab would be typed into the text, and the keyboard could not move on to the
    // buttons with it.
    field->setTabChangesFocus(true);
    const QFontMetrics metrics(field->font());
    // Makes room for whole lines of text. With a line spacing of 16, three lines, a document
    // margin of 4 and frame margins of 1, the height is 48 + 8 + 2 = 58. Longer text scrolls.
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
    // Shows the count for the empty field, since textChanged has not been emitted yet.
    count();
    content->addWidget(counter);
    QObject::connect(dialog->addAction(QStringLiteral("Cancel")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::reject);
    QPushButton *report
        = dialog->addAction(QStringLiteral("Report and block"), AlertDialog::Look::destructive);
    QObject::connect(report, &QPushButton::clicked, dialog, &QDialog::accept);
    field->setFocus();
    QString typed;
    // Copied on acceptance for the same reason as in askNickname(): the field goes away with the
    // dialog.
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->toPlainText(); });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // Trimming turns a reason of nothing but spaces into an empty one, which runFriendAction()
    // does not send.
    co_return typed.trimmed();
}

} // namespace

// The ellipsis tells that a dialog comes before anything happens, which holds for each action in
// runFriendAction(). There is no default case, so a compiler can warn when a new action lacks a
// label.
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
    // A static initialiser runs once however many menus are made, so the factory is not installed
    // again for each of them.
    static const bool accessible = [] {
        QAccessible::installFactory(warningEntryAccess);
        return true;
    }();
    Q_UNUSED(accessible);
    const MenuStyle style;
    auto *menu = new QMenu(parent);
    // Splits the height left over by the font between top and bottom: with a font 18 high and
    // entries of 48, 15 on each side. A font taller than the entry gives 0 rather than a negative
    // padding.
    const int padding = std::max(0, (style.entryHeight - menu->fontMetrics().height()) / 2);
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { padding: %1px %2px; }").arg(padding).arg(style.sidePadding));
    for (const FriendAction action : { FriendAction::nickname,
                                       FriendAction::unfriend,
                                       FriendAction::block,
                                       FriendAction::reportAndBlock }) {
        QAction *entry = nullptr;
        if (action == FriendAction::reportAndBlock) {
            auto *warning = new QWidgetAction(menu);
            // The text has to be set before the WarningEntry is made, since its constructor copies
            // it as the accessible name.
            warning->setText(labelOf(action));
            warning->setDefaultWidget(new WarningEntry(warning, style));
            menu->addAction(warning);
            entry = warning;
        } else {
            entry = menu->addAction(labelOf(action));
        }
        // Set on both kinds of entry, so friendActionOf() need not know which one was chosen.
        entry->setProperty(kActionProperty, int(action));
        // The line sets the nickname apart from the three actions that end the friendship.
        if (action == FriendAction::nickname)
            menu->addSeparator();
    }
    return menu;
}

// Gives none for a null entry, as when a menu closes without a choice, and for an action without
// the property, such as the separator. The number is turned back into the enum unchecked, so only
// friendActionMenu() should write this property.
std::optional<FriendAction> friendActionOf(const QAction *entry)
{
    if (!entry)
        return std::nullopt;
    const QVariant value = entry->property(kActionProperty);
    if (!value.isValid())
        return std::nullopt;
    return FriendAction(value.toInt());
}

// Each action asks first and calls the state only after a yes. `person` is taken by value and so
// lasts through the waits; `state` is a reference and must outlive the task.
QCoro::Task<>
runFriendAction(QWidget *context, AppState &state, api::Profile person, FriendAction action)
{
    // Named values only in the awaited calls below (df_core/async.h says why).
    const QString name = state.displayName(person);
    switch (action) {
    case FriendAction::nickname: {
        // The form's title uses the person's own name, because the display name may be the very
        // nickname being changed.
        const QString ownName = person.name();
        const std::optional<QString> current = nicknameOf(state, person);
        const std::optional<QString> typed = co_await askNickname(context, ownName, current);
        // Tests only whether the form was saved, not whether text was entered: an empty nickname
        // must get through, as it removes the present one.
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
        // A cancelled form gives none and a blank one gives an empty reason; both end here without
        // a call. A reason typed as " spam " arrives as "spam" and goes along with the block in a
        // single call.
        const std::optional<QString> reason = co_await askReason(context, name);
        // Nothing to report is no report: nobody is blocked either.
        if (reason && !reason->isEmpty())
            co_await state.block(person, reason);
        co_return;
    }
    }
}

} // namespace df

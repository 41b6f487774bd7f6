/*
 * Builds the account page as a column of cards and carries out its actions: changing the password,
 * signing out and deleting the account. The email line and the password button are derived in
 * refresh from the app state, the two password fields and the _updating flag, so a change to one
 * of these has to be followed by a call to it. The slow actions are coroutines started through
 * detach. Those that use the page afterwards wait through whileAlive and stop without touching a
 * member when the result comes back empty. Failure texts are read from the state once the call has
 * ended.
 */
#include "account_page.h"

#include "encryption/e2ee_screens.h"
#include "settings/devices_card.h"
#include "state/app_state.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct AccountPageStyle
{
    int cardGap = 16;
    int emailPixels = ThemeType {}.accountEmail;
    int notePixels = ThemeType {}.small;
    int fieldGap = 10;
    int buttonGap = 8;
    // The hint text of the first password field spells out the same number, so the two have to
    // change together.
    int shortestPassword = 8;
};

// The placeholder disappears once something is typed, so the label is also set as the accessible
// name. The input hints ask on-screen keyboards not to predict, capitalise or treat the text as
// ordinary input.
QLineEdit *hiddenField(const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
    field->setProperty("variant", QStringLiteral("secret"));
    return field;
}

// Auto-default is off because Enter in an enclosing dialog could otherwise press such a button,
// and the two made here sign out and begin the deletion.
QPushButton *outlinedButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setProperty("variant", QStringLiteral("outlined"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The connection to the state and the first refresh come last, since refresh uses the email label,
// both fields and the update button without null checks.
AccountPage::AccountPage(AppState &state, E2ee *engine, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    const AccountPageStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.cardGap);

    if (engine) {
        auto *encryption = new SettingsCard(QStringLiteral("End-to-end encryption"), this);
        encryption->body()->addWidget(new EncryptionSettingsCard(*engine, encryption));
        column->addWidget(encryption);
    }

    auto *signedIn = new SettingsCard(QStringLiteral("Signed in as"), this);
    // Starts blank and is filled by refresh. The text can be selected with the mouse so that the
    // address can be copied.
    _email = plainText(QString(), style.emailPixels, signedIn);
    _email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signedIn->body()->addWidget(_email);
    QLabel *note = plainText(QStringLiteral("Your profile, friends and chats belong to this "
                                            "account. Sign in with it on another computer to find "
                                            "them all again."),
                             style.notePixels,
                             signedIn);
    note->setProperty("variant", QStringLiteral("muted"));
    signedIn->body()->addWidget(note);
    column->addWidget(signedIn);

    _devices = new DevicesCard(state, clock, this);
    column->addWidget(_devices);

    auto *password = new SettingsCard(QStringLiteral("Change password"), this);
    password->body()->setSpacing(style.fieldGap);
    _password = hiddenField(QStringLiteral("New password (8+ characters)"), password);
    _confirmation = hiddenField(QStringLiteral("Confirm new password"), password);
    _update = new QPushButton(QStringLiteral("Update password"), password);
    _update->setAccessibleName(_update->text());
    _update->setCursor(Qt::PointingHandCursor);
    _update->setAutoDefault(false);
    for (QWidget *part : std::initializer_list<QWidget *> { _password, _confirmation })
        password->body()->addWidget(part);
    password->body()->addWidget(_update, 0, Qt::AlignLeft);
    // Both fields are watched because the button depends on their agreement: editing either one
    // can make or break the match.
    connect(_password, &QLineEdit::textChanged, this, &AccountPage::refresh);
    connect(_confirmation, &QLineEdit::textChanged, this, &AccountPage::refresh);
    connect(_update, &QPushButton::clicked, this, &AccountPage::updatePassword);
    column->addWidget(password);

    auto *leave = new SettingsCard(QStringLiteral("Leave"), this);
    auto *buttons = new QWidget(leave);
    auto *wrap = new FlowLayout(buttons, style.buttonGap);
    QPushButton *signOut = outlinedButton(QStringLiteral("Sign out of this computer"), buttons);
    QPushButton *remove = outlinedButton(QStringLiteral("Delete account…"), buttons);
    remove->setObjectName(QStringLiteral("deleteAccount"));
    wrap->addWidget(signOut);
    wrap->addWidget(remove);
    leave->body()->addWidget(buttons);
    connect(signOut, &QPushButton::clicked, this, [this] {
        // The state is passed as a parameter, not captured: parameters live on in the coroutine's
        // frame, while captures would sit in this local closure, which ends with the click
        // handler. The sign-out therefore does not depend on the page.
        auto leave = [](AppState &state) -> QCoro::Task<> { co_await state.signOut(); };
        detach(leave(_state), QStringLiteral("Signing out"));
    });
    connect(remove, &QPushButton::clicked, this, &AccountPage::deleteAccount);
    column->addWidget(leave);
    column->addStretch(1);

    connect(&_state, &AppState::changed, this, &AccountPage::refresh);
    refresh();
}

void AccountPage::refresh()
{
    const AccountPageStyle style;
    const auto &snapshot = _state.snapshot();
    // No snapshot, or a profile without an email, gives a blank line.
    const QString email = snapshot ? snapshot->profile.email().value_or(QString()) : QString();
    if (_email->text() != email)
        _email->setText(email);
    const QString typed = _password->text();
    // UTF-16 code units, as the state counts them.
    const bool acceptable
        = typed.size() >= style.shortestPassword && _confirmation->text() == typed;
    // Seven characters, or eight with a different confirmation, leave the button disabled; eight
    // that match enable it. While a change is running it stays disabled whatever is typed.
    _update->setEnabled(!_updating && acceptable);
    _update->setText(_updating ? QStringLiteral("Updating…") : QStringLiteral("Update password"));
}

// This can be called without a click, so it takes the button's enabled state as the test; that
// state already holds the length, match and not-already-running rules set by refresh.
void AccountPage::updatePassword()
{
    if (!_update->isEnabled())
        return;
    detach(changePassword(_password->text()), QStringLiteral("Changing the password"));
}

// The password is taken by value, so the coroutine keeps the text that was submitted even if the
// field is edited during the wait.
QCoro::Task<> AccountPage::changePassword(QString password)
{
    AppState &state = _state;
    _updating = true;
    // Called before the wait so that the button is disabled and reads "Updating…" while the
    // request runs, which keeps a second one from starting.
    refresh();
    const std::optional<bool> changed
        = co_await whileAlive(this, [&state, &password] { return state.changePassword(password); });
    // Empty means the page is gone, so not even _updating may be reset.
    if (!changed)
        co_return;
    const bool done = *changed;
    _updating = false;
    // After a failure the fields keep their text, so the user can try again without retyping.
    if (done) {
        _password->clear();
        _confirmation->clear();
    }
    // Clearing the fields triggers refresh by itself, but a failure clears nothing; this call then
    // restores the button's label and state.
    refresh();
    const QString error = state.error();
    say(this, done ? kPasswordUpdated : error.isEmpty() ? kCouldNotUpdate : error);
}

void AccountPage::deleteAccount()
{
    detach(confirmAndDelete(), QStringLiteral("Deleting the account"));
}

// Two waits follow each other, the question and the deletion, and the page may go during either
// one.
QCoro::Task<> AccountPage::confirmAndDelete()
{
    AppState &state = _state;
    const std::optional<bool> yes = co_await whileAlive(this, [this] {
        return confirmDialog(
            this,
            QStringLiteral("Delete my account"),
            QStringLiteral("This permanently deletes from our servers: your profile and character, "
                           "your own pictures, every friendship and friend request, your circles, "
                           "and all chats and sparks. This cannot be undone."),
            QStringLiteral("Delete your account?"));
    });
    // A "no" and a page that has gone both end here, before anything is deleted.
    if (!yes.value_or(false))
        co_return;
    const std::optional<bool> deleted
        = co_await whileAlive(this, [&state] { return state.deleteAccount(); });
    // Here an empty result counts as true: with the page gone there is nowhere to show a message.
    // Only a definite false goes on to the error text.
    if (deleted.value_or(true))
        co_return;
    // The settings section shows no error line of the state's, so the failure is told here.
    const QString error = state.error();
    say(this, error.isEmpty() ? kCouldNotDelete : error);
}

} // namespace df

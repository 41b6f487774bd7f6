/*
 * Builds the signed-out form once, with the widgets of all its modes, and then shows or hides them
 * as the mode changes. A click or Enter goes to submit(), which checks the input here and starts
 * run(); run() hands the typed values to the central state and waits for the outcome. Errors and
 * the busy flag are not kept in the screen: they live in the state, whose changed signal calls
 * refresh() to draw everything anew. A successful sign-in may destroy the screen while run() is
 * waiting, so the code after that wait must first learn whether the screen still exists.
 */
#include "account_screen.h"

#include "state/account_operations.h"
#include "widgets/busy_button.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct AccountScreenStyle
{
    int columnWidth = 400;
    int pictureWidth = 150;
    int titlePixels = ThemeType {}.accountTitle;
    int errorPixels = ThemeType {}.error;
    int spacing = 12;
    int googleMark = 18;
};

// The numbers in these texts are repeated in the checks: the 8 in submit() and the 6 in
// looksLikeCode(). Change them together.
const QString kShortPassword = QStringLiteral("Please use a password of at least 8 characters.");
const QString kBadEmail = QStringLiteral("Please enter a valid email address.");
const QString kBadCode = QStringLiteral("Please enter the 6-digit code from your email.");

// Checked as a whole: spaces typed around the address are forgiven, but a line break or any
// other control character anywhere is not ("$" alone would match before a final newline), nor
// an invisible or direction-changing format character that makes it look like another address.
bool looksLikeEmail(const QString &text)
{
    // One dot-free piece of the domain. Leaving the dot out of the class is what rejects empty
    // pieces, as in "ann@mail..org".
    static const QString part = QStringLiteral("[^@\\s\\p{Cc}\\p{Cf}\\p{Z}.]+");
    static const QRegularExpression form(
        QStringLiteral("\\A[^@\\s\\p{Cc}\\p{Cf}\\p{Z}]+@%1(\\.%1)+\\z").arg(part));
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == u' ')
        ++from;
    while (to > from && text[to - 1] == u' ')
        --to;
    return form.match(text.mid(from, to - from)).hasMatch();
}

bool looksLikeCode(const QString &text)
{
    // The text is trimmed before matching, so a pasted code may carry spaces or a line break
    // around it. Leading zeros count because the code stays text: " 012345 " passes, "12345" and
    // "123 456" do not.
    static const QRegularExpression form(QStringLiteral("^[0-9]{6}$"));
    return form.match(text.trimmed()).hasMatch();
}

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The bold "G" mark of the Google button.
QIcon googleMark(int size, const QColor &ink)
{
    // Twice the pixels at a device pixel ratio of 2 keeps the letter sharp on dense displays. The
    // painter then works in logical units: for size 18 the pixmap is 36 by 36 pixels, yet the
    // letter is drawn in an 18 by 18 square.
    QPixmap mark(size * 2, size * 2);
    mark.setDevicePixelRatio(2);
    // A new QPixmap has undefined contents, so it must be cleared before the letter is drawn.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("G"));
    return QIcon(mark);
}

} // namespace

// Creates each widget for all modes up front. The header gives the widget pointers no initial
// value and refresh() uses them, so both the connection to changed and the first refresh() have to
// stay at the end.
AccountScreen::AccountScreen(AccountOperations &state,
                             QImage fox,
                             kit::FrameClock &frames,
                             QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    const AccountScreenStyle style;
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Made without a parent because setWidget() on the next line hands it to the scroll area,
    // which then owns it.
    auto *page = new QWidget;
    scroll->setWidget(page);
    auto *rows = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    // The equal stretches above and below centre the form vertically. On a low window they shrink
    // to nothing and the page scrolls instead.
    rows->addStretch(1);
    rows->addLayout(row);
    rows->addStretch(1);
    auto *column = new QWidget(page);
    column->setMaximumWidth(style.columnWidth);
    // The column takes the whole width up to its maximum; the margins share what is left.
    row->addStretch(1);
    row->addWidget(column, 1000);
    row->addStretch(1);
    auto *form = new QVBoxLayout(column);
    form->setSpacing(style.spacing);

    if (!fox.isNull()) {
        auto *picture = new QLabel(column);
        // The picture is scaled to device pixels and then tagged with the ratio: at a ratio of 2
        // it becomes 300 pixels wide and still takes 150 logical units in the layout.
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            fox.scaledToWidth(int(style.pictureWidth * ratio), Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        picture->setPixmap(pixmap);
        picture->setAlignment(Qt::AlignHCenter);
        form->addWidget(picture);
    }
    auto *title = centredLabel(QStringLiteral("dovel fennet"), column);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(style.titlePixels);
    title->setFont(titleFont);
    form->addWidget(title);
    _subtitle = centredLabel(QString(), column);
    _subtitle->setProperty("variant", QStringLiteral("muted"));
    form->addWidget(_subtitle);

    _email = new QLineEdit(column);
    _email->setPlaceholderText(QStringLiteral("Email"));
    // Input hints only steer on-screen keyboards and do not restrict what can be typed or pasted,
    // so submit() still has to check the text.
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _password = new QLineEdit(column);
    _password->setPlaceholderText(QStringLiteral("Password"));
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData
                                   | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _code = new QLineEdit(column);
    _code->setPlaceholderText(QStringLiteral("6-digit code"));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    // A screen reader names a field by its accessible name only; the placeholder goes once
    // something is typed.
    for (QLineEdit *field : { _email, _password, _code }) {
        field->setAccessibleName(field->placeholderText());
        form->addWidget(field);
    }
    connect(_password, &QLineEdit::returnPressed, this, &AccountScreen::submit);
    connect(_code, &QLineEdit::returnPressed, this, &AccountScreen::submit);

    _error = centredLabel(QString(), column);
    _error->setProperty("variant", QStringLiteral("error"));
    QFont errorFont = _error->font();
    errorFont.setPixelSize(style.errorPixels);
    _error->setFont(errorFont);
    form->addWidget(_error);

    _primary = new BusyButton(frames, column);
    connect(_primary, &QPushButton::clicked, this, &AccountScreen::submit);
    form->addWidget(_primary);

    _google = new QWidget(column);
    auto *google = new QVBoxLayout(_google);
    google->setContentsMargins(0, 0, 0, 0);
    auto *divider = new QHBoxLayout;
    // Two passes give line, "or", line: the label is added after the first line only, and the
    // equal stretch of the lines keeps it in the middle.
    for (int side = 0; side < 2; ++side) {
        auto *line = new QFrame(_google);
        line->setFrameShape(QFrame::HLine);
        line->setProperty("variant", QStringLiteral("divider"));
        divider->addWidget(line, 1);
        if (side == 0) {
            auto *orLabel = centredLabel(QStringLiteral("or"), _google);
            orLabel->setProperty("variant", QStringLiteral("muted"));
            divider->addWidget(orLabel);
        }
    }
    google->addLayout(divider);
    _googleButton = new QPushButton(_google);
    _googleButton->setProperty("variant", QStringLiteral("outlined"));
    _googleButton->setIcon(googleMark(style.googleMark, palette().color(QPalette::Text)));
    google->addWidget(_googleButton);
    connect(_googleButton, &QPushButton::clicked, this, [this] {
        // Not a capturing lambda: its coroutine outlives the lambda object.
        auto google
            = [](AccountOperations &state) -> QCoro::Task<> { co_await state.signInWithGoogle(); };
        // The coroutine gets the state and not the screen, so it can go on if the sign-in takes
        // the screen away. Nothing is awaited here; progress and errors come back through the
        // changed signal.
        detach(google(_state), QStringLiteral("Google sign-in"));
    });
    form->addWidget(_google);

    _forgot = linkButton(QStringLiteral("Forgot your password? Email me a code"), column);
    _createLink = linkButton(QStringLiteral("New here? Create an account"), column);
    _haveAccount = linkButton(QStringLiteral("I already have an account"), column);
    _back = linkButton(QStringLiteral("Back to sign in"), column);
    connect(_forgot, &QPushButton::clicked, this, [this] { go(Mode::codeSend); });
    connect(_createLink, &QPushButton::clicked, this, [this] { go(Mode::create); });
    connect(_haveAccount, &QPushButton::clicked, this, [this] { go(Mode::signIn); });
    connect(_back, &QPushButton::clicked, this, [this] { go(Mode::signIn); });
    for (QPushButton *link : { _forgot, _createLink, _haveAccount, _back })
        form->addWidget(link);

    // The state tells only that something changed, not what, so refresh() reads again all that it
    // shows.
    connect(&_state, &AccountOperations::changed, this, &AccountScreen::refresh);
    refresh();
}

QString AccountScreen::modeName(Mode mode)
{
    switch (mode) {
    case Mode::signIn:
        return QStringLiteral("signIn");
    case Mode::create:
        return QStringLiteral("create");
    case Mode::confirm:
        return QStringLiteral("confirm");
    case Mode::codeSend:
        return QStringLiteral("codeSend");
    case Mode::codeEnter:
        return QStringLiteral("codeEnter");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points to a
    // Mode added without a name. This return is reached only by a value outside the enum.
    return {};
}

QString AccountScreen::subtitle() const
{
    switch (_mode) {
    case Mode::signIn:
        return QStringLiteral("Welcome back");
    case Mode::create:
        return QStringLiteral("Create your account");
    case Mode::codeSend:
        return QStringLiteral("Email me a sign-in code");
    // The email field is hidden in these two modes but keeps its text, which is why the address
    // can still be read from it here and in run().
    case Mode::confirm:
    case Mode::codeEnter:
        return QStringLiteral("We sent a code to ") + _email->text().trimmed()
            + QStringLiteral(".");
    }
    return {};
}

QString AccountScreen::buttonLabel() const
{
    switch (_mode) {
    case Mode::signIn:
    case Mode::codeEnter:
        return QStringLiteral("Sign in");
    case Mode::create:
        return QStringLiteral("Create account");
    case Mode::confirm:
        return QStringLiteral("Confirm");
    case Mode::codeSend:
        return QStringLiteral("Send me a code");
    }
    return {};
}

// The error is cleared before the mode is set, so a redraw set off directly by clearError() would
// still show the old mode; the refresh() at the end shows the new one. Typed text is left alone,
// so an email entered to sign in is still there when creating an account.
void AccountScreen::go(Mode mode)
{
    _state.clearError();
    _mode = mode;
    refresh();
}

// Derives the whole look from _mode and the state, so it can be called at any time and any number
// of times. signIn and create show email and password, codeSend the email alone, confirm and
// codeEnter the code alone. A new mode has to be placed in these conditions, or it shows no input
// field.
void AccountScreen::refresh()
{
    const bool busy = _state.busy();
    const bool withPassword = _mode == Mode::signIn || _mode == Mode::create;
    const bool withCode = _mode == Mode::confirm || _mode == Mode::codeEnter;
    _subtitle->setText(subtitle());
    _email->setVisible(withPassword || _mode == Mode::codeSend);
    _password->setVisible(withPassword);
    _code->setVisible(withCode);
    const QString error = _state.error();
    _error->setText(error);
    // Hidden when empty, so the layout keeps no blank row for it.
    _error->setVisible(!error.isEmpty());
    _primary->setLabel(buttonLabel());
    _primary->setBusy(busy);
    _google->setVisible(withPassword && _state.googleAvailable());
    _googleButton->setText(_mode == Mode::signIn ? QStringLiteral("Continue with Google")
                                                 : QStringLiteral("Sign up with Google"));
    _googleButton->setEnabled(!busy);
    _forgot->setVisible(_mode == Mode::signIn);
    _createLink->setVisible(_mode == Mode::signIn);
    _haveAccount->setVisible(_mode == Mode::create);
    _back->setVisible(!withPassword);
}

void AccountScreen::submit()
{
    // One action at a time: a second Enter while the first is under way does nothing.
    if (_submitting || _state.busy())
        return;
    switch (_mode) {
    case Mode::signIn:
    case Mode::create:
    case Mode::codeSend:
        if (!looksLikeEmail(_email->text())) {
            _state.showError(kBadEmail);
            return;
        }
        // Only a new account has its password length checked here; signing in leaves the judgement
        // to the state. size() counts UTF-16 units and nothing is trimmed, so spaces count and an
        // emoji may count as two.
        if (_mode == Mode::create && _password->text().size() < 8) {
            _state.showError(kShortPassword);
            return;
        }
        break;
    case Mode::confirm:
    case Mode::codeEnter:
        if (!looksLikeCode(_code->text())) {
            _state.showError(kBadCode);
            return;
        }
        break;
    }
    // A QCoro task starts running at the call, so _submitting is already set when submit() returns
    // and a second Enter is turned away.
    detach(run(_mode), QStringLiteral("account ") + modeName(_mode));
}

namespace {

// What came of one submission. Both flags false means it did not succeed, and the form stays in
// its mode; codeSent is set only by a sign-up that must still be confirmed.
struct AccountFormSent
{
    bool done = false;
    bool codeSent = false;
};

// Sends the form of `mode`; touches nothing of the screen, which a sign-in takes away.
QCoro::Task<AccountFormSent> sendAccountForm(AccountOperations &state,
                                             AccountScreen::Mode mode,
                                             QString email,
                                             QString password,
                                             QString code)
{
    using Mode = AccountScreen::Mode;
    // The strings are parameters by value, so the coroutine holds its own copies while it waits.
    // The state is a reference and must outlive the task.
    AccountFormSent sent;
    switch (mode) {
    case Mode::signIn:
        sent.done = co_await state.signIn(email, password);
        break;
    case Mode::create: {
        const SignUpOutcome outcome = co_await state.signUp(email, password);
        // A sign-up has more than one good end: signed in at once, or a code sent. Any other
        // outcome leaves both flags false.
        sent.done = outcome == SignUpOutcome::signedIn;
        sent.codeSent = outcome == SignUpOutcome::codeSent;
        break;
    }
    case Mode::confirm:
        sent.done = co_await state.verify(email, code);
        break;
    case Mode::codeSend:
        sent.done = co_await state.sendLoginCode(email);
        break;
    case Mode::codeEnter:
        sent.done = co_await state.verifyLoginCode(email, code);
        break;
    }
    co_return sent;
}

} // namespace

// Takes the mode as a value because _mode can change during the wait: the links stay enabled while
// a request is under way.
QCoro::Task<> AccountScreen::run(Mode mode)
{
    _submitting = true;
    const std::optional<AccountFormSent> sent = co_await whileAlive(this, [this, mode] {
        return sendAccountForm(_state, mode, _email->text(), _password->text(), _code->text());
    });
    // An empty result means the screen was destroyed during the wait, so no member may be touched
    // before this check.
    if (!sent)
        co_return; // signed in: the screen is gone
    const bool done = sent->done;
    const bool codeSent = sent->codeSent;
    _submitting = false;
    // The screen moves on only if the user is still in the mode that was sent. If they press "Back
    // to sign in" while a code is being requested, mode is codeSend but _mode is signIn, and the
    // late answer does not pull them to the code field.
    if (mode == Mode::create && codeSent && _mode == Mode::create) {
        _mode = Mode::confirm;
        refresh();
    } else if (mode == Mode::codeSend && done && _mode == Mode::codeSend) {
        _mode = Mode::codeEnter;
        refresh();
    }
}

} // namespace df

/*
 * Puts the encryption engine's state and failures into words and builds the widgets that show
 * them. Small factories give labels, fields and buttons a common look, and the code box, the
 * approval dialog and the settings card are assembled from them. The card redraws itself whenever
 * the engine reports a change, and its buttons open dialogs that run on without blocking the
 * caller. The approval dialog passes the typed code to the engine and keeps the outcome in a few
 * flags. In both, refresh() derives what is visible from the current state, so a change of state
 * has to be followed by a call to it.
 */
#include "e2ee_screens.h"

#include "encryption/e2ee.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_result.h"
#include "widgets/flow_layout.h"
#include "widgets/glyphs.h"
#include "widgets/message_area.h"
#include "widgets/theme_colors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_api/df_failure.h>
#include <df_core/async.h>
#include <df_crypto/crypto_failure.h>

namespace df {

// Rethrows the failure to sort it by type. The pointer must not be null, since rethrowing a null
// one is undefined. Messages of the known types are shown as they are; other exceptions get a
// general line, so their technical text does not reach the user.
QString friendlyCryptoError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const api::DfFailure &e) {
        return e.message();
    } catch (const crypto::CryptoFailure &e) {
        // Recognised by its wording alone, so a change to that message in the crypto code must be
        // repeated here.
        if (e.message().contains(QLatin1String("does not match")))
            return QStringLiteral("That recovery key doesn’t match. Check it and try again.");
        return e.message();
    } catch (const crypto::FormatError &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("Something went wrong. Please try again.");
    }
}

// The two states that count as on share one line. Only the off state leaves the switch and goes on
// to the text with the reason.
QString encryptionStatusLine(E2eeStatus status, const std::optional<QString> &offReason)
{
    switch (status) {
    case E2eeStatus::ready:
    case E2eeStatus::showRecoveryKey:
        return QStringLiteral(
            "On. Messages and sparks with friends who have updated are end-to-end encrypted.");
    case E2eeStatus::needsLink:
        return QStringLiteral(
            "This device is not linked yet, so encrypted messages are locked here.");
    case E2eeStatus::starting:
        return QStringLiteral("Setting up…");
    case E2eeStatus::off:
        // There is no default case, so a compiler that checks enum switches can point out a newly
        // added status.
        break;
    }
    QString line = QStringLiteral("Not available right now, so sending waits until encryption "
                                  "works again.");
    // An empty reason is treated like a missing one, so the line never ends in a bare "Reason: ".
    if (offReason && !offReason->isEmpty())
        line += QStringLiteral(" Reason: ") + *offReason;
    return line;
}

// The families are tried in order, and the style hint steers the fallback when none of them is
// installed.
QFont codeFont(int pixels)
{
    QFont font;
    font.setFamilies(
        { QStringLiteral("Menlo"), QStringLiteral("Consolas"), QStringLiteral("monospace") });
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixels);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, EncryptionStyle {}.codeLetterSpacing);
    return font;
}

// Starts empty and hidden, so it takes no room in a layout until its owner sets a text and shows
// it.
QLabel *errorText(QWidget *parent)
{
    QLabel *label = plainText(QString(), EncryptionStyle {}.bodyPixels, parent);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ThemeColors {}.rose);
    label->setPalette(colours);
    label->setProperty("variant", QStringLiteral("errorLine"));
    label->hide();
    return label;
}

QLabel *titleText(const QString &text, QWidget *parent)
{
    QLabel *label = plainText(text, EncryptionStyle {}.titlePixels, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A field that turns typed letters into capitals. The input hints only advise on-screen keyboards,
// so the handler below does the actual conversion.
QLineEdit *capitalsField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    // textEdited fires for the user's edits but not for setText, so the correction below does not
    // call this handler again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &typed) {
        const QString upper = typed.toUpper();
        if (upper == typed)
            return;
        // setText moves the cursor to the end, which would disturb typing in the middle. Typing
        // "b" after the A of "AC" gives "AbC" with the cursor at 2; the text becomes "ABC" and the
        // cursor returns to 2.
        const int cursor = field->cursorPosition();
        field->setText(upper);
        field->setCursorPosition(cursor);
    });
    return field;
}

QPushButton *textButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog, push buttons are auto-default, and Return could then click one of them
    // while the user is typing in a field.
    button->setAutoDefault(false);
    return button;
}

// Takes over everything textButton sets except the look: assigning an invalid QVariant removes the
// "variant" property again.
QPushButton *filledButton(const QString &label, QWidget *parent)
{
    QPushButton *button = textButton(label, parent);
    button->setProperty("variant", QVariant());
    return button;
}

// Returned before it is opened, so the caller can still add its own content below the gap and then
// pass it to openDialog.
AlertDialog *codeDialog(const QString &title, const QString &text, int gap, QWidget *parent)
{
    auto *dialog = new AlertDialog(title, parent);
    dialog->content()->addWidget(plainText(text, EncryptionStyle {}.bodyPixels, dialog));
    dialog->content()->addSpacing(gap);
    QObject::connect(dialog->addAction(QStringLiteral("Close")),
                     &QPushButton::clicked,
                     dialog,
                     &QDialog::accept);
    return dialog;
}

// Returns at once; the wait for the dialog's result goes on in a detached task.
void openDialog(QDialog *dialog)
{
    // The dialog is a parameter and not a capture because the coroutine outlives this lambda
    // object: parameters are kept in the coroutine's frame, captures are not.
    auto wait = [](QDialog *open) -> QCoro::Task<> { co_await dialogResult(open); };
    detach(wait(dialog), QStringLiteral("a dialog"));
}

// CodeBox

CodeBox::CodeBox(const QString &text, bool copyButton, QWidget *parent)
    : QFrame(parent)
{
    const EncryptionStyle style;
    const ThemeColors colors;
    setObjectName(QStringLiteral("codeBox"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(
        style.codePadding, style.codePadding, style.codePadding, style.codePadding);
    _text = new QLabel(text, this);
    // Keeps the label from guessing the format and reading a text with markup in it as rich text.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    // The text can be selected with mouse or keyboard, so it can be copied even when the box has
    // no button.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setFont(codeFont(style.codePixels));
    row->addWidget(_text, 1);
    if (copyButton) {
        auto *copy = new QToolButton(this);
        copy->setIcon(glyphIcon(Glyph::copy, colors.plum, style.icon));
        copy->setIconSize(QSize(style.icon, style.icon));
        copy->setToolTip(QStringLiteral("Copy"));
        copy->setAccessibleName(QStringLiteral("Copy"));
        copy->setAutoRaise(true);
        copy->setCursor(Qt::PointingHandCursor);
        connect(copy, &QToolButton::clicked, this, &CodeBox::copy);
        row->addWidget(copy, 0, Qt::AlignVCenter);
    }
}

void CodeBox::setText(const QString &text)
{
    if (_text->text() != text)
        _text->setText(text);
}

QString CodeBox::text() const
{
    return _text->text();
}

// Copies what the label holds at this moment, so a later setText is taken into account.
void CodeBox::copy()
{
    QGuiApplication::clipboard()->setText(_text->text());
    say(this, kCopied);
}

// ApproveLinkDialog

ApproveLinkDialog::ApproveLinkDialog(E2ee &engine, QWidget *parent)
    : AlertDialog(QStringLiteral("Link a new device"), parent)
    , _engine(engine)
{
    const EncryptionStyle style;
    _text = plainText(QString(), style.bodyPixels, this);
    content()->addWidget(_text);
    content()->addSpacing(style.fieldSpacing);
    _code = capitalsField(QStringLiteral("XXXX-XXXX-XX"), this);
    content()->addWidget(_code);
    content()->addSpacing(style.fieldSpacing);
    _errorLine = errorText(this);
    content()->addWidget(_errorLine);
    // Return in the field and the Link button lead to the same slot, and approve() sorts out
    // repeated calls.
    connect(_code, &QLineEdit::returnPressed, this, &ApproveLinkDialog::approve);

    _close = addAction(QStringLiteral("Cancel"));
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    _link = addAction(QStringLiteral("Link"), Look::primary);
    connect(_link, &QPushButton::clicked, this, &ApproveLinkDialog::approve);
    _code->setFocus();
    // The text label was created empty; this first call fills it and sets the buttons.
    refresh();
}

// Refuses while a request runs and after one has succeeded. The guard is needed besides the
// disabled button, because Return in the field still arrives here.
void ApproveLinkDialog::approve()
{
    if (_busy || _done)
        return;
    detach(run(_code->text()), QStringLiteral("Linking a new device"));
}

// Sends one approval and ends in one of two states: an error, after which the user may try again,
// or done, which is final because approve() then refuses.
QCoro::Task<> ApproveLinkDialog::run(QString typed)
{
    _busy = true;
    // Clears the previous attempt's error, so it does not stand beside the "Linking…" label.
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        // The inner lambda may hold `typed` by reference because it lives in this coroutine's
        // frame, which lasts across the await.
        const bool stayed
            = co_await whileAlive(this, [this, &typed] { return _engine.approveLink(typed); });
        // The dialog has gone, so the function leaves before it touches a member.
        if (!stayed)
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _error = friendlyCryptoError(failure);
    else
        _done = true;
    // Must precede refresh(), which reads the flag to enable the button and restore its label.
    _busy = false;
    refresh();
}

// Works from _busy, _done and _error alone, so it can be called at any time and as often as
// needed. Once done, the field and the Link button disappear and Cancel turns into Close.
void ApproveLinkDialog::refresh()
{
    _text->setText(_done ? QStringLiteral("Done. Your new device can read your chats now.")
                         : QStringLiteral("Sign in on the new computer or iPad. It shows a code: "
                                          "type it here. Only link devices you own."));
    _code->setVisible(!_done);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    const QString closeLabel = _done ? QStringLiteral("Close") : QStringLiteral("Cancel");
    _close->setText(closeLabel);
    _close->setAccessibleName(closeLabel);
    _link->setVisible(!_done);
    const QString linkLabel = _busy ? QStringLiteral("Linking…") : QStringLiteral("Link");
    _link->setText(linkLabel);
    // The accessible name stays the same while the visible label changes during a request.
    _link->setAccessibleName(QStringLiteral("Link"));
    _link->setEnabled(!_busy);
}

// EncryptionSettingsCard

EncryptionSettingsCard::EncryptionSettingsCard(E2ee &engine, QWidget *parent)
    : QWidget(parent)
    , _engine(engine)
{
    const EncryptionStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.spacing);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _icon = new QLabel(this);
    _icon->setFixedSize(style.icon, style.icon);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _line = plainText(QString(), style.bodyPixels, this);
    row->addWidget(_line, 1);
    column->addLayout(row);

    // Both buttons sit in a widget of their own, so refresh() can hide them together.
    _buttons = new QWidget(this);
    auto *wrap = new FlowLayout(_buttons, 8);
    const ThemeColors colors;
    _link = new QPushButton(QStringLiteral("Link a new device"), _buttons);
    _link->setIcon(glyphIcon(Glyph::devices, colors.ink, style.icon));
    _recovery = new QPushButton(QStringLiteral("Show recovery key"), _buttons);
    _recovery->setIcon(glyphIcon(Glyph::key, colors.ink, style.icon));
    for (QPushButton *button : { _link, _recovery }) {
        button->setProperty("variant", QStringLiteral("outlined"));
        button->setAccessibleName(button->text());
        button->setIconSize(QSize(style.icon, style.icon));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        wrap->addWidget(button);
    }
    column->addWidget(_buttons);
    connect(_link, &QPushButton::clicked, this, [this] { linkNewDevice(); });
    connect(_recovery, &QPushButton::clicked, this, [this] { showRecoveryKey(); });

    // With the card as receiver, Qt drops the connection when the card is destroyed, so a
    // longer-lived engine does not call into it.
    connect(&_engine, &E2ee::changed, this, &EncryptionSettingsCard::refresh);
    refresh();
}

QString EncryptionSettingsCard::line() const
{
    return _line->text();
}

// Returns while the dialog is still open, so the pointer says nothing about whether linking
// succeeded.
ApproveLinkDialog *EncryptionSettingsCard::linkNewDevice()
{
    auto *dialog = new ApproveLinkDialog(_engine, this);
    openDialog(dialog);
    return dialog;
}

// The key is read once, when the dialog is built; a later change in the engine does not reach an
// open dialog. Without a key the box would be empty, which is why refresh() hides the button in
// that case.
QDialog *EncryptionSettingsCard::showRecoveryKey()
{
    AlertDialog *dialog = codeDialog(
        QStringLiteral("Your recovery key"),
        QStringLiteral(
            "Anyone with this key and your password can read your chats. Keep it private."),
        EncryptionStyle {}.fieldSpacing,
        this);
    dialog->content()->addWidget(
        new CodeBox(_engine.recoveryKey().value_or(QString()), true, dialog));
    openDialog(dialog);
    return dialog;
}

// Readiness decides on the icon and the buttons, while the status picks the sentence.
void EncryptionSettingsCard::refresh()
{
    const EncryptionStyle style;
    const ThemeColors colors;
    const E2eeStatus status = _engine.status();
    const bool on = _engine.ready();
    _line->setText(encryptionStatusLine(status, _engine.offReason()));
    _icon->setPixmap(
        glyphIcon(on ? Glyph::lock : Glyph::openLock, on ? colors.plum : colors.muted, style.icon)
            .pixmap(style.icon, style.icon));
    _buttons->setVisible(on);
    // This hides one button within the group: an engine that is ready but holds no recovery key
    // still offers linking.
    _recovery->setVisible(_engine.recoveryKey().has_value());
}

} // namespace df

#pragma once
// The pieces the encryption screens share (the box that shows a code or key, the sentence for a
// failure) and the two views of the account page's encryption card: the card's body and the
// dialog that links a new device.

#include "widgets/confirm_dialog.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace df {

class E2ee;
class FlowLayout;
enum class E2eeStatus;

struct EncryptionStyle
{
    int titleIcon = 22;
    int titlePixels = ThemeType {}.encryptionTitle;
    int bodyPixels = ThemeType {}.encryptionBody;
    int codePixels = ThemeType {}.encryptionCode;
    int safetyCodePixels = ThemeType {}.encryptionSafetyCode;
    int icon = 18;
    int codePadding = 12;
    qreal codeLetterSpacing = 1.2;
    int spacing = 10;
    int errorSpacing = 6;
    int fieldSpacing = 12;
    int safetyCodeGap = 14;
};

// The sentence the user sees for a failed encryption step.
QString friendlyCryptoError(std::exception_ptr failure);

// The one line the account page's encryption card shows for the engine's state. While off,
// sending waits for encryption (the relay client refuses to send in the clear once it was
// expected), so the line says so, with the reason the engine kept when it has one.
QString encryptionStatusLine(E2eeStatus status, const std::optional<QString> &offReason);

// The face codes and keys are shown in: monospace, bold, spaced out.
QFont codeFont(int pixels);

// A full-width box that shows a code or key as selectable text, with a copy button when asked.
class CodeBox : public QFrame
{
    Q_OBJECT
public:
    static inline const QString kCopied = QStringLiteral("Copied. Paste it somewhere safe.");

    CodeBox(const QString &text, bool copyButton, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    // Puts the whole text on the clipboard and tells the user.
    void copy();

private:
    QLabel *_text;
};

// On a device that has the keys: the user types the code a new device shows.
class ApproveLinkDialog : public AlertDialog
{
    Q_OBJECT
public:
    explicit ApproveLinkDialog(E2ee &engine, QWidget *parent = nullptr);

    bool isDone() const { return _done; }
    bool isBusy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // The "Link" button and Enter in the field.
    void approve();

private:
    QCoro::Task<> run(QString typed);
    void refresh();

    E2ee &_engine;
    bool _busy = false;
    bool _done = false;
    std::optional<QString> _error;
    QLabel *_text;
    QLineEdit *_code;
    QLabel *_errorLine;
    QPushButton *_close;
    QPushButton *_link;
};

// The body of the account page's "End-to-end encryption" card.
class EncryptionSettingsCard : public QWidget
{
    Q_OBJECT
public:
    explicit EncryptionSettingsCard(E2ee &engine, QWidget *parent = nullptr);

    QString line() const;
    // Open their dialogs; they need an engine with keys.
    ApproveLinkDialog *linkNewDevice();
    QDialog *showRecoveryKey();

private:
    void refresh();

    E2ee &_engine;
    QLabel *_icon;
    QLabel *_line;
    QWidget *_buttons;
    QPushButton *_link;
    QPushButton *_recovery;
};

// Helpers the encryption views build their texts and fields with.
QLabel *errorText(QWidget *parent);
QLabel *titleText(const QString &text, QWidget *parent);
// A field that turns whatever is typed into capitals, without suggestions or corrections.
QLineEdit *capitalsField(const QString &hint, QWidget *parent);
QPushButton *textButton(const QString &label, QWidget *parent);
QPushButton *filledButton(const QString &label, QWidget *parent);
// An alert with `text`, `gap` above a code, and the action "Close"; the caller adds the code below
// the text and opens it.
AlertDialog *codeDialog(const QString &title, const QString &text, int gap, QWidget *parent);
// Shows `dialog` window-modally and deletes it once it closes, without waiting for it.
void openDialog(QDialog *dialog);

} // namespace df

#pragma once
// The whole signed-out phase: one small form to sign in, create an account, confirm it with the
// e-mailed code, get a sign-in code instead of a password, or continue with Google. It holds no
// account logic: every action is an operation of the central state.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AccountOperations;
class BusyButton;

class AccountScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { signIn, create, confirm, codeSend, codeEnter };

    // `fox` is the character picture shown at the top (may be null); the busy button's ring turns
    // on `frames`.
    AccountScreen(AccountOperations &state,
                  QImage fox,
                  kit::FrameClock &frames,
                  QWidget *parent = nullptr);

    Mode mode() const { return _mode; }
    // Clears the error, then shows `mode`.
    void go(Mode mode);
    // The primary action of the mode, as the button or Enter in the password or code field.
    void submit();

    static QString modeName(Mode mode); // the value's name, for the log

private:
    QString subtitle() const;
    QString buttonLabel() const;
    void refresh();
    QCoro::Task<> run(Mode mode);

    AccountOperations &_state;
    Mode _mode = Mode::signIn;
    bool _submitting = false;

    QLabel *_subtitle;
    QLineEdit *_email;
    QLineEdit *_password;
    QLineEdit *_code;
    QLabel *_error;
    BusyButton *_primary;
    QWidget *_google;
    QPushButton *_googleButton;
    QPushButton *_forgot;
    QPushButton *_createLink;
    QPushButton *_haveAccount;
    QPushButton *_back;
};

} // namespace df

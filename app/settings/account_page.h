#pragma once
// The account page of the settings: encryption, who is signed in, the devices, a new password,
// and the ways to leave (sign out here, delete the account).

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace df {

class AppState;
class Clock;
class DevicesCard;
class E2ee;

class AccountPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kPasswordUpdated = QStringLiteral("Your password was updated.");
    static inline const QString kCouldNotUpdate = QStringLiteral("Could not update your password.");
    static inline const QString kCouldNotDelete = QStringLiteral("Could not delete your account.");

    // Without an engine the page has no encryption card. The device list tells times by `clock`.
    AccountPage(AppState &state, E2ee *engine, Clock &clock, QWidget *parent = nullptr);

    // The password change of the form's fields.
    void updatePassword();
    // Asks first, then deletes the account (which signs out).
    void deleteAccount();
    DevicesCard *devices() const { return _devices; }

private:
    QCoro::Task<> changePassword(QString password);
    QCoro::Task<> confirmAndDelete();
    void refresh();

    AppState &_state;
    bool _updating = false;
    QLabel *_email;
    DevicesCard *_devices;
    QLineEdit *_password;
    QLineEdit *_confirmation;
    QPushButton *_update;
};

} // namespace df

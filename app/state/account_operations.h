#pragma once
// What the account screen asks of the central state: the account operations, the error line and
// the busy flag, plus a change signal. The central state implements it; tests use a fake.

#include "state/operation_outcome.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace df {

class AccountOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString error() const = 0; // empty when there is none
    virtual bool busy() const = 0;
    // Whether a Google sign-in can be offered (the hook is set and this is no tablet).
    virtual bool googleAvailable() const = 0;

    virtual void clearError() = 0;
    // The screen's own refusals (a short password, a malformed address or code).
    virtual void showError(const QString &message) = 0;

    virtual QCoro::Task<bool> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<SignUpOutcome> signUp(QString email, QString password) = 0;
    virtual QCoro::Task<bool> verify(QString email, QString code) = 0;
    virtual QCoro::Task<bool> sendLoginCode(QString email) = 0;
    virtual QCoro::Task<bool> verifyLoginCode(QString email, QString code) = 0;
    virtual QCoro::Task<bool> signInWithGoogle() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace df

// The account operations of the central state: the sign-ins, account creation, the password, the
// account's deletion and the small flags of the account screen and the name prompt.

#include "app_state.h"

#include <df_api/df_failure.h>

namespace df {
namespace {

const QString kShortPassword = QStringLiteral("Please use a password of at least 8 characters.");
constexpr qsizetype kShortestPassword = 8;

using GoogleHook = std::function<QCoro::Task<std::optional<api::AccountSession>>()>;

QCoro::Task<api::AccountSession> googleSession(GoogleHook hook)
{
    std::optional<api::AccountSession> session = co_await hook();
    // Not finished in the browser: a failure without words, so no error shows.
    if (!session)
        throw api::DfFailure(QString());
    co_return std::move(*session);
}

} // namespace

bool AppState::googleAvailable() const
{
    return googleSignIn && !isTablet;
}

void AppState::clearError()
{
    if (_error.isEmpty())
        return;
    _error.clear();
    notify();
}

void AppState::showError(const QString &message)
{
    if (_error == message)
        return;
    _error = message;
    notify();
}

void AppState::skipNamePrompt()
{
    if (_nameSkipped)
        return;
    _nameSkipped = true;
    notify();
}

bool AppState::needsName() const
{
    if (!_snapshot)
        return false;
    return !_snapshot->profile.nameChosen() && !_nameSkipped;
}

QCoro::Task<bool> AppState::_account(SignInStep step)
{
    // A second submission while one runs would race it to the session.
    if (_busy)
        co_return false;
    QPointer<AppState> self(this);
    _busy = true;
    _error.clear();
    notify();
    std::optional<QString> failure;
    try {
        co_await step();
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    } catch (...) {
        if (self) {
            _busy = false;
            notify();
        }
        throw;
    }
    if (!self)
        co_return false;
    if (failure) {
        _busy = false;
        _error = *failure;
        notify();
        co_return false;
    }
    // Entering handles its own failures: phase back to signed out with the message shown.
    co_await _enter();
    co_return true;
}

// The steps are named before they are awaited: g++ 12 destroys a temporary made inside an
// awaited call's arguments twice.

QCoro::Task<bool> AppState::signIn(QString email, QString password)
{
    SignInStep step
        = [this, email = email.trimmed(), password] { return _auth.signIn(email, password); };
    const bool signedIn = co_await _account(std::move(step));
    co_return signedIn;
}

QCoro::Task<bool> AppState::verify(QString email, QString code)
{
    SignInStep step = [this, email = email.trimmed(), code = code.trimmed()] {
        return _auth.verify(email, code, true);
    };
    const bool signedIn = co_await _account(std::move(step));
    co_return signedIn;
}

QCoro::Task<bool> AppState::verifyLoginCode(QString email, QString code)
{
    QPointer<AppState> self(this);
    SignInStep step = [this, email = email.trimmed(), code = code.trimmed()] {
        return _auth.verify(email, code, false);
    };
    const bool signedIn = co_await _account(std::move(step));
    // The code may be right while entering fails; the notice is for a user who is in.
    if (signedIn && self && _phase == Phase::ready) {
        _notice = QStringLiteral("You are signed in. Choose a new password in Settings → Account.");
        notify();
    }
    co_return signedIn;
}

QCoro::Task<bool> AppState::signInWithGoogle()
{
    if (!googleSignIn || _busy)
        co_return false;
    SignInStep step = [hook = googleSignIn] { return googleSession(hook); };
    const bool signedIn = co_await _account(std::move(step));
    co_return signedIn;
}

QCoro::Task<SignUpOutcome> AppState::signUp(QString email, QString password)
{
    if (_busy)
        co_return SignUpOutcome::busy;
    QPointer<AppState> self(this);
    _busy = true;
    _error.clear();
    notify();
    std::optional<api::AccountSession> session;
    std::optional<QString> failure;
    try {
        session = co_await _auth.signUp(email.trimmed(), password);
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    } catch (...) {
        if (self) {
            _busy = false;
            notify();
        }
        throw;
    }
    if (!self)
        co_return SignUpOutcome::failed;
    if (failure || !session) {
        // No session and no failure: the account waits for its e-mailed code.
        _busy = false;
        if (failure)
            _error = *failure;
        notify();
        co_return failure ? SignUpOutcome::failed : SignUpOutcome::codeSent;
    }
    co_await _enter();
    co_return SignUpOutcome::signedIn;
}

QCoro::Task<bool> AppState::sendLoginCode(QString email)
{
    if (_busy)
        co_return false;
    QPointer<AppState> self(this);
    _busy = true;
    _error.clear();
    notify();
    std::optional<QString> failure;
    try {
        co_await _auth.sendCode(email.trimmed());
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    } catch (...) {
        if (self) {
            _busy = false;
            notify();
        }
        throw;
    }
    if (!self)
        co_return false;
    _busy = false;
    if (failure)
        _error = *failure;
    notify();
    co_return !failure;
}

QCoro::Task<bool> AppState::changePassword(QString password)
{
    if (password.size() < kShortestPassword) {
        _error = kShortPassword;
        notify();
        co_return false;
    }
    QPointer<AppState> self(this);
    std::optional<QString> failure;
    try {
        co_await _auth.changePassword(password);
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    }
    if (!self)
        co_return false;
    if (failure) {
        _error = *failure;
    } else {
        _notice = QStringLiteral("Your password was updated.");
        _error.clear();
    }
    notify();
    co_return !failure;
}

QCoro::Task<bool> AppState::deleteAccount()
{
    if (!_relay)
        co_return false;
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    std::optional<QString> failure;
    try {
        co_await relay->deleteAccount();
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    }
    if (!here.current())
        co_return false;
    if (failure) {
        _error = *failure;
        notify();
        co_return false;
    }
    co_await signOut();
    co_return true;
}

} // namespace df

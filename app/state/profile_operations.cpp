// The profile and account operations of the central state: the sign-ins, account creation, the
// password, the profile, the handle, the devices, the account's deletion, and the small flags of
// the account screen and the name prompt.

#include "relay_call.h"
#include "social_text.h"

#include <df_api/df_failure.h>
#include <df_core/text.h>

namespace df {
namespace {

using Relay = std::shared_ptr<api::RelayClient>;

// The number in this sentence repeats `kShortestPassword`; change the two together.
const QString kShortPassword = QStringLiteral("Please use a password of at least 8 characters.");
// Compared with `QString::size()`, which counts UTF-16 units, so an emoji outside the basic plane
// counts as two.
constexpr qsizetype kShortestPassword = 8;

using GoogleHook = std::function<QCoro::Task<std::optional<api::AccountSession>>()>;

// The hook is taken by value so that the coroutine keeps its own copy while the browser step is
// awaited. An empty hook must not get here; `signInWithGoogle` checks for that first.
QCoro::Task<api::AccountSession> googleSession(GoogleHook hook)
{
    std::optional<api::AccountSession> session = co_await hook();
    // Not finished in the browser: a failure without words, so no error shows.
    if (!session)
        throw api::DfFailure(QString());
    co_return std::move(*session);
}

// A sign-in: busy until the ready phase is entered (or entering fails), a second submission
// meanwhile would race it to the session.
CallRules signInRules()
{
    // There is no relay before a sign-in, so these calls must not require one. Failures still
    // reach the error line, since `showsError` keeps its default.
    return { .takesBusy = true, .clears = Clear::error, .needsRelay = false };
}

} // namespace

// The error line and the account screen's flags

bool AppState::googleAvailable() const
{
    // The tablet check decides only whether the sign-in is offered; `signInWithGoogle` itself
    // tests just the hook.
    return googleSignIn && !_tablet;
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
    // Repeating the message already shown announces nothing.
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
    // False until a snapshot is there, so the prompt does not appear before the profile is known.
    return !_snapshot->profile.nameChosen() && !_nameSkipped;
}

// Signing in and creating an account

QCoro::Task<bool> AppState::signIn(QString email, QString password)
{
    // The e-mail address is trimmed but the password goes as typed, since spaces can be part of
    // it. The relay argument is unused: the auth service does the work.
    Work<api::AccountSession> work = [this, email = email.trimmed(), password](Relay) {
        return _auth.signIn(email, password);
    };
    CallRules rules = signInRules();
    const Called<api::AccountSession> signedIn = co_await call(std::move(rules), std::move(work));
    // True means that a session was obtained. `call` then enters the ready phase, and a failure
    // there is shown by that step without changing this result.
    co_return signedIn.done();
}

QCoro::Task<bool> AppState::verify(QString email, QString code)
{
    Work<api::AccountSession> work = [this, email = email.trimmed(), code = code.trimmed()](Relay) {
        // The last argument is the difference between this request and the one in
        // `verifyLoginCode`, which passes false.
        return _auth.verify(email, code, true);
    };
    CallRules rules = signInRules();
    const Called<api::AccountSession> signedIn = co_await call(std::move(rules), std::move(work));
    co_return signedIn.done();
}

QCoro::Task<bool> AppState::verifyLoginCode(QString email, QString code)
{
    Work<api::AccountSession> work = [this, email = email.trimmed(), code = code.trimmed()](Relay) {
        return _auth.verify(email, code, false);
    };
    CallRules rules = signInRules();
    // `call` shows this only after entering has succeeded, so a user who did not get in is not
    // told that they are signed in.
    rules.notice = [] {
        return QStringLiteral("You are signed in. Choose a new password in Settings → Account.");
    };
    const Called<api::AccountSession> signedIn = co_await call(std::move(rules), std::move(work));
    co_return signedIn.done();
}

QCoro::Task<bool> AppState::signInWithGoogle()
{
    // Without a hook the method returns quietly, with no error line and without taking busy.
    if (!googleSignIn)
        co_return false;
    Work<api::AccountSession> work = [hook = googleSignIn](Relay) { return googleSession(hook); };
    CallRules rules = signInRules();
    const Called<api::AccountSession> signedIn = co_await call(std::move(rules), std::move(work));
    co_return signedIn.done();
}

QCoro::Task<SignUpOutcome> AppState::signUp(QString email, QString password)
{
    // The answer is itself optional: with a session `call` signs in, and without one the call
    // still counts as done but nobody is signed in.
    Work<std::optional<api::AccountSession>> work =
        [this, email = email.trimmed(), password](Relay) { return _auth.signUp(email, password); };
    CallRules rules = signInRules();
    const Called<std::optional<api::AccountSession>> created
        = co_await call(std::move(rules), std::move(work));
    switch (created.outcome) {
    case OperationOutcome::busy:
        co_return SignUpOutcome::busy;
    // A done call holds a value here, so the dereference reaches the inner optional, and that one
    // decides between the two outcomes.
    case OperationOutcome::done:
        // No session: the account waits for its e-mailed code.
        co_return *created.value ? SignUpOutcome::signedIn : SignUpOutcome::codeSent;
    // These share one result, and the error line carries the message of a real failure. A missing
    // sign-in cannot occur, as the rules need no relay.
    case OperationOutcome::notSignedIn:
    case OperationOutcome::failed:
    case OperationOutcome::overtaken:
        break;
    }
    co_return SignUpOutcome::failed;
}

QCoro::Task<bool> AppState::sendLoginCode(QString email)
{
    // The work has no session to return, so `call` finishes without entering; the code is handed
    // in later through `verifyLoginCode`.
    Work<void> work = [this, email = email.trimmed()](Relay) { return _auth.sendCode(email); };
    CallRules rules = signInRules();
    const Called<void> sent = co_await call(std::move(rules), std::move(work));
    co_return sent.done();
}

// The account

QCoro::Task<bool> AppState::changePassword(QString password)
{
    // Seven characters are refused and eight pass. The check runs before the call, so a short
    // password is never sent.
    if (password.size() < kShortestPassword) {
        showError(kShortPassword);
        co_return false;
    }
    Work<void> work = [this, password](Relay) { return _auth.changePassword(password); };
    CallRules rules { .clears = Clear::error, .needsRelay = false };
    rules.notice = [] { return QStringLiteral("Your password was updated."); };
    const Called<void> changed = co_await call(std::move(rules), std::move(work));
    co_return changed.done();
}

QCoro::Task<bool> AppState::deleteAccount()
{
    // Read before the request, because the snapshot may be replaced or gone once the await
    // returns. It stays empty when there is no snapshot, and then no signal is emitted.
    const QString userId = _snapshot ? _snapshot->profile.id() : QString();
    Work<void> work = [](Relay relay) { return relay->deleteAccount(); };
    CallRules rules;
    const Called<void> deleted = co_await call(std::move(rules), std::move(work));
    if (!deleted.done())
        co_return false;
    // What this device keeps for the account goes with it.
    if (!userId.isEmpty())
        Q_EMIT onAccountDeleted(userId);
    // Reached only after a successful deletion; a failed one leaves the user signed in with the
    // message on the error line.
    co_await signOut();
    co_return true;
}

// The profile

QCoro::Task<bool> AppState::saveProfile(Json changes)
{
    if (!_relay || !_snapshot)
        co_return false;
    // The name is checked only when the changes contain one as a string; other changes go on
    // without this check.
    if (const auto name = changes.find("name"); name != changes.end() && name->is_string()) {
        const QString typed = QString::fromStdString(name->get<std::string>());
        if (const std::optional<QString> problem = nameProblem(typed)) {
            showError(*problem);
            co_return false;
        }
    }
    // The profile is copied as it is now and sent with the changes, which is why a snapshot is
    // required above.
    Work<api::Snapshot> work = [profile = _snapshot->profile, changes = std::move(changes)](
                                   Relay relay) { return relay->saveProfile(profile, changes); };
    CallRules rules { .clears = Clear::error };
    const Called<api::Snapshot> saved = co_await call(std::move(rules), std::move(work));
    co_return saved.done();
}

// The handle

QCoro::Task<std::optional<QString>> AppState::setHandle(QString handle)
{
    Work<QString> work
        = [handle = handle.trimmed()](Relay relay) { return relay->setHandle(handle); };
    // The handle's field shows the problem itself.
    CallRules rules { .showsError = false };
    Called<QString> stored = co_await call(std::move(rules), std::move(work));
    switch (stored.outcome) {
    case OperationOutcome::notSignedIn:
        co_return kNotSignedIn;
    case OperationOutcome::failed:
        co_return stored.problem;
    case OperationOutcome::done:
        // The handle kept is the one the relay answered with, not the one typed.
        _handle = std::move(*stored.value);
        // Needed here: with no busy flag, notice or snapshot involved, `call` has nothing of its
        // own to announce.
        notify();
        break;
    case OperationOutcome::busy:
    case OperationOutcome::overtaken:
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<> AppState::loadHandle()
{
    // Signed out, the stored handle is dropped, so the previous account's handle does not stay on
    // screen.
    if (!_relay) {
        _handle.reset();
        notify();
        co_return;
    }
    Work<std::optional<QString>> work = [](Relay relay) { return relay->myHandle(); };
    CallRules rules { .showsError = false };
    Called<std::optional<QString>> loaded = co_await call(std::move(rules), std::move(work));
    // A failed read keeps the handle already known. Only a successful answer replaces it, and an
    // empty answer clears it.
    if (!loaded.done())
        co_return;
    _handle = std::move(*loaded.value);
    notify();
}

// Devices

QCoro::Task<std::optional<api::DeviceList>> AppState::devices()
{
    Work<api::DeviceList> work = [](Relay relay) { return relay->devices(); };
    CallRules rules { .showsError = false };
    Called<api::DeviceList> listed = co_await call(std::move(rules), std::move(work));
    // Empty when the list could not be read for whatever reason; the error line stays as it was.
    co_return std::move(listed.value);
}

QCoro::Task<OperationOutcome> AppState::removeDevice(QString deviceId)
{
    Work<void> work = [deviceId](Relay relay) { return relay->removeDevice(deviceId); };
    CallRules rules;
    const Called<void> removed = co_await call(std::move(rules), std::move(work));
    // The whole outcome is returned, so the caller can tell a missing sign-in or an overtaken call
    // from a failure, which the error line already shows.
    co_return removed.outcome;
}

} // namespace df

#pragma once
// The one step every operation of the central state goes through, for the operation files only.
// It refuses without a sign-in (when the call needs the relay) or while another operation is busy
// (when it takes busy); it holds busy from the start to the end however the call ends; it drops
// the answer of a call overtaken by a sign-out or a new sign-in; it puts a failure's message on
// the error line and the notice of a success in its place; and it announces all of it once.

#include "state/app_state.h"

#include <df_api/df_failure.h>
#include <df_core/operation_step.h>
#include <type_traits>
#include <variant>

namespace df {

// What an operation clears when it starts.
enum class Clear { none, error, errorAndNotice };

struct CallRules
{
    // Refused while another operation is busy, and busy itself until it ends.
    bool takesBusy = false;
    Clear clears = Clear::none;
    // Refused while signed out. Account calls that reach the auth service go without.
    bool needsRelay = true;
    // Whether a failure's message becomes the error line (reads that fail leave it alone).
    bool showsError = true;
    // On success: the notice to show.
    std::function<QString()> notice;
    // On success, before the change is announced: what else the success changes.
    std::function<void()> onDone;
};

// How one call ended, with its answer when it was done. An answer that is a snapshot replaces the
// state's and is not kept here; an answer with a session signs in.
template<typename T> struct Called
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    OperationOutcome outcome = OperationOutcome::failed;
    std::optional<Value> value;
    // The failure's message, when it failed.
    QString problem;

    bool done() const { return outcome == OperationOutcome::done; }
};

namespace relay_call {

// Whether an answer is a session to sign in with.
inline bool signsIn(const api::AccountSession &)
{
    return true;
}
inline bool signsIn(const std::optional<api::AccountSession> &session)
{
    return session.has_value();
}
template<typename T> bool signsIn(const T &)
{
    return false;
}

} // namespace relay_call

template<typename T> QCoro::Task<Called<T>> AppState::call(CallRules rules, Work<T> work)
{
    Called<T> result;
    if (rules.needsRelay && !_relay) {
        result.outcome = OperationOutcome::notSignedIn;
        co_return result;
    }
    if (rules.takesBusy && _busy) {
        result.outcome = OperationOutcome::busy;
        co_return result;
    }
    const QString errorBefore = _error;
    const QString noticeBefore = _notice;
    if (rules.clears != Clear::none)
        _error.clear();
    if (rules.clears == Clear::errorAndNotice)
        _notice.clear();
    // A sign-out meanwhile clears busy itself, and a new sign-in may own it then.
    const Turns::Turn here = _turns.now();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    BusyHold hold { .busy = rules.takesBusy ? &_busy : nullptr,
                    .announce = [this] { notify(); },
                    .current = [here] { return here.current(); } };
    QCoro::Task<std::optional<Tried<T>>> holding = holdingBusy<api::DfFailure, T>(
        std::move(hold),
        [&work, relay] { return work(relay); },
        std::nullopt,
        [](const Tried<T> &tried) { return !tried.failure && relay_call::signsIn(*tried.value); });
    std::optional<Tried<T>> held = co_await std::move(holding);
    if (!held) {
        result.outcome = OperationOutcome::overtaken;
        co_return result;
    }
    std::optional<QString> failure = std::move(held->failure);
    if (held->value) {
        if constexpr (std::is_void_v<T>)
            result.value.emplace();
        else
            result.value.emplace(std::move(*held->value));
    }

    if (!failure && relay_call::signsIn(*result.value)) {
        result.outcome = OperationOutcome::done;
        // Entering ends busy and shows its own failure; the notice is for a user who is in.
        const bool entered = co_await _enter();
        if (entered && rules.notice) {
            _notice = rules.notice();
            notify();
        }
        co_return result;
    }

    // Busy, given back, is announced with the rest.
    bool changed = rules.takesBusy;
    if (failure) {
        result.outcome = OperationOutcome::failed;
        result.problem = *failure;
        result.value.reset();
        if (rules.showsError)
            _error = *failure;
    } else {
        result.outcome = OperationOutcome::done;
        if constexpr (std::is_same_v<T, api::Snapshot>) {
            _snapshot = std::move(*result.value);
            ++_snapshotsFromCalls;
            result.value.reset();
            changed = true;
        }
        if (rules.notice)
            _notice = rules.notice();
        if (rules.onDone) {
            rules.onDone();
            changed = true;
        }
    }
    if (changed || _error != errorBefore || _notice != noticeBefore)
        notify();
    co_return result;
}

} // namespace df

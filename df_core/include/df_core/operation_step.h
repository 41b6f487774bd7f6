#pragma once
// How one operation's work runs and ends, the same way in every store that runs operations (the
// central state's calls, the watch centre's actions, the assistant's questions, the updater's
// checks and installs): its answer, or the sentence its failure shows; and the store's busy flag,
// held while the work runs. What the outcome changes beyond that, and announcing it, stay with
// the store.
//
// `Failure` is the store's own failure type, the one whose message() is the sentence to show.

#include <QString>
#include <df_core/log.h>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <variant>

namespace df {

template<typename T> struct Tried
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    // The answer, when it was done.
    std::optional<Value> value;
    // The sentence to show, when it failed.
    std::optional<QString> failure;
};

// What a failure that is not the backend's own shows, and the log line's prefix for it.
struct Unexpected
{
    QString sentence;
    // None: the failure is not logged.
    std::optional<QString> logPrefix;
};

// Awaits `work`. A `Failure` ends it with its own message; any other exception ends it with
// `unexpected`'s sentence when one is given, and goes on to the caller when not.
template<typename Failure, typename T>
QCoro::Task<Tried<T>> tryWork(QCoro::Task<T> work, std::optional<Unexpected> unexpected = {})
{
    Tried<T> tried;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            tried.value.emplace();
        } else {
            T answer = co_await std::move(work);
            tried.value.emplace(std::move(answer));
        }
    } catch (const Failure &problem) {
        tried.failure = problem.message();
    } catch (const std::exception &problem) {
        if (!unexpected)
            throw;
        if (unexpected->logPrefix)
            logLine(*unexpected->logPrefix + QString::fromUtf8(problem.what()));
        tried.failure = unexpected->sentence;
    } catch (...) {
        if (!unexpected)
            throw;
        tried.failure = unexpected->sentence;
    }
    co_return tried;
}

// A store's side of holdingBusy.
struct BusyHold
{
    bool *busy = nullptr; // none: the operation runs without holding busy
    std::function<void()> announce; // tells the store's listeners
    // Whether the operation is still the store's own: false once the store has gone, or once a
    // sign-out or a newer turn took over (and may own busy now).
    std::function<bool()> current;
};

// Starts the work `start` returns and awaits it (through tryWork) while holding the store's busy
// flag: set and announced before the work starts, given back at the end. A normal end gives it back
// quietly, so that the store announces it once with the rest of the outcome; unless `keeps` says
// the answer hands busy on (a session holds it through the sign-in it starts). Work that throws
// gives it back and announces that before the exception goes on. An operation that is no longer
// current when its work ends touches nothing: none.
template<typename Failure, typename T>
QCoro::Task<std::optional<Tried<T>>> holdingBusy(BusyHold hold,
                                                 std::function<QCoro::Task<T>()> start,
                                                 std::optional<Unexpected> unexpected = {},
                                                 std::function<bool(const Tried<T> &)> keeps = {})
{
    if (hold.busy) {
        *hold.busy = true;
        hold.announce();
    }
    std::optional<Tried<T>> tried;
    try {
        QCoro::Task<Tried<T>> trying = tryWork<Failure>(start(), std::move(unexpected));
        tried.emplace(co_await std::move(trying));
    } catch (...) {
        if (hold.busy && hold.current()) {
            *hold.busy = false;
            hold.announce();
        }
        throw;
    }
    if (!hold.current())
        co_return std::nullopt;
    if (hold.busy && !(keeps && keeps(*tried)))
        *hold.busy = false;
    co_return tried;
}

} // namespace df

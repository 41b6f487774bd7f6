#pragma once
// How one operation's work ends, awaited the same way by every store that runs operations (the
// central state's calls and the watch centre's actions): its answer, or the sentence its failure
// shows. Busy flags, turns and announcing stay with the store; what a failure becomes is here.

#include <QString>
#include <df_api/df_failure.h>
#include <df_core/log.h>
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
    QString logPrefix;
};

// Awaits `work`. The backend's failure ends it with its own message; any other exception ends it
// with `unexpected`'s sentence when one is given, and goes on to the caller when not.
template<typename T>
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
    } catch (const api::DfFailure &problem) {
        tried.failure = problem.message();
    } catch (const std::exception &problem) {
        if (!unexpected)
            throw;
        logLine(unexpected->logPrefix + QString::fromUtf8(problem.what()));
        tried.failure = unexpected->sentence;
    } catch (...) {
        if (!unexpected)
            throw;
        tried.failure = unexpected->sentence;
    }
    co_return tried;
}

} // namespace df

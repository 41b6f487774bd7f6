#pragma once

#include <df_api/df_failure.h>
#include <df_testkit/await_task.h>

namespace df::testing {

// The failure of type F that `error` holds; nothing when it holds no failure or another kind.
template<typename F = api::DfFailure> std::optional<F> failureOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const F &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// Waits for `task` and gives the DfFailure it ended with (nothing when it succeeded).
template<typename T> std::optional<api::DfFailure> failureOf(QCoro::Task<T> task)
{
    auto started = start(std::move(task));
    finish(started);
    return failureOf(started->error);
}

} // namespace df::testing

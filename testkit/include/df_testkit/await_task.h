#pragma once
// Running coroutines from a test: start one and let the event loop work until it ends.

#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace df::testing {

template<typename T> struct Started
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template<> struct Started<void>
{
    bool done = false;
    std::exception_ptr error;
};

// Starts `task` (already running, as our tasks start at once) and records how it ends.
template<typename T> std::shared_ptr<Started<T>> start(QCoro::Task<T> task)
{
    auto started = std::make_shared<Started<T>>();
    [](QCoro::Task<T> task, std::shared_ptr<Started<T>> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                out->value.emplace(co_await std::move(task));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), started);
    return started;
}

template<typename T> void finish(const std::shared_ptr<Started<T>> &started)
{
    if (!waitUntil([&] { return started->done; }, kPatienceMs))
        throw std::runtime_error("the task did not finish");
}

// Waits for `task` and gives its value or throws its failure.
template<typename T> T await(QCoro::Task<T> task)
{
    auto started = start(std::move(task));
    finish(started);
    if (started->error)
        std::rethrow_exception(started->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*started->value);
}

} // namespace df::testing

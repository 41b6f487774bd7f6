#pragma once
// The result of one operation in flight that any number of coroutines may await (one token
// refresh, one directory refresh, one browser return). The first settlement wins. Waiters resume
// from the event loop, never inside the code that settles the result, so the settling code can go
// on safely (a socket handler, a timer's signal).

#include <QCoreApplication>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace df {

template<typename T = void> class SharedResult
{
    // What is kept on success: the value, or only the fact for a result without one.
    using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;

public:
    bool settled() const { return _value.has_value() || _failure; }

    template<typename... Value> void succeed(Value &&...value)
    {
        if (settled())
            return;
        if constexpr (std::is_void_v<T>)
            _value = true;
        else
            _value.emplace(std::forward<Value>(value)...);
        release();
    }
    void fail(std::exception_ptr failure)
    {
        if (settled())
            return;
        _failure = std::move(failure);
        release();
    }

    struct Awaiter
    {
        std::shared_ptr<SharedResult> result;
        bool await_ready() const noexcept { return result->settled(); }
        void await_suspend(std::coroutine_handle<> handle) { result->_waiters.push_back(handle); }
        T await_resume() const
        {
            if (result->_failure)
                std::rethrow_exception(result->_failure);
            if constexpr (!std::is_void_v<T>)
                return *result->_value;
        }
    };

    // Completes with the value, or throws the failure, once settled.
    static Awaiter wait(std::shared_ptr<SharedResult> result)
    {
        return Awaiter { std::move(result) };
    }

private:
    void release()
    {
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(_waiters);
        for (std::coroutine_handle<> handle : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    std::optional<Kept> _value;
    std::exception_ptr _failure;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace df

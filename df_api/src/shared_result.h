#pragma once
// A result that arrives once and that any number of coroutines may await. Waiters resume from
// the event loop, never inside the code that settles the result, so the settling code can go on
// safely (a socket handler, a timer's signal).

#include <QCoreApplication>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace df::api {

template<typename T> class SharedResult
{
public:
    bool settled() const { return _value.has_value() || _failure; }

    // The first settlement wins; later ones change nothing.
    void succeed(T value)
    {
        if (settled())
            return;
        _value = std::move(value);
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

    std::optional<T> _value;
    std::exception_ptr _failure;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace df::api

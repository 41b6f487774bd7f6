#pragma once
// The end of one operation in flight that any number of coroutines may await (the directory
// refresh everyone shares). Waiters resume from the event loop, never inside the code that
// settles it.

#include <QCoreApplication>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace df {

class SharedOutcome
{
public:
    bool settled() const { return _settled; }

    void succeed() { settle(nullptr); }
    void fail(std::exception_ptr failure) { settle(std::move(failure)); }

    struct Awaiter
    {
        std::shared_ptr<SharedOutcome> outcome;
        bool await_ready() const noexcept { return outcome->_settled; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->_waiters.push_back(handle); }
        void await_resume() const
        {
            if (outcome->_failure)
                std::rethrow_exception(outcome->_failure);
        }
    };

    // Completes, or throws the failure, once settled.
    static Awaiter wait(std::shared_ptr<SharedOutcome> outcome) { return { std::move(outcome) }; }

private:
    void settle(std::exception_ptr failure)
    {
        if (_settled)
            return;
        _settled = true;
        _failure = std::move(failure);
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(_waiters);
        for (std::coroutine_handle<> handle : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    bool _settled = false;
    std::exception_ptr _failure;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace df

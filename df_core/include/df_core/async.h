#pragma once
// Async work and its owners. Work that nobody awaits goes through detach(), which logs what it
// throws instead of letting it vanish or end the process. Work that an object awaits goes through
// whileAlive(), so that after the wait the object is touched only if it is still there.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace df {

// Runs `task` to its end in the background; an exception it throws is logged with `what`.
void detach(QCoro::Task<> task, const QString &what);

namespace detail {

template<typename Task> struct TaskValue;
template<typename T> struct TaskValue<QCoro::Task<T>>
{
    using type = T;
};

// What whileAlive() gives: the task's value while the owner is there, or none.
template<typename T> struct Owned
{
    using type = std::optional<T>;
};
template<> struct Owned<void>
{
    using type = bool;
};

} // namespace detail

// Starts the task `start` returns and awaits it on behalf of `owner`. Gives the task's value
// (for a Task<>: true) while the owner is still there, or none (false) once it has gone; what
// the task throws reaches the caller only while the owner is there. So a member coroutine reads
//
//     const std::optional<Reply> reply
//         = co_await whileAlive(this, [this, &id] { return fetch(id); });
//     if (!reply)
//         co_return; // the owner has gone: touch nothing of it
//
// Why the task is started inside, from a callable (the one note on this for the whole code):
// g++ 12 mishandles temporaries in an awaited expression and can destroy one twice when the
// coroutine resumes: an argument built in place for the awaited call, or a co_await inside a
// condition or a conditional expression. So every await stands on a line of its own, into a
// named value that is tested afterwards, and awaits no call that builds temporaries. Through
// whileAlive the call's arguments live in the callable, outside the awaited expression, and no
// task has to be named first.
template<typename Start,
         typename T = typename detail::TaskValue<std::invoke_result_t<Start &>>::type>
QCoro::Task<typename detail::Owned<T>::type> whileAlive(const QObject *owner, Start start)
{
    const QPointer<const QObject> guard(owner);
    QCoro::Task<T> task = start();
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!guard)
                co_return false;
            throw;
        }
        co_return !guard.isNull();
    } else {
        try {
            T value = co_await std::move(task);
            if (!guard)
                co_return std::nullopt;
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            if (!guard)
                co_return std::nullopt;
            throw;
        }
    }
}

} // namespace df

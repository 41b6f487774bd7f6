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
//     const std::optional<Reply> reply = co_await whileAlive(this, [&] { return fetch(id); });
//     if (!reply)
//         co_return; // the owner has gone: touch nothing of it
//
// The task is started inside, from a callable, because g++ 12 mishandles temporaries in an
// awaited expression: it can destroy one twice when the coroutine resumes (an argument built in
// place, a value in a conditional expression). Awaited this way, the call's own arguments live in
// the callable, outside the awaited expression, and no task has to be named first. Elsewhere,
// name a value before it is awaited or tested.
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

#pragma once
// The one source of time. Production code asks a Clock for the time and for timers; tests hand in
// a FakeClock and step it, so a 30 s back-off runs in microseconds.

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df {

using Millis = std::chrono::milliseconds;

// A timer made by a Clock. Single-shot unless told otherwise; emits timeout() when due.
class Timer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(Millis interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setRepeating(bool repeating) = 0;

Q_SIGNALS:
    void timeout();
};

class Clock
{
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin; use it for waits and intervals.
    virtual Millis elapsed() const = 0;
    // Wall-clock time, for dates shown to people and stored on the server.
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) = 0;

    // The process-wide system clock.
    static Clock &system();
};

// Completes after `duration` on `clock`.
QCoro::Task<> sleepFor(Clock &clock, Millis duration);

} // namespace df

#pragma once
// The one app-wide budget for character animation. Idle life (breathing, blinking, floating
// pictures) runs only while the budget is awake, which it is for 30 s after each wake, and
// neither paused nor in low power. Gestures ignore the awake window; only `paused` stops them.

#include <QList>
#include <QObject>
#include <chrono>
#include <df_core/clock.h>
#include <functional>
#include <memory>

namespace df::motion {

class MotionBudget : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIdleRate = 12;
    static constexpr std::chrono::microseconds kIdleFrame { 1'000'000 / kIdleRate };
    static constexpr std::chrono::seconds kAwakeWindow { 30 };

    explicit MotionBudget(Clock &clock, QObject *parent = nullptr);
    ~MotionBudget() override;

    // The budget of the whole run, on the system clock; made on first use.
    static MotionBudget &instance();

    bool paused() const { return _paused; }
    void setPaused(bool paused);
    bool lowPower() const { return _lowPower; }
    void setLowPower(bool lowPower);
    bool awake() const { return _awake; }

    // Restarts the awake window (only while someone listens) and wakes the budget.
    void wake();

    // `onChange` runs on every change until the listener is removed or `context` is destroyed.
    // The first listener wakes the budget; when the last one leaves, the window is cancelled.
    void addListener(QObject *context, std::function<void()> onChange);
    void removeListener(QObject *context);
    int listenerCount() const { return int(_listeners.size()); }

Q_SIGNALS:
    void changed();

private:
    struct Listener
    {
        QObject *context;
        QMetaObject::Connection onChange;
        QMetaObject::Connection onDestroyed;
    };

    void sleep();
    void forget(QObject *context);

    Clock &_clock;
    std::unique_ptr<Timer> _awakeTimer;
    QList<Listener> _listeners;
    bool _paused = false;
    bool _lowPower = false;
    bool _awake = true;
};

} // namespace df::motion

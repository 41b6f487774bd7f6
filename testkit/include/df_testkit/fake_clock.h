#pragma once
// A clock that moves only when the test says so. advance() fires every timer that falls due,
// in order of due time, with the clock set to each due time as it fires.

#include <QDateTime>
#include <df_core/clock.h>
#include <vector>

namespace df::testing {

// Delivers the queued calls through which waiting coroutines resume.
void settle();

class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    Millis elapsed() const override { return _elapsed; }
    QDateTime now() const override { return _wallStart.addMSecs(_elapsed.count()); }
    std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) override;

    // Moves time forward, firing due timers; each fired timer may start others, which fire too
    // when they fall due within the step.
    void advance(Millis step);
    // Moves to the next due timer and fires it; false when none is active.
    bool fireNext();
    int activeTimers() const;

private:
    friend class FakeTimer;
    class FakeTimer *nextDue() const;

    Millis _elapsed { 0 };
    QDateTime _wallStart;
    std::vector<class FakeTimer *> _timers;
    quint64 _sequence = 0;
};

} // namespace df::testing

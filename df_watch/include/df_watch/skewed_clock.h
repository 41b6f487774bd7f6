#pragma once
// A clock whose wall time runs a fixed amount ahead of (or behind) another's: a peer whose own
// clock is off, for the sync tests and the watch test program. Timers and elapsed time are the
// other clock's.

#include <df_core/clock.h>

namespace df::watch {

class SkewedClock final : public Clock
{
public:
    SkewedClock(Clock &base, Millis skew)
        : _base(base)
        , _skew(skew)
    { }

    Millis elapsed() const override { return _base.elapsed(); }
    QDateTime now() const override { return _base.now().addMSecs(_skew.count()); }
    std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) override
    {
        return _base.createTimer(parent);
    }
    Millis skew() const { return _skew; }

private:
    Clock &_base;
    Millis _skew;
};

} // namespace df::watch

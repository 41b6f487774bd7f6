#pragma once
// The stand-in's clock: the system clock moved ahead by the offset a test has set, so everything
// the store dates (tokens, codes, link requests, moments) ages at once, and connections pass their
// time limits. The offset only grows, so monotonic time stays monotonic. Timers are the system's
// own, so fault delays still take their real time.

#include "settings.h"

#include <df_core/clock.h>

namespace df::standin {

class OffsetClock final : public Clock
{
public:
    OffsetClock(Clock &base, const Settings &settings)
        : _base(base)
        , _settings(settings)
    { }
    Millis elapsed() const override
    {
        return _base.elapsed() + Millis(_settings.clockOffsetSeconds * 1000);
    }
    QDateTime now() const override { return _base.now().addSecs(_settings.clockOffsetSeconds); }
    std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) override
    {
        return _base.createTimer(parent);
    }

private:
    Clock &_base;
    const Settings &_settings;
};

} // namespace df::standin

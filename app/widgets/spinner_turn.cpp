#include "spinner_turn.h"

#include <algorithm>

namespace df {

SpinnerTurn::SpinnerTurn(kit::FrameClock &frames, Millis period, std::function<void()> onTick)
    : _frames(frames)
    , _period(std::max(period, Millis(1)))
    , _ticker(frames, std::move(onTick))
{ }

void SpinnerTurn::setRunning(bool running)
{
    if (running == _ticker.isRunning())
        return;
    if (running) {
        _start = _frames.clock().elapsed();
        _ticker.start();
    } else {
        _ticker.stop();
    }
}

double SpinnerTurn::degrees() const
{
    if (!_ticker.isRunning())
        return 0;
    const Millis into = (_frames.clock().elapsed() - _start) % _period;
    return 360.0 * double(into.count()) / double(_period.count());
}

} // namespace df

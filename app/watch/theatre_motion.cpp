/*
 * Measures a one-shot run as the clock time since start() over its length, held between 0 and 1.
 * It reads 1 whenever no start is kept, and the tick that reaches 1 stops the ticker before its
 * last callback.
 */
#include "watch/theatre_motion.h"

#include <algorithm>

namespace df::theatre {

Run::Run(kit::FrameClock &frames, Millis length, std::function<void()> onTick)
    : _frames(frames)
    , _length(std::max(length, Millis(1)))
    , _onTick(std::move(onTick))
    , _ticker(frames, [this] { tick(); })
{ }

void Run::start()
{
    _start = _frames.clock().elapsed();
    _ticker.start();
}

void Run::finish()
{
    _start.reset();
    _ticker.stop();
}

double Run::value() const
{
    if (!_start)
        return 1;
    const double into = double((_frames.clock().elapsed() - *_start).count());
    return std::clamp(into / double(_length.count()), 0.0, 1.0);
}

void Run::tick()
{
    if (value() >= 1) {
        _start.reset();
        _ticker.stop();
    }
    if (_onTick)
        _onTick();
}

} // namespace df::theatre

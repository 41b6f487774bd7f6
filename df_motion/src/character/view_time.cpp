#include "df_motion/character/view_time.h"

namespace df::motion {
namespace {

int nextPhaseSeed()
{
    // Views made one after another get phases far apart, all different for 700 in a row.
    static int count = 0;
    return (count++ * 263) % 700;
}

} // namespace

ViewTime::ViewTime(const Clock &clock)
    : _clock(clock)
    , _start(clock.elapsed())
    , _phaseSeed(nextPhaseSeed())
{ }

} // namespace df::motion

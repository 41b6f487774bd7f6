#include "rate_limits.h"

namespace df::standin {

namespace {

// Past this many windows the ended ones are swept out, so a script that tries many addresses
// cannot make the table grow without end.
constexpr qsizetype kSweepAt = 4096;

QString windowKey(const RateLimits::Use &use)
{
    return use.bucket + u'\n' + use.key;
}

} // namespace

bool RateLimits::take(std::initializer_list<Use> uses, qint64 nowMs)
{
    for (const Use &use : uses) {
        const auto window = _windows.constFind(windowKey(use));
        if (window != _windows.cend() && nowMs < window->endMs && window->used >= use.limit.count)
            return false;
    }
    if (_windows.size() >= kSweepAt)
        dropEnded(nowMs);
    for (const Use &use : uses) {
        Window &window = _windows[windowKey(use)];
        if (nowMs >= window.endMs)
            window = { nowMs + use.limit.windowMs, 0 };
        ++window.used;
    }
    return true;
}

void RateLimits::dropEnded(qint64 nowMs)
{
    for (auto window = _windows.begin(); window != _windows.end();)
        window = nowMs >= window->endMs ? _windows.erase(window) : std::next(window);
}

} // namespace df::standin

#include "rate_limits.h"

#include <QHostAddress>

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

bool RateLimits::take(const std::vector<Use> &uses, qint64 nowMs)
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

void RateLimits::giveBack(const std::vector<Use> &uses, qint64 nowMs)
{
    for (const Use &use : uses) {
        const auto window = _windows.find(windowKey(use));
        if (window != _windows.end() && nowMs < window->endMs && window->used > 0)
            --window->used;
    }
}

QString RateLimits::addressKey(const QString &peer)
{
    return QHostAddress(peer).isLoopback() ? QStringLiteral("loopback") : peer;
}

void RateLimits::dropEnded(qint64 nowMs)
{
    for (auto window = _windows.begin(); window != _windows.end();)
        window = nowMs >= window->endMs ? _windows.erase(window) : std::next(window);
}

} // namespace df::standin

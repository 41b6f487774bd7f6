#include "rate_limits.h"

#include <QHostAddress>

namespace df::standin {

namespace {

QString windowKey(const RateLimits::Use &use)
{
    return use.bucket + u'\n' + use.key;
}

} // namespace

RateLimits::RateLimits(qsizetype capacity)
    : _capacity(capacity)
{ }

bool RateLimits::take(const std::vector<Use> &uses, qint64 nowMs)
{
    dropEnded(nowMs);
    qsizetype newcomers = 0;
    for (const Use &use : uses) {
        const auto window = _windows.constFind(windowKey(use));
        if (window == _windows.cend())
            ++newcomers;
        else if (window->used >= use.limit.count)
            return false;
    }
    // Full, the table refuses newcomers rather than drop a window still running: that would
    // hand its address or e-mail a fresh count, so a flood of made-up keys could wipe out the
    // count of the one it is guessing at. Refused, a newcomer waits until windows end (15
    // minutes at most); no guess gets through.
    if (_windows.size() + newcomers > _capacity)
        return false;
    for (const Use &use : uses) {
        const QString key = windowKey(use);
        auto window = _windows.find(key);
        if (window == _windows.end()) {
            window = _windows.insert(key, { nowMs + use.limit.windowMs, 0 });
            _ends.emplace(window->endMs, key);
        }
        ++window->used;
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
    while (!_ends.empty() && nowMs >= _ends.begin()->first) {
        _windows.remove(_ends.begin()->second);
        _ends.erase(_ends.begin());
    }
}

} // namespace df::standin

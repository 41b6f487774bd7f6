/*
 * Counts uses per bucket and key in fixed windows held in a bounded table. A take first drops
 * ended windows, then checks every use, makes room if needed and only then counts, so a refused
 * take counts nothing. Two ordered indexes sit beside the table, one by end time and one by age
 * for the windows that may yield, and all three have to change together.
 */
#include "rate_limits.h"

#include <QHostAddress>
#include <QSet>

namespace df::standin {

namespace {

// The line break keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would
// share one window.
QString windowKey(const RateLimits::Use &use)
{
    return use.bucket + u'\n' + use.key;
}

} // namespace

RateLimits::RateLimits(qsizetype capacity)
    : _capacity(capacity)
{ }

RateLimits::Take RateLimits::take(const std::vector<Use> &uses, qint64 nowMs)
{
    dropEnded(nowMs);
    qsizetype newcomers = 0;
    QSet<QString> own;
    for (const Use &use : uses) {
        const QString key = windowKey(use);
        own.insert(key);
        const auto window = _windows.constFind(key);
        if (window == _windows.cend())
            ++newcomers;
        else if (window->used >= use.limit.count)
            return Take::spent;
    }
    // Full, the oldest window that may yield goes: an address's, whose loss hands that address
    // a fresh count but no account more guesses, since an account's e-mail window stays. So a
    // flood of made-up keys neither refuses everyone new nor frees an account's count.
    auto oldest = _yielding.cbegin();
    // With a capacity of 3, three windows held and one newcomer, 4 > 3 and one window goes.
    // Windows of this very request are passed over, as they are about to be counted in.
    while (_windows.size() + newcomers > _capacity) {
        while (oldest != _yielding.cend() && own.contains(oldest->second))
            ++oldest;
        if (oldest == _yielding.cend())
            return Take::full;
        const QString key = oldest->second;
        // Moved on before the drop, which erases the entry the iterator stood on.
        ++oldest;
        drop(key);
    }
    for (const Use &use : uses) {
        const QString key = windowKey(use);
        auto window = _windows.find(key);
        if (window == _windows.end()) {
            // The first use fixes the end and later ones do not extend it: a window of 60000 ms
            // made at 1000 ends at 61000.
            window = _windows.insert(key, { nowMs + use.limit.windowMs, 0, ++_made, use.yields });
            _ends.emplace(window->endMs, key);
            if (use.yields)
                _yielding.emplace(window->order, key);
        }
        ++window->used;
    }
    return Take::taken;
}

void RateLimits::giveBack(const std::vector<Use> &uses, qint64 nowMs)
{
    for (const Use &use : uses) {
        const auto window = _windows.find(windowKey(use));
        // A window that has ended or was dropped has nothing to give back, and the count does not
        // go below zero.
        if (window != _windows.end() && nowMs < window->endMs && window->used > 0)
            --window->used;
    }
}

int RateLimits::used(const Use &use) const
{
    const auto window = _windows.constFind(windowKey(use));
    return window == _windows.cend() ? 0 : window->used;
}

QString RateLimits::addressKey(const QString &peer)
{
    return QHostAddress(peer).isLoopback() ? QStringLiteral("loopback") : peer;
}

void RateLimits::dropEnded(qint64 nowMs)
{
    while (!_ends.empty() && nowMs >= _ends.begin()->first) {
        const QString key = _ends.begin()->second;
        drop(key);
    }
}

void RateLimits::drop(const QString &key)
{
    const auto window = _windows.constFind(key);
    if (window == _windows.cend())
        return;
    // The end and the order are read from the window, so its table entry goes last. For a window
    // that does not yield, the second erase finds nothing.
    _ends.erase({ window->endMs, key });
    _yielding.erase(window->order);
    _windows.erase(window);
}

} // namespace df::standin

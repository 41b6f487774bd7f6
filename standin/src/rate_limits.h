#pragma once
// How often one address, or one e-mail address, may ask the auth service for what a guessing
// script needs many of: codes, password checks, sign-ups. Counted in fixed windows
// on the stand-in's clock, in memory: a restart forgets them. Every loopback address is this
// machine, so where a count asks for it (`addressKey`) they all count as one: a script cannot
// multiply its tries by the addresses of 127.0.0.0/8.
//
// The table is bounded: a window is dropped once it has ended, and a full table makes room by
// dropping the oldest window that may yield (an address's, or an e-mail address's without an
// account), never one an account's e-mail address is counted in (see `take`).

#include <QHash>
#include <QString>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace df::standin {

class RateLimits
{
public:
    struct Limit
    {
        int count = 0;
        qint64 windowMs = 0;
    };
    // One thing asked for: which kind ("otp"), by whom (an address or an e-mail address).
    struct Use
    {
        QString bucket;
        QString key;
        Limit limit;
        // Whether its window may go early to make room: false for an account's e-mail address,
        // whose count a flood of made-up keys must not wipe out.
        bool yields = true;
    };
    enum class Take {
        taken, // every use within its limit, and counted
        spent, // one use at its limit; nothing counted
        full, // no room for a new window, and none that may yield; nothing counted
    };

    // Windows held at most: far more than people signing in on one machine ever fill, and with
    // e-mail addresses of at most 254 characters some 25 MB when a script fills them all.
    static constexpr qsizetype kCapacity = 20000;

    explicit RateLimits(qsizetype capacity = kCapacity);

    // Counts each use when every one is within its limit. A use that needs a new window in a
    // full table makes room by dropping the oldest yielding window of others.
    Take take(const std::vector<Use> &uses, qint64 nowMs);
    // Gives back what `take` counted, for a try that turned out right: only wrong ones count.
    void giveBack(const std::vector<Use> &uses, qint64 nowMs);

    // The key an address is counted under.
    static QString addressKey(const QString &peer);

    // The windows held, and how much of a use's window is used (0 without one), for tests.
    qsizetype size() const { return _windows.size(); }
    int used(const Use &use) const;

private:
    struct Window
    {
        qint64 endMs = 0;
        int used = 0;
        // When it was made, among all windows: its place in `_yielding`.
        quint64 order = 0;
        bool yields = true;
    };
    void dropEnded(qint64 nowMs);
    void drop(const QString &key);

    qsizetype _capacity;
    QHash<QString, Window> _windows;
    // Each window's end and key, soonest first, so that ended windows go without a search.
    std::set<std::pair<qint64, QString>> _ends;
    // The windows that may yield, oldest first.
    std::map<quint64, QString> _yielding;
    quint64 _made = 0;
};

} // namespace df::standin

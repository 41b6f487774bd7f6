#pragma once
// How often one address, or one e-mail address, may ask the auth service for what a guessing
// script needs many of: codes, password checks, sign-ups. Counted in fixed windows
// on the stand-in's clock, in memory: a restart forgets them. Every loopback address is this
// machine, so where a count asks for it (`addressKey`) they all count as one: a script cannot
// multiply its tries by the addresses of 127.0.0.0/8.
//
// The table is bounded: a window is dropped once it has ended, and a full table refuses what
// would need a new window rather than make room for it (see `take`).

#include <QHash>
#include <QString>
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
    };

    // Windows held at most: far more than people signing in on one machine ever fill, and with
    // e-mail addresses of at most 254 characters some 25 MB when a script fills them all.
    static constexpr qsizetype kCapacity = 20000;

    explicit RateLimits(qsizetype capacity = kCapacity);

    // True when every use is still within its limit, and then each is counted; false (nothing
    // counted) when one is spent, or when a use would need a new window and the table is full.
    bool take(const std::vector<Use> &uses, qint64 nowMs);
    // Gives back what `take` counted, for a try that turned out right: only wrong ones count.
    void giveBack(const std::vector<Use> &uses, qint64 nowMs);

    // The key an address is counted under.
    static QString addressKey(const QString &peer);

    // The windows held, for tests.
    qsizetype size() const { return _windows.size(); }

private:
    struct Window
    {
        qint64 endMs = 0;
        int used = 0;
    };
    void dropEnded(qint64 nowMs);

    qsizetype _capacity;
    QHash<QString, Window> _windows;
    // Each window's end and key, soonest first, so that ended windows go without a search.
    std::set<std::pair<qint64, QString>> _ends;
};

} // namespace df::standin

#pragma once
// How often one address, or one e-mail address, may ask the auth service for what a guessing
// script needs many of: codes, password checks, sign-ups. Counted in fixed windows
// on the stand-in's clock, in memory: a restart forgets them. Every loopback address is this
// machine, so where a count asks for it (`addressKey`) they all count as one: a script cannot
// multiply its tries by the addresses of 127.0.0.0/8.

#include <QHash>
#include <QString>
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

    // True when every use is still within its limit, and then each is counted; false (nothing
    // counted) when one is spent.
    bool take(const std::vector<Use> &uses, qint64 nowMs);
    // Gives back what `take` counted, for a try that turned out right: only wrong ones count.
    void giveBack(const std::vector<Use> &uses, qint64 nowMs);

    // The key an address is counted under.
    static QString addressKey(const QString &peer);

private:
    struct Window
    {
        qint64 endMs = 0;
        int used = 0;
    };
    void dropEnded(qint64 nowMs);

    QHash<QString, Window> _windows;
};

} // namespace df::standin

// The auth service's table of counts against a script that makes up a new key for every try:
// the table keeps to its capacity, ended windows make room, and no flood hands a guessed-at key
// a fresh count.

#include "rate_limits.h"

#include <gtest/gtest.h>

namespace df::standin {
namespace {

using namespace Qt::StringLiterals;

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr RateLimits::Limit kPerEmail { 5, 15 * kMinuteMs };
constexpr RateLimits::Limit kPerAddress { 30, 5 * kMinuteMs };

RateLimits::Use onEmail(const QString &email)
{
    return { QStringLiteral("verify@"), email, kPerEmail };
}

RateLimits::Use onAddress(const QString &address)
{
    return { QStringLiteral("verify"), address, kPerAddress };
}

// Tries until refused (at most `most`); gives how many were taken.
int takenUntilRefused(RateLimits &limits,
                      const std::vector<RateLimits::Use> &uses,
                      qint64 nowMs,
                      int most = 100)
{
    int taken = 0;
    while (taken < most && limits.take(uses, nowMs))
        ++taken;
    return taken;
}

TEST(RateLimits, AFloodOfNewKeysNeitherGrowsTheTableNorFreesACount)
{
    constexpr qsizetype kCapacity = 100;
    RateLimits limits(kCapacity);
    const qint64 start = 1'000'000;
    // One e-mail guessed at to its limit, another three times.
    ASSERT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start), 5);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(limits.take({ onEmail(u"bo@example.com"_s) }, start));

    // Each made-up e-mail on an address of its own, as from 127.0.x.y.
    int taken = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString n = QString::number(i);
        taken += limits.take({ onAddress(u"127.0.%1.%2"_s.arg(i / 250).arg(i % 250)),
                               onEmail(u"person%1@example.com"_s.arg(n)) },
                             start + i);
        ASSERT_LE(limits.size(), kCapacity) << "after " << i + 1 << " made-up e-mails";
    }
    EXPECT_EQ(taken, (kCapacity - 2) / 2) << "two windows each, while there was room";

    const qint64 later = start + 6000;
    EXPECT_FALSE(limits.take({ onEmail(u"ann@example.com"_s) }, later)) << "still spent";
    EXPECT_EQ(takenUntilRefused(limits, { onEmail(u"bo@example.com"_s) }, later), 2)
        << "the count kept its three";
    EXPECT_FALSE(limits.take({ onEmail(u"cy@example.com"_s) }, later))
        << "a newcomer waits while the table is full";
}

TEST(RateLimits, EndedWindowsAreDroppedAndMakeRoom)
{
    constexpr qsizetype kCapacity = 100;
    RateLimits limits(kCapacity);
    const qint64 start = 1'000'000;
    ASSERT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start), 5);
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(limits.take({ onAddress(u"127.0.0.%1"_s.arg(i + 2)) }, start));
    ASSERT_EQ(limits.size(), kCapacity);

    // The addresses' windows end after five minutes, the e-mail's after fifteen.
    EXPECT_FALSE(limits.take({ onAddress(u"127.0.1.1"_s) }, start + 5 * kMinuteMs - 1));
    EXPECT_TRUE(limits.take({ onAddress(u"127.0.1.1"_s) }, start + 5 * kMinuteMs));
    EXPECT_EQ(limits.size(), 2) << "the ended windows are gone, the running one stays";
    EXPECT_FALSE(limits.take({ onEmail(u"ann@example.com"_s) }, start + 15 * kMinuteMs - 1));
    EXPECT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start + 15 * kMinuteMs),
              5)
        << "a fresh window once the old one has ended";
}

} // namespace
} // namespace df::standin

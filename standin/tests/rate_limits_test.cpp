// The auth service's table of counts against a script that makes up a new key for every try:
// the table keeps to its capacity, ended windows make room, a full table makes room from the
// oldest windows that may yield, and no flood hands an account's e-mail address a fresh count.

#include "rate_limits.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace df::standin {
namespace {

using namespace Qt::StringLiterals;
using Take = RateLimits::Take;

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr RateLimits::Limit kPerEmail { 5, 15 * kMinuteMs };
constexpr RateLimits::Limit kPerAddress { 30, 5 * kMinuteMs };

// The e-mail address of an account: its window never yields.
RateLimits::Use onEmail(const QString &email)
{
    return { QStringLiteral("verify@"), email, kPerEmail, false };
}

// An e-mail address without an account.
RateLimits::Use onMadeUpEmail(const QString &email)
{
    return { QStringLiteral("verify@"), email, kPerEmail, true };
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
    while (taken < most && limits.take(uses, nowMs) == Take::taken)
        ++taken;
    return taken;
}

TEST(RateLimits, AFloodOfNewKeysNeitherGrowsTheTableNorFreesACount)
{
    constexpr qsizetype kCapacity = 100;
    RateLimits limits(kCapacity);
    const qint64 start = 1'000'000;
    // One account's e-mail guessed at to its limit, another's three times.
    ASSERT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start), 5);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(limits.take({ onEmail(u"bo@example.com"_s) }, start), Take::taken);

    // Each made-up e-mail on an address of its own, as from 127.0.x.y.
    int taken = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString n = QString::number(i);
        taken += limits.take({ onAddress(u"127.0.%1.%2"_s.arg(i / 250).arg(i % 250)),
                               onMadeUpEmail(u"person%1@example.com"_s.arg(n)) },
                             start + i)
            == Take::taken;
        ASSERT_LE(limits.size(), kCapacity) << "after " << i + 1 << " made-up e-mails";
    }
    EXPECT_EQ(taken, 5000) << "each made room from the oldest made-up windows";

    const qint64 later = start + 6000;
    EXPECT_EQ(limits.take({ onEmail(u"ann@example.com"_s) }, later), Take::spent) << "still spent";
    EXPECT_EQ(takenUntilRefused(limits, { onEmail(u"bo@example.com"_s) }, later), 2)
        << "the count kept its three";
    EXPECT_EQ(limits.take({ onEmail(u"cy@example.com"_s) }, later), Take::taken)
        << "a newcomer is not held up by the flood";
}

TEST(RateLimits, EndedWindowsAreDroppedAndMakeRoom)
{
    constexpr qsizetype kCapacity = 100;
    RateLimits limits(kCapacity);
    const qint64 start = 1'000'000;
    ASSERT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start), 5);
    // Five-minute windows that may not yield, so that only their end makes room.
    const auto held = [](int i) {
        return RateLimits::Use { u"token~"_s, u"%1"_s.arg(i), kPerAddress, false };
    };
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(limits.take({ held(i) }, start), Take::taken);
    ASSERT_EQ(limits.size(), kCapacity);

    // Those windows end after five minutes, the e-mail's after fifteen.
    EXPECT_EQ(limits.take({ onAddress(u"127.0.1.1"_s) }, start + 5 * kMinuteMs - 1), Take::full);
    EXPECT_EQ(limits.take({ onAddress(u"127.0.1.1"_s) }, start + 5 * kMinuteMs), Take::taken);
    EXPECT_EQ(limits.size(), 2) << "the ended windows are gone, the running one stays";
    EXPECT_EQ(limits.take({ onEmail(u"ann@example.com"_s) }, start + 15 * kMinuteMs - 1),
              Take::spent);
    EXPECT_EQ(takenUntilRefused(limits, { onEmail(u"ann@example.com"_s) }, start + 15 * kMinuteMs),
              5)
        << "a fresh window once the old one has ended";
}

TEST(RateLimits, AFullTableMakesRoomFromTheOldestWindowThatMayYield)
{
    // Windows made a second apart, in order; then `next` asks for a new one in a table of three.
    struct Case
    {
        const char *name;
        std::vector<RateLimits::Use> made;
        std::vector<RateLimits::Use> next;
        Take expected;
        // The windows made before that are gone afterwards (their index in `made`).
        std::vector<std::size_t> gone;
    };
    const RateLimits::Use address1 = onAddress(u"127.0.0.1"_s);
    const RateLimits::Use address2 = onAddress(u"127.0.0.2"_s);
    const RateLimits::Use address3 = onAddress(u"127.0.0.3"_s);
    const RateLimits::Use account1 = onEmail(u"ann@example.com"_s);
    const RateLimits::Use account2 = onEmail(u"bo@example.com"_s);
    const RateLimits::Use account3 = onEmail(u"cy@example.com"_s);
    const RateLimits::Use madeUp = onMadeUpEmail(u"zz@example.com"_s);
    const Case cases[] = {
        { "the oldest address",
          { address1, address2, address3 },
          { account1 },
          Take::taken,
          { 0 } },
        { "past an account's e-mail",
          { account1, address1, address2 },
          { address3 },
          Take::taken,
          { 1 } },
        { "a made-up e-mail's as an address's",
          { account1, madeUp, address1 },
          { address2 },
          Take::taken,
          { 1 } },
        { "two for a request that needs two",
          { address1, address2, account1 },
          { address3, account2 },
          Take::taken,
          { 0, 1 } },
        { "not the request's own",
          { address1, account1, account2 },
          { address1, account3 },
          Take::full,
          {} },
        { "none when only accounts' are held",
          { account1, account2, account3 },
          { address1 },
          Take::full,
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RateLimits limits(3);
        qint64 now = 1'000'000;
        for (const RateLimits::Use &use : c.made) {
            ASSERT_EQ(limits.take({ use }, now), Take::taken);
            now += 1000;
        }
        // Spend one more of each, so that a window still held shows its count.
        for (const RateLimits::Use &use : c.made)
            ASSERT_EQ(limits.take({ use }, now), Take::taken);
        EXPECT_EQ(limits.take(c.next, now), c.expected);
        EXPECT_EQ(limits.size(), 3);
        // A window that went has no count left; one still held has its two.
        for (std::size_t i = 0; i < c.made.size(); ++i) {
            SCOPED_TRACE(i);
            const bool gone = std::find(c.gone.begin(), c.gone.end(), i) != c.gone.end();
            EXPECT_EQ(limits.used(c.made[i]), gone ? 0 : 2);
        }
    }
}

} // namespace
} // namespace df::standin

/*
 * Takes a companion feed through adding, replacing and running out on a fake clock, with person
 * ids in mixed case that all have to find the same upper-case entry.
 */
#include "companion/companion_feed.h"

#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace std::chrono_literals;

TEST(CompanionFeed, OneEventPerPersonThatGoesWhenItsOwnStayIsUp)
{
    df::testing::FakeClock clock;
    df::CompanionFeed feed(clock);
    int changes = 0;
    QObject::connect(&feed, &df::CompanionFeed::changed, [&] { ++changes; });
    const df::Gesture wave { QStringLiteral("wave") };
    const df::Gesture hug { QStringLiteral("hug") };

    feed.add(QStringLiteral("abc"), wave, QStringLiteral("hi"));
    ASSERT_TRUE(feed.eventFor(QStringLiteral("Abc")));
    EXPECT_EQ(feed.eventFor(QStringLiteral("ABC"))->personId, QStringLiteral("ABC"));
    EXPECT_EQ(feed.activeIds(), QSet<QString> { QStringLiteral("ABC") });

    clock.advance(3s);
    feed.add(QStringLiteral("ABC"), hug, QStringLiteral("again"));
    EXPECT_EQ(feed.eventFor(QStringLiteral("abc"))->gesture, hug) << "replaced at once";
    EXPECT_EQ(feed.eventFor(QStringLiteral("abc"))->text, QStringLiteral("again"));

    // The replacement came at 3 s and stays 6 s, so it ends at 9 s. This is 8.999 s, well past the
    // 6 s at which the first stay would have ended.
    clock.advance(5999ms);
    EXPECT_TRUE(feed.eventFor(QStringLiteral("abc"))) << "the first stay no longer counts";
    clock.advance(1ms);
    EXPECT_FALSE(feed.eventFor(QStringLiteral("abc")));
    EXPECT_TRUE(feed.activeIds().isEmpty());
    // One for the first event, one for its replacement and one for the end of the stay.
    EXPECT_EQ(changes, 3);

    feed.add(QStringLiteral("def"), wave, QString(), 14s);
    clock.advance(13999ms);
    EXPECT_TRUE(feed.eventFor(QStringLiteral("DEF")));
    clock.advance(1ms);
    EXPECT_FALSE(feed.eventFor(QStringLiteral("DEF")));
}

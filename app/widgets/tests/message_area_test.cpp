/*
 * Drives a message area with a fake clock, so showing, queueing and expiry are checked to the
 * millisecond without real waiting. Messages go in through df::say, which starts from a widget and
 * looks upwards for an area; the tests then read what is current, what waits and whether the area
 * still shows.
 */
#include "widgets/message_area.h"

#include <QLabel>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace std::chrono_literals;

TEST(MessageArea, MessagesShowOneAfterAnotherForTheDefaultDuration)
{
    // Declared before the window so that it is destroyed after it: the window deletes the area,
    // its child, while the clock still exists.
    df::testing::FakeClock clock;
    QWidget window;
    window.resize(800, 600);
    auto *inner = new QWidget(&window);
    auto *area = new df::MessageArea(&window, clock);
    window.show();

    df::say(inner, QStringLiteral("Friend request sent ♡"));
    df::say(inner, QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(area->current(), QStringLiteral("Friend request sent ♡"));
    // The message on show is not counted: two said, one current, one waiting.
    EXPECT_EQ(area->waiting(), 1);
    EXPECT_GT(area->geometry().top(), 500) << "at the bottom of the window";

    // 3999 ms and 1 ms make up the default 4 s. The second message then gets a full 4 s of its
    // own, so the area hides at 8 s.
    clock.advance(3999ms);
    EXPECT_EQ(area->current(), QStringLiteral("Friend request sent ♡"));
    clock.advance(1ms);
    EXPECT_EQ(area->current(), QStringLiteral("<b>not bold</b>"));
    // With QLabel's automatic format the tags would turn the words bold instead of being shown.
    EXPECT_EQ(area->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    clock.advance(4s);
    EXPECT_TRUE(area->current().isEmpty());
    EXPECT_FALSE(area->isVisible());
}

TEST(MessageArea, WithoutAnAreaAboveSayDoesNothing)
{
    df::testing::FakeClock clock;
    QWidget lonely;
    auto *inner = new QWidget(&lonely);
    df::say(inner, QStringLiteral("nobody hears this"));

    // An area elsewhere does not hear it either: only the nearest one above does.
    QWidget window;
    auto *area = new df::MessageArea(&window, clock);
    window.show();
    df::say(inner, QStringLiteral("nobody hears this"));
    df::say(nullptr, QStringLiteral("nor this"));
    EXPECT_TRUE(area->current().isEmpty());
    EXPECT_EQ(area->waiting(), 0);
}

TEST(MessageArea, EachMessageKeepsItsOwnDuration)
{
    df::testing::FakeClock clock;
    QWidget window;
    window.resize(800, 600);
    auto *area = new df::MessageArea(&window, clock);
    window.show();

    EXPECT_TRUE(df::say(&window, QStringLiteral("Copied chrome://extensions"), 2s));
    df::say(&window, QStringLiteral("Your screen could not be shared. Please try again."), 8s);
    df::say(&window, QStringLiteral("plain"));
    clock.advance(1999ms);
    EXPECT_EQ(area->current(), QStringLiteral("Copied chrome://extensions"));
    clock.advance(1ms);
    EXPECT_EQ(area->current(),
              QStringLiteral("Your screen could not be shared. Please try again."));
    // The 8 s run from when the message appears, not from when it was said: shown at 2000 ms, it
    // is still there at 9999 ms and gone at 10000 ms.
    clock.advance(7999ms);
    EXPECT_EQ(area->current(),
              QStringLiteral("Your screen could not be shared. Please try again."));
    clock.advance(1ms);
    EXPECT_EQ(area->current(), QStringLiteral("plain"));
    clock.advance(df::MessageArea::kDuration);
    EXPECT_FALSE(area->isVisible());

    QWidget lonely;
    EXPECT_FALSE(df::say(&lonely, QStringLiteral("nobody"), 2s));
}

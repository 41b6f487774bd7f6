/*
 * Drives a message area on a fake clock, so display times are checked to the millisecond without
 * real waiting. Text passed to say lands in the area of the sender's window, or in the one given
 * to setMessenger when there is no sender.
 */
#include "shell/message_area.h"

#include <QLabel>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace std::chrono_literals;

TEST(MessageArea, MessagesShowOneAfterAnotherForTheDefaultDuration)
{
    df::testing::FakeClock clock;
    QWidget window;
    window.resize(800, 600);
    auto *inner = new QWidget(&window);
    auto *area = new df::MessageArea(&window, clock);
    window.show();

    df::say(inner, QStringLiteral("Friend request sent ♡"));
    df::say(inner, QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(area->current(), QStringLiteral("Friend request sent ♡"));
    EXPECT_EQ(area->waiting(), 1);
    EXPECT_GT(area->geometry().top(), 500) << "at the bottom of the window";

    // 3999 ms plus 1 ms makes 4 s: the first message must still stand just before that and give
    // way exactly at it.
    clock.advance(3999ms);
    EXPECT_EQ(area->current(), QStringLiteral("Friend request sent ♡"));
    clock.advance(1ms);
    EXPECT_EQ(area->current(), QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(area->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    clock.advance(4s);
    EXPECT_TRUE(area->current().isEmpty());
    EXPECT_FALSE(area->isVisible());
}

TEST(MessageArea, WithoutAnAreaSayDoesNothingAndTheSharedOneServesCodeWithoutAView)
{
    df::testing::FakeClock clock;
    QWidget lonely;
    df::say(&lonely, QStringLiteral("nobody hears this")); // no area anywhere: nothing happens

    QWidget window;
    auto *area = new df::MessageArea(&window, clock);
    window.show();
    df::setMessenger(area);
    df::say(nullptr, QStringLiteral("Zoë’s security code changed."));
    EXPECT_EQ(area->current(), QStringLiteral("Zoë’s security code changed."));
    // The messenger is set outside this test's scope, so it is cleared before the area is
    // destroyed with its window.
    df::setMessenger(nullptr);
}

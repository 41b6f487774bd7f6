/*
 * Checks who appears beside the app and for how long. The feed keeps one event per person on a
 * fake clock and names the people whose event still runs. Such a set of ids, together with the
 * friends and the device settings, decides in companionsToShow() which friends appear, while
 * showMine() decides about the user's own character from a plain yes or no. Both are called here
 * without a feed, so the rules of display are tested apart from the timing.
 */
#include "desktop/companion_feed.h"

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

    // The id is kept in upper case and looked up in any case, so "abc", "Abc" and "ABC" are one
    // person.
    feed.add(QStringLiteral("abc"), wave, QStringLiteral("hi"));
    ASSERT_TRUE(feed.eventFor(QStringLiteral("Abc")));
    EXPECT_EQ(feed.eventFor(QStringLiteral("ABC"))->personId, QStringLiteral("ABC"));
    EXPECT_EQ(feed.activeIds(), QSet<QString> { QStringLiteral("ABC") });

    // The first event would end at 6 s. The second replaces it at 3 s and starts a new stay of 6
    // s, which ends at 9 s.
    clock.advance(3s);
    feed.add(QStringLiteral("ABC"), hug, QStringLiteral("again"));
    EXPECT_EQ(feed.eventFor(QStringLiteral("abc"))->gesture, hug) << "replaced at once";
    EXPECT_EQ(feed.eventFor(QStringLiteral("abc"))->text, QStringLiteral("again"));

    // This is 8.999 s, well past the end of the first stay, so a timer left over from it would
    // show up here.
    clock.advance(5999ms);
    EXPECT_TRUE(feed.eventFor(QStringLiteral("abc"))) << "the first stay no longer counts";
    clock.advance(1ms);
    EXPECT_FALSE(feed.eventFor(QStringLiteral("abc")));
    EXPECT_TRUE(feed.activeIds().isEmpty());
    // One for each add and one for the end of the second event; the replaced event ends without a
    // signal of its own.
    EXPECT_EQ(changes, 3);

    // A stay given by the caller takes the place of the usual 6 s.
    feed.add(QStringLiteral("def"), wave, QString(), 14s);
    clock.advance(13999ms);
    EXPECT_TRUE(feed.eventFor(QStringLiteral("DEF")));
    clock.advance(1ms);
    EXPECT_FALSE(feed.eventFor(QStringLiteral("DEF")));
}

namespace {

df::api::Profile friendNamed(const char *id)
{
    return df::api::Profile(std::make_shared<df::Json>(df::Json { { "id", id }, { "name", id } }));
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *name : list)
        out << QString::fromLatin1(name);
    return out;
}

QStringList idsOf(const QList<df::api::Profile> &people)
{
    QStringList ids;
    for (const df::api::Profile &person : people)
        ids << person.id();
    return ids;
}

// Default settings apart from the display, so each test changes one thing at a time.
df::DeviceSettings shownAs(df::AvatarDisplay display)
{
    return df::DeviceSettings().copyWith(
        { .visibility = df::AvatarVisibility().copyWith({ .display = display }) });
}

} // namespace

TEST(WhoIsShown, FriendsByDisplayVisibilityAndEventsAtMostFive)
{
    using df::AvatarDisplay;
    QList<df::api::Profile> seven;
    for (const char *id : { "a1", "b2", "c3", "d4", "e5", "f6", "g7" })
        seven << friendNamed(id);
    const df::DeviceSettings always = shownAs(AvatarDisplay::always);
    // Seven friends want to be shown and the first five in list order win.
    EXPECT_EQ(idsOf(df::companionsToShow({}, seven, always)),
              names({ "a1", "b2", "c3", "d4", "e5" }));

    // b2 hidden, c3 only pops up; g7 has an event but five come before it.
    const df::DeviceSettings picky
        = always.copyWith({ .visibility = always.visibility()
                                              .withPerson(QStringLiteral("b2"), false)
                                              .withAlwaysOn(QStringLiteral("c3"), false) });
    // Leaving out b2 and c3 frees two places, which f6 and g7 take.
    EXPECT_EQ(idsOf(df::companionsToShow({}, seven, picky)),
              names({ "a1", "d4", "e5", "f6", "g7" }));
    // c3 returns to its own place in the friends' order, not to the front, and pushes g7 out. The
    // event ids match whatever their case.
    EXPECT_EQ(
        idsOf(df::companionsToShow({ QStringLiteral("C3"), QStringLiteral("B2") }, seven, picky)),
        names({ "a1", "c3", "d4", "e5", "f6" }))
        << "a pop-up friend shows while their event lasts; a hidden one never";

    // Now a friend needs an event to appear. b2 has one but is still hidden by name, so g7 is
    // left.
    const df::DeviceSettings greeting = picky.copyWith(
        { .visibility = picky.visibility().copyWith({ .display = AvatarDisplay::onGreeting }) });
    EXPECT_EQ(idsOf(df::companionsToShow(
                  { QStringLiteral("G7"), QStringLiteral("B2") }, seven, greeting)),
              names({ "g7" }));
    EXPECT_TRUE(df::companionsToShow({}, seven, greeting).isEmpty());

    // Everybody has an event here, so an empty list can come only from the hidden display or from
    // work mode.
    const QStringList all = names({ "A1", "B2", "C3", "D4", "E5", "F6", "G7" });
    const QSet<QString> everyone(all.begin(), all.end());
    EXPECT_TRUE(df::companionsToShow(everyone, seven, shownAs(AvatarDisplay::hidden)).isEmpty());
    EXPECT_TRUE(
        df::companionsToShow(everyone, seven, always.copyWith({ .workMode = true })).isEmpty());
}

TEST(WhoIsShown, TheUsersOwnCharacter)
{
    using df::AvatarDisplay;
    struct Case
    {
        AvatarDisplay display;
        bool showOwn;
        bool workMode;
        bool hasEvent;
        bool shown;
    };
    // Work mode and a switched-off own character each win over an event. With the greeting display
    // the event decides, and with the hidden one it changes nothing.
    const std::vector<Case> cases = {
        { AvatarDisplay::always, true, false, false, true },
        { AvatarDisplay::always, true, true, true, false },
        { AvatarDisplay::always, false, false, true, false },
        { AvatarDisplay::onGreeting, true, false, false, false },
        { AvatarDisplay::onGreeting, true, false, true, true },
        { AvatarDisplay::onGreeting, false, false, true, false },
        { AvatarDisplay::hidden, true, false, true, false },
    };
    for (const Case &c : cases) {
        const df::DeviceSettings settings
            = df::DeviceSettings().copyWith({ .visibility = df::AvatarVisibility().copyWith(
                                                  { .display = c.display, .showOwn = c.showOwn }),
                                              .workMode = c.workMode });
        EXPECT_EQ(df::showMine(c.hasEvent, settings), c.shown)
            << int(c.display) << c.showOwn << c.workMode << c.hasEvent;
    }
}

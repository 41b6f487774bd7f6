// The home screen's rules that need no view.
#include "home/home_text.h"

#include <df_testkit/testkit.h>

using df::Section;

// Both settings rows matter: they show the switch moves fennet alone and leaves the other sections
// where they are.
TEST(HomeText, TheAssistantsSectionCountsAsChatsOnlyWhileTheAssistantIsOff)
{
    struct Case
    {
        Section nav;
        bool assistantOn;
        Section shows;
    };
    const Case cases[] = {
        { Section::fennet, false, Section::chats },
        { Section::fennet, true, Section::fennet },
        { Section::chats, false, Section::chats },
        { Section::watch, false, Section::watch },
        { Section::studio, false, Section::studio },
        { Section::settings, false, Section::settings },
        { Section::settings, true, Section::settings },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::effectiveSection(c.nav, c.assistantOn), c.shows)
            << df::toString(c.nav).toStdString() << (c.assistantOn ? " on" : " off");
}

TEST(HomeText, APopUpTimeReadsInSecondsUnderAMinuteThenInWholeMinutes)
{
    // The rows sit on both sides of each change: 59 and 60 for the unit, 119 and 120 for the next
    // minute. Part minutes are dropped, not rounded, so 90 gives 1 minute and 599 gives 9. The
    // rows for 1 and 60 hold the singular of each unit.
    const std::pair<int, const char *> cases[] = {
        { 0, "0 seconds" },   { 1, "1 second" },    { 2, "2 seconds" },   { 5, "5 seconds" },
        { 30, "30 seconds" }, { 59, "59 seconds" }, { 60, "1 minute" },   { 90, "1 minute" },
        { 119, "1 minute" },  { 120, "2 minutes" }, { 599, "9 minutes" }, { 600, "10 minutes" },
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(df::stayText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(HomeText, AFriendsSignsComeMoodCakeHeartInThatOrder)
{
    struct Case
    {
        const char *mood;
        bool birthday;
        bool partner;
        QStringList signs;
    };
    // Two code points, a picture and the selector after it. Escapes keep the second one visible in
    // the source, where it would otherwise show as nothing.
    const QString plans = QStringLiteral("\U0001F5D3\uFE0F");
    // A mood without a sign adds no entry, not an empty one, so the cake or heart then comes
    // first. Moods match by exact case: "happy" has a sign and "Happy" has none.
    const Case cases[] = {
        { "happy", true, true, { QStringLiteral("😊"), QStringLiteral("🎂"), QStringLiteral("♥") } },
        { "sad", false, true, { QStringLiteral("🥺"), QStringLiteral("♥") } },
        { "plans", true, false, { plans, QStringLiteral("🎂") } },
        { "default", true, true, { QStringLiteral("🎂"), QStringLiteral("♥") } },
        { "grumpy", false, false, {} },
        { "Happy", false, false, {} },
        { "", false, true, { QStringLiteral("♥") } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::friendSigns(QString::fromUtf8(c.mood), c.birthday, c.partner), c.signs)
            << c.mood << c.birthday << c.partner;
    // Compared as code points, so a lost 0xFE0F shows up as a number in the failure.
    EXPECT_EQ(df::moodSign(QStringLiteral("plans")).toUcs4(), (QList<uint> { 0x1F5D3, 0xFE0F }));
}

TEST(HomeText, OnlyAFriendLinkOfTheSitesHostIsTakenFromPastedText)
{
    const QString host = QStringLiteral("dovel.example");
    struct Case
    {
        const char *pasted;
        std::optional<const char *> link;
    };
    // A link starts at the host, so the scheme is dropped, and it ends with the name after add=.
    // That name needs at least three characters: "ab" is refused, "abc" taken. A longer one is cut
    // at twenty, so the 25 letters a to y end at t. The host's dot stands only for a dot, and its
    // case counts.
    const Case cases[] = {
        { "https://dovel.example/invite?add=mia", "dovel.example/invite?add=mia" },
        { "Hi! Add me: https://dovel.example/i?x=1&add=@Mia.Rose_2 see you",
          "dovel.example/i?x=1&add=@Mia.Rose_2" },
        { "dovel.example?add=abc", "dovel.example?add=abc" },
        { "dovel.example/?add=ab", std::nullopt },
        { "dovel.example/?add=abcdefghijklmnopqrstuvwxy",
          "dovel.example/?add=abcdefghijklmnopqrst" },
        { "dovelXexample/?add=mia", std::nullopt },
        { "DOVEL.EXAMPLE/?add=mia", std::nullopt },
        { "https://other.example/?add=mia", std::nullopt },
        { "dovel.example/invite add=mia", std::nullopt },
        { "dovel.example/add=mia", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        const std::optional<QString> found = df::friendLinkIn(QString::fromUtf8(c.pasted), host);
        if (c.link)
            EXPECT_EQ(found, std::optional(QString::fromUtf8(*c.link))) << c.pasted;
        else
            EXPECT_EQ(found, std::nullopt) << c.pasted;
    }
    // The pasted text would pass with the real host, so the refusal comes from the empty host
    // alone.
    EXPECT_EQ(df::friendLinkIn(QStringLiteral("dovel.example/?add=mia"), QString()), std::nullopt)
        << "no host, no link";
}

TEST(HomeText, TheSwitchesTooltipsSayHowLongAFriendPopsUp)
{
    // The 30 passed here must not appear in the text, since a friend who is always on has no
    // pop-up time.
    EXPECT_EQ(df::alwaysOnTip(QStringLiteral("Bea"), true, 30),
              QStringLiteral("Bea is always on your screen. Turn off to see them only when they "
                             "send something."));
    // 90 seconds reads as 1 minute, the same wording stayText gives.
    EXPECT_EQ(df::alwaysOnTip(QStringLiteral("Bea"), false, 90),
              QStringLiteral("Bea pops up for 1 minute when they send something. Turn on to keep "
                             "them on your screen."));
    EXPECT_EQ(df::alwaysOnHeaderTip(45),
              QStringLiteral("On: the friend stays on your screen.\nOff: they pop up for 45 "
                             "seconds when they send something (change the time in Settings → "
                             "Desktop)."));
}

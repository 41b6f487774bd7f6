/*
 * Checks how a typed reminder line is read. parseReminder takes the line, the current time and the
 * friends' names, and gives either a request with due time, text and perhaps a friend, or a
 * problem with a message. One parameterized test runs the large table; its rows share a fixed
 * moment and list of names unless they bring their own, as those for Berlin's clock changes do.
 * Smaller tests cover the command word, the way a due time is shown, and odd lines for which only
 * general rules are checked. The current time is passed in with each call, so results do not
 * depend on the day of the run.
 */
#include <QTimeZone>
#include <df_core/reminder_parse.h>
#include <df_testkit/testkit.h>
#include <optional>
#include <ostream>

namespace {

using df::ReminderProblem;
using df::ReminderRequest;

// "Anna" is the start of "Anna Lee", so a search that stopped at the first match would leave "Lee"
// in the text.
const QStringList kNames { "Anna", "Anna Lee", "Bo", "Sam" };
// The answer when no time is recognised at all, as with "in 2 weeks", "midnight snack" without
// "at", or "at 5pm." with its full stop. Messages are compared word for word, so a new wording has
// to be changed here too.
const QString kSayWhen = QStringLiteral("Say when, like \"/reminder in 10 minutes stretch\" or "
                                        "\"/reminder at 3 pm call mom\".");
// The answer when the line has the form of a time but no clock shows it: 25:00, 13 pm, 0 am.
const QString kBadTime = QStringLiteral("That time does not look right.");
// Thirty days are still allowed, 31 are not. Amounts of 32 or 400 digits get this same message, so
// the number must neither wrap round to a small one nor fail when it is beyond a double.
const QString kTooFar = QStringLiteral("Reminders can be up to 30 days ahead.");

// The year is fixed at 2026, and the month comes before the day.
QDateTime utcAt(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

// Berlin is at +01:00 in winter and +02:00 in summer, which the rows use three ways. "in 1 day"
// adds 24 hours, so 14:20 on 28 March leads to 15:20 on the 29th. 2:30 on that day does not exist
// and moves on to 3:30. 2:30 on 25 October comes twice, and the +02:00 in the result marks the
// earlier one. None of the calls here names a skipped or doubled time itself, so each stands for
// one moment.
QDateTime berlinAt(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day),
                     QTime(hour, minute),
                     QTimeZone(QByteArrayLiteral("Europe/Berlin")));
}

// Tuesday 10 March 2026, 14:20.
const QDateTime kNow = utcAt(3, 10, 14, 20);

// Text from code points, so a case says exactly which units it holds.
QString cps(std::initializer_list<char32_t> points)
{
    return QString::fromUcs4(std::data(points), static_cast<qsizetype>(points.size()));
}
const QString kSmile = cps({ 0x1F642 }); // one surrogate pair

// Whether due is empty decides what a row expects and how its text is read. The defaults at the
// end let most rows stop early; as rows are filled by position, one that brings its own names has
// to give now as well.
struct ParseCase
{
    const char *name;
    QString line;
    // The expected due time in ISO form with its offset ("Z" for UTC), or empty for a problem.
    QString due;
    QString text; // the request's text, or the problem's message
    // No value stands for a reminder to oneself, which is also what "@me" gives.
    std::optional<QString> friendName = std::nullopt;
    QDateTime now = kNow;
    QStringList names = kNames;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReminderGrammar : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ReminderGrammar, ReadsTheLine)
{
    const ParseCase &c = GetParam();
    const df::ReminderParse parsed = df::parseReminder(c.line, c.now, c.names);
    if (c.due.isEmpty()) {
        // get_if gives null when the variant holds the other type, so a wrong outcome is reported
        // as a failed check and not as an exception.
        const auto *problem = std::get_if<ReminderProblem>(&parsed);
        ASSERT_NE(problem, nullptr) << "a request, not a problem";
        EXPECT_EQ(problem->message, c.text);
        return;
    }
    const auto *request = std::get_if<ReminderRequest>(&parsed);
    // What is streamed after the assertion is evaluated only when it fails, and then the variant
    // does hold a problem. On success std::get would throw here.
    ASSERT_NE(request, nullptr) << std::get<ReminderProblem>(parsed).message.toStdString();
    // The text form includes the offset, so a due time at the right moment but in the wrong zone
    // fails too.
    EXPECT_EQ(request->at.toString(Qt::ISODateWithMs), c.due);
    EXPECT_EQ(request->text, c.text);
    // The name is expected as the list spells it: "@anna lee" gives "Anna Lee".
    EXPECT_EQ(request->friendName, c.friendName);
}

// Well over the 100 units a text may have. The cut also respects pairs: 99 letters and an emoji
// are 101 units, and as unit 100 would be half of the emoji, the text ends after 99.
const QString k150 = QString(150, QLatin1Char('w'));

// An hour without am or pm means whichever of its two times comes next. At 14:20, "at 3" is 15:00
// and "at 8" is 20:00, but "at 2" is 02:00 tomorrow because 14:00 has passed, and "at 12" is
// midnight. With "tomorrow" the hour is taken as written, so 9 is 09:00. The text loses joining
// words such as "to" and "about" at its start, gets a capital, and becomes "Reminder" when nothing
// is left. A name is checked before the time: "@Zed stretch" lacks both and complains about the
// name.
INSTANTIATE_TEST_SUITE_P(
    Lines,
    ReminderGrammar,
    ::testing::Values(
        // What people type, read at Tuesday 10 March 14:20.
        ParseCase {
            "inMinutes", "/remind in 10 minutes stretch", "2026-03-10T14:30:00.000Z", "Stretch" },
        ParseCase { "atPm", "/reminder at 3 pm call mom", "2026-03-10T15:00:00.000Z", "Call mom" },
        ParseCase {
            "decimalHours", "/Reminder in 1.5h break", "2026-03-10T15:50:00.000Z", "Break" },
        ParseCase { "aSecond", "/remind in a sec", "2026-03-10T14:20:01.000Z", "Reminder" },
        ParseCase { "longerNameWins",
                    "/remind @Anna Lee tomorrow at 9 about the tickets",
                    "2026-03-11T09:00:00.000Z",
                    "The tickets",
                    "Anna Lee" },
        ParseCase { "bareEightIsEvening",
                    "/remind @Anna at 8 pizza",
                    "2026-03-10T20:00:00.000Z",
                    "Pizza",
                    "Anna" },
        ParseCase { "nameBeforeColon",
                    "/remind @Bo: at 6 pm call",
                    "2026-03-10T18:00:00.000Z",
                    "Call",
                    "Bo" },
        ParseCase { "atMeNoonIsTomorrow",
                    "/remind @me at noon lunch",
                    "2026-03-11T12:00:00.000Z",
                    "Lunch" },
        ParseCase { "midnight", "/remind at midnight", "2026-03-11T00:00:00.000Z", "Reminder" },
        ParseCase {
            "bareTwelveIsMidnight", "/remind at 12 lunch", "2026-03-11T00:00:00.000Z", "Lunch" },
        ParseCase {
            "bareTwoIsTomorrowMorning", "/remind at 2 tea", "2026-03-11T02:00:00.000Z", "Tea" },
        ParseCase { "tomorrowAm", "/remind tomorrow 7 am run", "2026-03-11T07:00:00.000Z", "Run" },
        ParseCase { "dottedAm", "/remind at 7:30 a.m. run", "2026-03-11T07:30:00.000Z", "Run" },
        ParseCase { "thirtyDays", "/remind in 30 days x", "2026-04-09T14:20:00.000Z", "X" },
        ParseCase { "meStaysAfterCommand",
                    "/remind me in half an hour to drink water",
                    "2026-03-10T14:50:00.000Z",
                    "Me to drink water" },
        ParseCase { "commandMidLine",
                    "please /remind me at 6 pm",
                    "2026-03-10T18:00:00.000Z",
                    "Please me" },
        ParseCase { "remindMeBeforeCommand",
                    "remind me to call mom at 5 pm /remind",
                    "2026-03-10T17:00:00.000Z",
                    "Call mom" },
        ParseCase {
            "bareThreeIsAfternoon", "/remind at 3 walk", "2026-03-10T15:00:00.000Z", "Walk" },
        ParseCase {
            "zeroMinutesIsNow", "/remind in 0 minutes go", "2026-03-10T14:20:00.000Z", "Go" },
        ParseCase { "joinerThenWord",
                    "/remind in 1 h - to call mom",
                    "2026-03-10T15:20:00.000Z",
                    "Call mom" },
        ParseCase { "wordWithoutSpaceStays",
                    "/remind in 1 h to: call",
                    "2026-03-10T15:20:00.000Z",
                    "To: call" },
        ParseCase { "nameAsInList",
                    "/remind @anna lee at 5 pm x",
                    "2026-03-10T17:00:00.000Z",
                    "X",
                    "Anna Lee" },
        ParseCase { "laterAtStays",
                    "/remind @Sam at 5 pm mail a@b.c",
                    "2026-03-10T17:00:00.000Z",
                    "Mail a@b.c",
                    "Sam" },
        // Names with pattern characters are compared as text.
        ParseCase { "nameWithPlus",
                    "/remind @C++ at 5 pm build",
                    "2026-03-10T17:00:00.000Z",
                    "Build",
                    "C++",
                    kNow,
                    { "Bo", "C++", "(Bo)" } },
        ParseCase { "nameInBrackets",
                    "/remind @(Bo) at 5 pm x",
                    "2026-03-10T17:00:00.000Z",
                    "X",
                    "(Bo)",
                    kNow,
                    { "Bo", "C++", "(Bo)" } },
        ParseCase { "emptyNameIgnored",
                    "/remind @ at 5 pm x",
                    "",
                    "Add a friend's name after @.",
                    std::nullopt,
                    kNow,
                    { "", "Bo" } },
        // Text length.
        ParseCase { "cutToHundred",
                    "/remind in 1 min " + k150,
                    "2026-03-10T14:21:00.000Z",
                    "W" + QString(99, QLatin1Char('w')) },
        ParseCase { "cutBeforeEmoji",
                    "/remind in 1 min " + QString(99, QLatin1Char('a')) + kSmile,
                    "2026-03-10T14:21:00.000Z",
                    "A" + QString(98, QLatin1Char('a')) },
        ParseCase { "emojiFirstKept",
                    "/remind in 1 min " + kSmile + " ok",
                    "2026-03-10T14:21:00.000Z",
                    kSmile + " ok" },
        // Problems.
        ParseCase { "thirtyOneDays", "/remind in 31 days x", "", kTooFar },
        ParseCase {
            "hugeAmount", "/remind in 99999999999999999999999999999999 days x", "", kTooFar },
        ParseCase { "amountBeyondDouble",
                    "/remind in " + QString(400, QLatin1Char('9')) + " s",
                    "",
                    kTooFar },
        ParseCase { "weeksAreNoUnit", "/remind in 2 weeks x", "", kSayWhen },
        ParseCase { "noTime", "/remind stretch", "", kSayWhen },
        ParseCase { "bareMidnightDoesNotCount", "/remind midnight snack", "", kSayWhen },
        ParseCase { "timeBeforeFullStop", "/remind at 5pm. x", "", kSayWhen },
        ParseCase { "hourTooLarge", "/remind at 25:00 x", "", kBadTime },
        ParseCase { "pmAfterTwelve", "/remind at 13 pm x", "", kBadTime },
        ParseCase { "zeroAm", "/remind at 0 am x", "", kBadTime },
        ParseCase { "unknownName",
                    "/remind @annabel at 5 pm x",
                    "",
                    "No friend called \"annabel\". Use a friend's name after @." },
        ParseCase { "meWithComma",
                    "/remind @me, at 5 pm x",
                    "",
                    "No friend called \"me,\". Use a friend's name after @." },
        ParseCase { "nothingAfterAt", "/remind @ at 5 pm x", "", "Add a friend's name after @." },
        ParseCase { "nameCheckedBeforeTime",
                    "/remind @Zed stretch",
                    "",
                    "No friend called \"Zed\". Use a friend's name after @." },
        // Berlin, where the clocks go forward on 29 March and back on 25 October.
        ParseCase { "noonAcrossSpringForward",
                    "/remind at noon",
                    "2026-03-29T12:00:00.000+02:00",
                    "Reminder",
                    std::nullopt,
                    berlinAt(3, 28, 15, 0) },
        ParseCase { "skippedTimeMovesOn",
                    "/remind tomorrow at 2:30 x",
                    "2026-03-29T03:30:00.000+02:00",
                    "X",
                    std::nullopt,
                    berlinAt(3, 28, 14, 20) },
        ParseCase { "dayIsElapsedTime",
                    "/remind in 1 day x",
                    "2026-03-29T15:20:00.000+02:00",
                    "X",
                    std::nullopt,
                    berlinAt(3, 28, 14, 20) },
        ParseCase { "doubledTimeTakesEarlier",
                    "/remind tomorrow at 2:30 x",
                    "2026-10-25T02:30:00.000+02:00",
                    "X",
                    std::nullopt,
                    berlinAt(10, 24, 14, 20) },
        ParseCase { "bareHourAfterFallBack",
                    "/remind at 9 x",
                    "2026-10-25T21:00:00.000+01:00",
                    "X",
                    std::nullopt,
                    berlinAt(10, 25, 10, 0) }));

struct CommandCase
{
    const char *line;
    bool command;
};

// The command counts in any letter case and anywhere in the line, but only as a whole word:
// "/reminders" and "a/remind" fail on the character after or before it, while a tab in front is as
// good as a space.
TEST(ReminderGrammar, KnowsACommandWord)
{
    const CommandCase cases[] = {
        { "/remind in 5 min x", true },
        { "  /reminder at 3 pm", true },
        { "please /remind me at 6 pm", true },
        { "/Remind x", true },
        { "/REMINDER x", true },
        { "see\t/remind", true },
        { "/reminders", false },
        { "/remindme at 5", false },
        { "hello /remindme", false },
        { "a/remind at 5", false },
        { "remind me at 5", false },
        { "", false },
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(df::isReminderCommand(QString::fromUtf8(c.line)), c.command) << c.line;
}

// Here at is the moment to show and now the moment it is read from; both carry a zone, and the
// zone of now decides.
struct TimeCase
{
    const char *name;
    QDateTime at;
    QDateTime now;
    const char *reads;
};

TEST(ReminderGrammar, ReadsTimesAsPeopleDo)
{
    // Dates are day before month, so "9/4" is 9 April, and hour 0 reads as 12 am. "tomorrow" goes
    // by the calendar and not by hours: from 23:00, half past midnight is 90 minutes away and
    // still tomorrow. 23:30 UTC on 10 March is 00:30 on the 11th in Berlin, which makes it
    // tomorrow for a reader there.
    const TimeCase cases[] = {
        { "justAfterMidnight", utcAt(3, 10, 0, 5), kNow, "12:05 am" },
        { "noonTomorrow", utcAt(3, 11, 12, 0), kNow, "tomorrow 12:00 pm" },
        { "anotherDay", utcAt(4, 9, 14, 20), kNow, "9/4 2:20 pm" },
        { "afternoon", utcAt(3, 10, 15, 5), kNow, "3:05 pm" },
        { "yearEnd", utcAt(12, 25, 23, 59), kNow, "25/12 11:59 pm" },
        // The day the clocks go back has 25 hours; the next morning is still tomorrow.
        { "tomorrowAfterLongDay",
          berlinAt(10, 26, 9, 0),
          berlinAt(10, 25, 10, 0),
          "tomorrow 9:00 am" },
        { "shortDayTomorrow", berlinAt(3, 29, 0, 30), berlinAt(3, 28, 23, 0), "tomorrow 12:30 am" },
        // A time from elsewhere is read in the zone of now.
        { "utcReadInBerlin", utcAt(3, 10, 23, 30), berlinAt(3, 10, 14, 0), "tomorrow 12:30 am" },
    };
    for (const TimeCase &c : cases)
        EXPECT_EQ(df::reminderTime(c.at, c.now), QString::fromUtf8(c.reads)) << c.name;
}

TEST(ReminderGrammar, NeverThrowsOnOddLines)
{
    // These lines have no fixed answer here. Either outcome is accepted, and an exception that
    // escapes parseReminder fails the test.
    const QString odd[] = {
        QString(),
        QStringLiteral("@"),
        QStringLiteral("/remind @"),
        QStringLiteral("/remind in .5 h"),
        QStringLiteral("/remind at 99:99 pm"),
        QStringLiteral("/remind tomorrow"),
        QString(5000, QLatin1Char('@')),
        "/remind in 1 h " + QString(QChar(0xD83D)), // a lone half of a pair
        QStringLiteral("/remind at 7 p.m.x"),
    };
    for (const QString &line : odd) {
        const df::ReminderParse parsed = df::parseReminder(line, kNow, kNames);
        if (const auto *request = std::get_if<ReminderRequest>(&parsed)) {
            // A request is never due before now. The line is cut to 40 units in the message
            // because one of them is 5000 long.
            EXPECT_GE(request->at, kNow) << line.left(40).toStdString();
            // Holds even for a line with nothing but a time, since a default text fills the gap.
            EXPECT_FALSE(request->text.isEmpty());
            // The cap counts UTF-16 units, so an emoji uses up two of them.
            EXPECT_LE(request->text.size(), df::kReminderTextUnits);
        }
    }
}

} // namespace

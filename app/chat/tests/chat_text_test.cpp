// The texts the chat pane makes from times and moments.
#include "../../state/tests/state_support.h"
#include "chat/chat_text.h"
#include "chat/chat_widgets.h"

namespace df {
namespace {

// Checks the chat's wording with tables of cases, each holding an input and the exact text
// expected for it. Times are built in the machine's own time zone by one helper, so the expected
// texts hold wherever the tests run. The first table covers the short and the long form of a time,
// the second the lines of a message bubble, which use the short form again. The current time is
// passed in as a fixed value, so no result depends on the day of the run.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

TEST(ChatText, TimeAndWhenTexts)
{
    const QDateTime now = local(2026, 3, 7, 18, 45);
    // One instant with its short text, which depends on now, and its long text, which does not.
    struct Case
    {
        QDateTime at;
        const char *time;
        const char *when;
    };
    // The short text drops the date only when the whole calendar date equals that of now. With now
    // at 7 March 18:45, 13:05 that day gives "1:05 pm", and 23:59 gives a bare time too although
    // it is still to come. 9:30 the day before gives "6/3 9:30 am", day before month. Hours 0 and
    // 12 both print as 12, told apart by am and pm.
    for (const Case &c : {
             Case { local(2026, 3, 7, 0, 0), "12:00 am", "7 Mar, 12:00 am" },
             Case { local(2026, 3, 7, 12, 0), "12:00 pm", "7 Mar, 12:00 pm" },
             Case { local(2026, 3, 7, 13, 5), "1:05 pm", "7 Mar, 1:05 pm" },
             Case { local(2026, 3, 7, 23, 59), "11:59 pm", "7 Mar, 11:59 pm" },
             Case { local(2026, 3, 6, 9, 30), "6/3 9:30 am", "6 Mar, 9:30 am" },
             Case { local(2026, 3, 8, 0, 0), "8/3 12:00 am", "8 Mar, 12:00 am" },
             Case { local(2025, 12, 31, 12, 7), "31/12 12:07 pm", "31 Dec, 12:07 pm" },
             // The same day and month of another year is another day.
             Case { local(2025, 3, 7, 10, 0), "7/3 10:00 am", "7 Mar, 10:00 am" },
         }) {
        SCOPED_TRACE(c.at.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(timeText(c.at, now), QString::fromUtf8(c.time));
        EXPECT_EQ(whenText(c.at), QString::fromUtf8(c.when));
        // The same instant given in UTC reads the same: the texts are in local time.
        EXPECT_EQ(timeText(c.at.toUTC(), now.toUTC()), QString::fromUtf8(c.time));
    }
}

TEST(ChatText, BubbleLinesTellSparkOwnerAndTone)
{
    const Catalogue catalogue = testing::testCatalogue();
    const QDateTime now = local(2026, 3, 7, 18, 0);
    const double today = double(local(2026, 3, 7, 9, 30).toSecsSinceEpoch());
    const double yesterday = double(local(2026, 3, 6, 21, 0).toSecsSinceEpoch());
    // The id is in mixed case on purpose: the cases send from "me-1" and "ME-1", and both must
    // count as the user's own.
    const api::Profile me(std::make_shared<Json>(testing::person(QStringLiteral("Me-1"), {})));
    struct Case
    {
        const char *name;
        const char *sender;
        double date;
        const char *spark; // "" for none
        const char *tone;
        bool withOwn;
        const char *sparkLine;
        const char *timeLine;
        bool own;
        bool partner;
    };
    // An own message gets " · Sent ✓" after its time, a friend's only the time. A spark missing
    // from the catalogue, such as "comet", still gets a line, with the general word "Spark" in
    // place of a title.
    for (const Case &c : {
             Case { "own, today",
                    "me-1",
                    today,
                    "",
                    "friendly",
                    true,
                    "",
                    "9:30 am · Sent ✓",
                    true,
                    false },
             Case { "own, another day, a known spark",
                    "ME-1",
                    yesterday,
                    "rain",
                    "friendly",
                    true,
                    "✧ Rain",
                    "6/3 9:00 pm · Sent ✓",
                    true,
                    false },
             Case { "the friend's, a spark not in the catalogue",
                    "B1",
                    today,
                    "comet",
                    "partner",
                    true,
                    "✧ Spark",
                    "9:30 am",
                    false,
                    true },
             Case { "without an own profile nothing is own",
                    "Me-1",
                    today,
                    "",
                    "partner",
                    false,
                    "",
                    "9:30 am",
                    false,
                    true },
         }) {
        SCOPED_TRACE(c.name);
        Json json = testing::moment(QStringLiteral("m"),
                                    QString::fromUtf8(c.sender),
                                    QStringLiteral("x"),
                                    c.date,
                                    QString::fromUtf8(c.spark),
                                    QStringLiteral("hi"));
        json["tone"] = c.tone;
        const api::Moment moment(std::make_shared<Json>(std::move(json)));
        // Without a profile there is nothing to compare the sender with, so even "Me-1" comes out
        // as somebody else's message.
        const std::optional<api::Profile> own
            = c.withOwn ? std::optional<api::Profile>(me) : std::nullopt;
        const BubbleContent content = bubbleContent(moment, own, catalogue, now);
        EXPECT_EQ(content.sparkLine, QString::fromUtf8(c.sparkLine));
        EXPECT_EQ(content.text, QStringLiteral("hi"));
        EXPECT_EQ(content.timeLine, QString::fromUtf8(c.timeLine));
        EXPECT_EQ(content.own, c.own);
        EXPECT_EQ(content.partner, c.partner);
    }
}

} // namespace
} // namespace df

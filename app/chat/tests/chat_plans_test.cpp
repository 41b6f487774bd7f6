// Sparks and plans in the chat pane: a tapped spark previewed, planned and sent, the send-later
// pickers, and the strip of what is planned for the friend.
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "chat/planned_strip.h"
#include "chat_pane_fixture.h"
#include "tests/themed.h"
#include "widgets/theme_colors.h"

#include <QDir>
#include <QTest>
#include <QToolButton>
#include <df_build/paths.h>

namespace df {
namespace {

using namespace testing;

// Runs one tap through five combinations of service, preview chip and chosen time. The `outcome`
// column drives the checks: a preview leaves the inputs as they were, while a send or a plan
// empties the composer. A plan also uses up the chosen time.
TEST_F(Chat, SparkTapPreviewsThenPlansThenSends)
{
    struct Case
    {
        const char *name;
        bool sendLater;
        bool preview;
        bool timeChosen;
        const char *outcome; // "preview", "plan" or "send"
    };
    // The fourth row sets the order of precedence: with both the preview chip and a time set, the
    // tap previews, nothing is planned, and the time is still there for a later tap.
    for (const Case &c : {
             Case { "plain", true, false, false, "send" },
             Case { "without sending later", false, false, false, "send" },
             Case { "preview", true, true, false, "preview" },
             Case { "preview wins over a chosen time", true, true, true, "preview" },
             Case { "a chosen time plans", true, false, true, "plan" },
         }) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the state and the recorded requests and plans start
        // afresh here. Otherwise one case's send or plan would be counted in the next.
        state = makeState();
        network.requests.clear();
        sends.planned.clear();
        sends.adds.clear();
        ChatPane &chat = open(c.sendLater ? withSends() : ChatServices {});
        // The spaces are deliberate: a send or a plan carries the trimmed "hello", while a preview
        // must leave " hello " in the box exactly as typed.
        chat.composer()->setText(QStringLiteral(" hello "));
        if (c.timeChosen) {
            ASSERT_TRUE(choose(QDateTime(QDate(2026, 3, 2), QTime(10, 30))));
        }
        if (c.preview)
            chat.previewChip()->click();

        tapSpark("Stars");
        const QString outcome = QString::fromUtf8(c.outcome);
        EXPECT_EQ(state->shows().size(), outcome == u"preview" ? 1 : 0);
        EXPECT_EQ(sentMoments(),
                  outcome == u"send" ? QStringList { QStringLiteral("wave|stars|hello") }
                                     : QStringList());
        EXPECT_EQ(sends.planned.size(), outcome == u"plan" ? 1 : 0);
        EXPECT_EQ(chat.composer()->text(),
                  outcome == u"preview" ? QStringLiteral(" hello ") : QString());
        // A time outlives a preview but not a plan: the fourth row expects it still set, the fifth
        // expects it gone. The first three rows never had one.
        EXPECT_EQ(chat.chosenTime().has_value(), c.timeChosen && outcome != u"plan");
        if (outcome == u"plan") {
            EXPECT_EQ(sends.planned.first().text, QStringLiteral("hello"));
            EXPECT_EQ(sends.planned.first().sparkId, QStringLiteral("stars"));
            EXPECT_EQ(messages->current(),
                      QStringLiteral("Stars will be sent on 2 Mar, 10:30 am. Keep Dovel Fennet "
                                     "running then."));
            EXPECT_EQ(chat.sendLaterChip()->text(), QStringLiteral("Send later"));
        }
        // Let go at the end of the case, so the next one replaces `state` and opens its own pane
        // only after this host is gone.
        host.reset();
    }
}

TEST_F(Chat, ASentSparkComesBackAsAWaveWithItsTitle)
{
    // The relay keeps what is sent; the next sync brings it back as the newest moment.
    handlers[QStringLiteral("POST v2/moments")] = [this](const FakeRequest &request) {
        Json sent = *request.body;
        sent["sender"] = kMe.toStdString();
        sent["date"] = at();
        world["moments"].push_back(sent);
        return Answer::json(Json::object());
    };
    ChatPane &chat = open();
    chat.composer()->setText(QStringLiteral("look up tonight"));
    tapSpark("Stars");
    tick();

    const QList<Bubble *> bubbles = chat.conversation()->bubbles();
    // Exactly one bubble: the spark must not show once for the tap and again when the sync returns
    // it.
    ASSERT_EQ(bubbles.size(), 1);
    EXPECT_EQ(bubbles[0]->content().sparkLine, QStringLiteral("✧ Stars"));
    EXPECT_EQ(bubbles[0]->content().text, QStringLiteral("look up tonight"));
    // Only the ending is compared, since the line begins with a time that depends on the clock.
    EXPECT_TRUE(bubbles[0]->content().timeLine.endsWith(QStringLiteral(" · Sent ✓")));
    EXPECT_EQ(chat.stage()->playingSender(), kMe);
    ASSERT_TRUE(chat.stage()->playingGesture());
    EXPECT_EQ(chat.stage()->playingGesture()->id, QStringLiteral("wave"));
}

// A refusal must change nothing: the text and the time stay for another try, no plan is added, and
// the spark is not sent at once instead. The picker accepts both times; the refusal comes at the
// tap.
TEST_F(Chat, ARefusedPlanKeepsTheInputsAndSaysWhy)
{
    struct Case
    {
        const char *name;
        int minutesAhead;
        int alreadyPlanned;
        const char *message;
    };
    // Both rows sit on a limit. Zero minutes ahead is the current minute, which no longer counts
    // as the future. Twenty existing plans make this the twenty-first, though its time, two hours
    // ahead, is fine.
    for (const Case &c :
         { Case { "the time has come", 0, 0, "Choose a time in the future." },
           Case {
               "twenty planned", 120, 20, "You can plan up to 20 sparks. Remove one first." } }) {
        SCOPED_TRACE(c.name);
        state = makeState();
        sends.planned.clear();
        // These plans are for B2, while the open pane is B1's, as the strip test below shows. The
        // limit therefore counts plans for other friends too, not just those in view.
        for (int i = 0; i < c.alreadyPlanned; ++i)
            sends.planned << ScheduledSend { QString::number(i),
                                             QStringLiteral("B2"),
                                             QStringLiteral("rain"),
                                             {},
                                             localNow().addDays(2) };
        ChatPane &chat = open(withSends());
        const QDateTime when = localNow().addSecs(c.minutesAhead * 60);
        ASSERT_TRUE(choose(when));
        chat.composer()->setText(QStringLiteral("later, love"));
        tapSpark("Rain");

        EXPECT_EQ(messages->current(), QString::fromUtf8(c.message));
        EXPECT_EQ(chat.composer()->text(), QStringLiteral("later, love"));
        ASSERT_TRUE(chat.chosenTime().has_value());
        // The pickers work in whole minutes, so the seconds of `when` are dropped before
        // comparing. For example, 10:30:45 is kept as 10:30:00.
        EXPECT_EQ(*chat.chosenTime(),
                  QDateTime(when.date(), QTime(when.time().hour(), when.time().minute())));
        EXPECT_EQ(sends.planned.size(), c.alreadyPlanned);
        EXPECT_TRUE(sentMoments().isEmpty());
        host.reset();
    }
}

TEST_F(Chat, PickingATimeKeepsTheEarlierChoiceWhenCancelled)
{
    ChatPane &chat = open(withSends());
    const QDateTime first = localNow().addDays(3);
    ASSERT_TRUE(choose(QDateTime(first.date(), QTime(15, 7))));
    // Three days after the fixture's starting day is 4 Mar, so this text relies on its clock
    // starting on 1 Mar. 15:07 is written as 3:07 pm.
    EXPECT_EQ(chat.sendLaterChip()->text(), QStringLiteral("On 4 Mar, 3:07 pm"));
    EXPECT_TRUE(chat.sendLaterChip()->isChecked());

    // Cancelled at the day, then at the time: the choice stays. The pickers open at it.
    for (const bool atDay : { true, false }) {
        chat.sendLaterChip()->click();
        drain();
        auto *dates = shown<DatePicker>(&chat);
        ASSERT_TRUE(dates);
        EXPECT_EQ(dates->date(), first.date());
        // The calendar offers today up to 365 days ahead, both ends included.
        EXPECT_EQ(dates->calendar()->minimumDate(), localNow().date());
        EXPECT_EQ(dates->calendar()->maximumDate(), localNow().addDays(365).date());
        if (atDay) {
            dates->reject();
        } else {
            // Picks a different day before cancelling at the time. If the day were stored as soon
            // as it was accepted, the choice would now be 5 Mar and the check below would fail.
            dates->calendar()->setSelectedDate(first.date().addDays(1));
            dates->accept();
            drain();
            auto *times = shown<TimePicker>(&chat);
            ASSERT_TRUE(times);
            EXPECT_EQ(times->time(), QTime(15, 7));
            times->reject();
        }
        drain();
        EXPECT_EQ(chat.chosenTime(), QDateTime(first.date(), QTime(15, 7)));
    }

    chat.forgetTimeButton()->click();
    EXPECT_FALSE(chat.chosenTime());
    EXPECT_EQ(chat.sendLaterChip()->text(), QStringLiteral("Send later"));
    EXPECT_FALSE(chat.sendLaterChip()->isChecked());
}

TEST_F(Chat, PlannedStripShowsTheFriendsPlansThenTheNotice)
{
    ChatPane &chat = open(withSends());
    ASSERT_FALSE(chat.plannedStrip()->isVisible());
    const QDateTime day = QDateTime(QDate(2026, 3, 5), QTime(15, 7));
    // The second plan's id differs from the friend's only in case, and must count as someone
    // else's. The third has a spark with no title to show, so its chip says "Spark"; its time is 7
    // Mar 15:07 less fifteen hours, which is 12:07 am that day.
    sends.planned = {
        { QStringLiteral("p1"), QStringLiteral("B1"), QStringLiteral("rain"), {}, day },
        { QStringLiteral("p2"), QStringLiteral("b1"), QStringLiteral("rain"), {}, day },
        { QStringLiteral("p3"),
          QStringLiteral("B1"),
          QStringLiteral("comet"),
          {},
          day.addDays(2).addSecs(-15 * 3600) },
    };
    sends.report(QStringLiteral("A spark for Bea was planned for a time this computer was off, "
                                "so it was not sent."));
    PlannedStrip *strip = chat.plannedStrip();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->chipTexts(),
              QStringList({ QStringLiteral("Rain · 5 Mar, 3:07 pm"),
                            QStringLiteral("Spark · 7 Mar, 12:07 am") }));
    EXPECT_EQ(strip->noticeText(), QString()) << "plans first";

    // Each click takes its chip away; the next chip's control is looked up again.
    while (!strip->removeButtons().isEmpty()) {
        QToolButton *remove = strip->removeButtons().first();
        EXPECT_EQ(remove->toolTip(), QStringLiteral("Do not send"));
        remove->click();
        drain();
        // Widgets handed to deleteLater() can outlast ordinary event processing when no event loop
        // is running. Sending their delete events here makes sure the old chip is gone before the
        // buttons are looked up again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(sends.planned.size(), 1) << "only the other id's plan stays";
    EXPECT_TRUE(strip->chipTexts().isEmpty());
    EXPECT_TRUE(strip->isVisible());
    // The notice was held back while there were chips; with the last one removed it takes their
    // place, so the strip stays visible.
    EXPECT_EQ(strip->noticeText(), *sends.notice());

    // OK clears the notice in the service as well as on screen. With neither plans nor notice
    // left, the strip hides.
    strip->okButton()->click();
    EXPECT_FALSE(sends.notice());
    EXPECT_FALSE(strip->isVisible());
}

// Adds the two-step way to the time picker for the tests below. They must call open() first, since
// the helper works on the fixture's `pane`.
class SendLater : public Chat
{
protected:
    // The time picker, opened over `day` at `start` (chosen through the pickers first).
    TimePicker *openTimes(const QDateTime &start)
    {
        // Choosing `start` first makes the pickers reopen at it, so accepting the day unchanged
        // leads to a box showing that time. A null result means a step failed, and callers assert
        // on it.
        if (!choose(start))
            return nullptr;
        pane->sendLaterChip()->click();
        drain();
        auto *dates = shown<DatePicker>(pane);
        if (!dates)
            return nullptr;
        dates->accept();
        drain();
        return shown<TimePicker>(pane);
    }
};

TEST_F(SendLater, ATypedTimeIsTheTimeChosen)
{
    ChatPane &chat = open(withSends());
    // Two days ahead, so the special reading of bare hours for today, tested further down, does
    // not come into play.
    const QDate day = localNow().addDays(2).date();
    const QTime afternoon(13, 28); // the box shows "1:28 pm"
    const QTime morning(9, 5);
    struct Case
    {
        const char *typed;
        QTime start;
        QTime chosen; // invalid: the box takes no time, OK is off and Enter does nothing
    };
    // An hour without am or pm takes the half the box showed: "3" is 15:00 from 1:28 pm but 3:00
    // from 9:05 am. Bare "12" is noon even from a morning time. Hours 0 and 13 upwards are read on
    // the 24-hour clock and refuse am or pm, and minutes need two digits, so "3:5" is refused.
    const Case cases[] = {
        { "3", afternoon, QTime(15, 0) },         { "3", morning, QTime(3, 0) },
        { "330", afternoon, QTime(15, 30) },      { "3:30", afternoon, QTime(15, 30) },
        { "3:30 am", afternoon, QTime(3, 30) },   { "3:30pm", morning, QTime(15, 30) },
        { "15:30", morning, QTime(15, 30) },      { "1530", morning, QTime(15, 30) },
        { "0:15", afternoon, QTime(0, 15) },      { "12", morning, QTime(12, 0) },
        { "12 am", afternoon, QTime(0, 0) },      { "12 PM", morning, QTime(12, 0) },
        { "9.45 a.m.", afternoon, QTime(9, 45) }, { " 7 P.M. ", morning, QTime(19, 0) },
        { "11:05", afternoon, QTime(23, 5) },     { "25", afternoon, QTime() },
        { "3:60", afternoon, QTime() },           { "3:5", afternoon, QTime() },
        { "13 pm", afternoon, QTime() },          { "0 am", afternoon, QTime() },
        { "noon", afternoon, QTime() },           { "12345", afternoon, QTime() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        TimePicker *times = openTimes(QDateTime(day, c.start));
        ASSERT_TRUE(times);
        ASSERT_EQ(times->editor()->text(), clockText(c.start));
        // The box opens with its time selected: what is typed replaces it.
        QTest::keyClicks(times->editor(), QString::fromUtf8(c.typed));
        // The text stays as typed for now; the box rewrites it only when editing is finished.
        EXPECT_EQ(times->editor()->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(times->okButton()->isEnabled(), c.chosen.isValid());
        QTest::keyClick(times->editor(), Qt::Key_Return);
        drain();
        if (c.chosen.isValid()) {
            EXPECT_FALSE(shown<TimePicker>(&chat));
            EXPECT_EQ(chat.chosenTime(), QDateTime(day, c.chosen));
            EXPECT_EQ(chat.sendLaterChip()->text(),
                      QStringLiteral("On ") + whenText(QDateTime(day, c.chosen)));
        } else {
            // Comparing the pointer shows that Enter left this same picker open, rather than
            // closing it and opening another.
            ASSERT_EQ(shown<TimePicker>(&chat), times) << "still open";
            times->reject();
            drain();
            // The time left is the one openTimes() chose, so the refused text never reached the
            // pane.
            EXPECT_EQ(chat.chosenTime(), QDateTime(day, c.start));
        }
    }

    // The arrow keys step the hour or the minutes, whichever the cursor is in; the box says
    // how it read a typed time once the typing is done.
    TimePicker *times = openTimes(QDateTime(day, afternoon));
    ASSERT_TRUE(times);
    QTest::keyClick(times->editor(), Qt::Key_Home);
    QTest::keyClick(times->editor(), Qt::Key_Up);
    EXPECT_EQ(times->editor()->text(), QStringLiteral("2:28 pm"));
    // The end of the text, after "pm", still counts as the minutes. The second Down has no End
    // before it, so the cursor must stay in that part when the box rewrites its text: 28, 27, 26.
    QTest::keyClick(times->editor(), Qt::Key_End);
    QTest::keyClick(times->editor(), Qt::Key_Down);
    QTest::keyClick(times->editor(), Qt::Key_Down);
    EXPECT_EQ(times->editor()->text(), QStringLiteral("2:26 pm"));
    times->editor()->selectAll();
    QTest::keyClicks(times->editor(), QStringLiteral("1745"));
    // Emitted by hand, because pressing Return would also close the picker before the rewritten
    // text could be read.
    Q_EMIT times->editor()->editingFinished();
    EXPECT_EQ(times->editor()->text(), QStringLiteral("5:45 pm"));
    QTest::keyClick(times->editor(), Qt::Key_Return);
    drain();
    EXPECT_EQ(chat.chosenTime(), QDateTime(day, QTime(17, 45)));
}

// Today, a bare hour is the next of its two to come: at 10 am, "4" is this afternoon's, not the
// morning gone by; when both are still to come, or both are gone, the half the box showed decides.
TEST_F(SendLater, TodayABareHourIsTheNextToCome)
{
    ChatPane &chat = open(withSends());
    const QDateTime now = localNow();
    // Ten o'clock today if it is still ahead, otherwise tomorrow's, so the clock is only ever
    // moved forward. `today` is then taken from the moved clock.
    const QDateTime tenAm(now.date().addDays(now.time() < QTime(10, 0) ? 0 : 1), QTime(10, 0));
    clock.advance(std::chrono::milliseconds(now.msecsTo(tenAm)));
    ASSERT_EQ(localNow(), tenAm);
    const QDate today = tenAm.date();
    struct Case
    {
        const char *typed;
        QDate day;
        QTime chosen;
    };
    // At 10 am, "9:30" has missed its morning by half an hour and becomes 21:30. "4 am" is kept
    // although it is past: the picker does not refuse past times, the tap on a spark does.
    const Case cases[] = {
        { "4", today, QTime(16, 0) }, // 4 am is gone
        { "9:30", today, QTime(21, 30) },
        { "11", today, QTime(11, 0) }, // both to come: the box showed 11 am
        { "4", today.addDays(1), QTime(4, 0) }, // another day: the box's half
        { "4 am", today, QTime(4, 0) }, // said outright, taken as said
    };
    for (const Case &c : cases) {
        // "4" appears twice in the table, so the day is added to tell the two rows apart in a
        // failure.
        SCOPED_TRACE(std::string(c.typed) + " on " + c.day.toString().toStdString());
        TimePicker *times = openTimes(QDateTime(c.day, QTime(11, 0)));
        ASSERT_TRUE(times);
        QTest::keyClicks(times->editor(), QString::fromUtf8(c.typed));
        QTest::keyClick(times->editor(), Qt::Key_Return);
        drain();
        EXPECT_EQ(chat.chosenTime(), QDateTime(c.day, c.chosen));
    }
}

TEST_F(SendLater, BothPickersTakeTheAppsLookAndTheDaysArrowsHaveNames)
{
    df::testing::Themed themed;
    ChatPane &chat = open(withSends());
    chat.sendLaterChip()->click();
    drain();
    auto *dates = shown<DatePicker>(&chat);
    ASSERT_TRUE(dates);
    df::testing::settle();
    QCalendarWidget *calendar = dates->calendar();

    // The month arrows, by the names a screen reader says, turn the month.
    const int month = calendar->monthShown();
    // Forward comes first, because the calendar's earliest date is today and there may be no month
    // to go back to. The two steps then cancel out, which the check after the loop relies on.
    for (const auto &[name, step] : { std::pair { "Next month", 1 }, { "Previous month", -1 } }) {
        SCOPED_TRACE(name);
        QToolButton *arrow = nullptr;
        for (QToolButton *b : calendar->findChildren<QToolButton *>())
            if (b->accessibleName() == QString::fromUtf8(name) && b->isVisible())
                arrow = b;
        ASSERT_TRUE(arrow);
        EXPECT_FALSE(arrow->icon().isNull());
        const int before = calendar->monthShown();
        arrow->click();
        // Months run from 1 to 12, so the sum is done from zero. December forward gives (11 + 1 +
        // 12) % 12 + 1 = 1; January back gives (0 - 1 + 12) % 12 + 1 = 12. The added 12 keeps the
        // remainder from going negative.
        EXPECT_EQ(calendar->monthShown(), (before - 1 + step + 12) % 12 + 1);
    }
    EXPECT_EQ(calendar->monthShown(), month);

    // The title shows whole: in the dialog, and in a title bar as wide as the dialog beside
    // the bar's three buttons.
    QLabel *heading = labelWhere(dates, [](const QString &t) { return t == u"Send on"; });
    ASSERT_TRUE(heading);
    EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()));
    const QString barTitle = dates->windowTitle() + QStringLiteral(" — Dovel Fennet");
    // Allows 46 pixels for each of the three buttons, 138 in all, on top of the title's own width.
    EXPECT_GE(dates->width(), dates->fontMetrics().horizontalAdvance(barTitle) + 3 * 46);

    // The days in the theme: the chosen day in plum, the weekends not in the stock red.
    const QImage days = calendar->grab().toImage();
    // Saving an image does not create its folder, so the folder has to exist before either
    // screenshot is written.
    QDir().mkpath(df::paths::screenshots());
    EXPECT_TRUE(dates->grab().save(df::paths::screenshots() + QStringLiteral("/send-on-day.png")));
    int plum = 0;
    int red = 0;
    for (int y = 0; y < days.height(); ++y)
        for (int x = 0; x < days.width(); ++x) {
            // The mask drops the alpha byte, so only red, green and blue are compared. Each match
            // must be exact; blended edges of text or shapes do not count.
            const QRgb pixel = days.pixel(x, y) & 0xFFFFFF;
            plum += pixel == (ThemeColors {}.plum.rgb() & 0xFFFFFF);
            red += pixel == 0xFF0000;
        }
    EXPECT_GT(plum, 100) << "the chosen day";
    EXPECT_EQ(red, 0) << "the weekends";
    // On the dialogs' cream surface, the month bar too.
    const QColor cream = ThemeColors {}.cream;
    EXPECT_EQ(dates->grab().toImage().pixelColor(4, 4), cream);
    // This is the object name Qt itself gives the month bar inside its calendar. Should Qt rename
    // it, the assert below fails rather than the pixel check reading a null widget.
    QWidget *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->grab().toImage().pixelColor(bar->width() / 2, 1), cream);

    dates->accept();
    drain();
    auto *times = shown<TimePicker>(&chat);
    ASSERT_TRUE(times);
    df::testing::settle();
    EXPECT_TRUE(times->grab().save(df::paths::screenshots() + QStringLiteral("/send-at-time.png")));
    EXPECT_EQ(times->grab().toImage().pixelColor(4, 4), cream);
    const QImage ok = times->okButton()->grab().toImage();
    // Sampled near the left edge at half height, to land on the button's fill and not on its
    // label.
    EXPECT_EQ(ok.pixelColor(16, ok.height() / 2), ThemeColors {}.plum);
    EXPECT_GE(times->width(),
              times->fontMetrics().horizontalAdvance(times->windowTitle()
                                                     + QStringLiteral(" — Dovel Fennet"))
                  + 3 * 46);
    times->reject();
    drain();
}

} // namespace
} // namespace df

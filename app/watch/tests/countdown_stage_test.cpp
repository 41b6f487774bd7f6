// The countdown stage on the fake clock: what a typed start time means, the big count turning
// with the seconds and popping only on a new number, the clock and the state word, the field
// keeping what was typed, and the redraws running only while the stage shows.

#include "emoji_colour.h"
#include "pop_curve.h"
#include "tests/themed.h"
#include "watch/countdown_stage.h"
#include "watch/room/tests/view_room.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <df_build/paths.h>
#include <df_motion/kit/frame_clock.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ViewRoom;

TEST(CountdownEntry, ReadsMinutesSecondsAndHoursWithinThePeersLimit)
{
    const qint64 limitSeconds = CountdownStage::kLongestMs / 1000; // 1099511627
    struct Row
    {
        QString text;
        std::optional<qint64> ms;
    };
    const Row rows[] = {
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "abc", std::nullopt },
        { "1:2a", std::nullopt },
        { "1:2:3:4", std::nullopt },
        { "1::2", std::nullopt },
        { ":30", std::nullopt },
        { "1:", std::nullopt },
        { "+", std::nullopt },
        { "1.5", std::nullopt },
        { "90", 90000 },
        { "1:30", 90000 },
        { " 2:05 ", 125000 },
        { "1: 30", 90000 },
        { "+1:+5", 65000 },
        { "1:75", 135000 },
        { "1:00:00", 3600000 },
        { "0:00", 0 },
        { "-10", -10000 }, // the room starts a negative position at zero
        { QString::number(limitSeconds), limitSeconds * 1000 },
        { QString::number(limitSeconds + 1), std::nullopt }, // beyond 2^40 ms
        { QString::number(-limitSeconds - 1), std::nullopt },
        { "1234567890123456789012345", std::nullopt }, // 25 digits: no 64-bit number
        { "9223372036854775807", std::nullopt }, // fits 64 bits, its milliseconds do not
        { "99999999:0:0", std::nullopt },
    };
    for (const Row &row : rows) {
        const std::optional<Millis> parsed = CountdownStage::parse(row.text);
        EXPECT_EQ(parsed.has_value(), row.ms.has_value()) << row.text.toStdString();
        if (parsed && row.ms) {
            EXPECT_EQ(parsed->count(), *row.ms) << row.text.toStdString();
        }
    }
}

TEST(CountdownEntry, TheClockShowsHoursOnlyFromOneHourOn)
{
    EXPECT_EQ(CountdownStage::clockText(0ms), "0:00");
    EXPECT_EQ(CountdownStage::clockText(90999ms), "1:30");
    EXPECT_EQ(CountdownStage::clockText(Millis(59 * 60000 + 59000)), "59:59");
    EXPECT_EQ(CountdownStage::clockText(Millis(3600000)), "1:00:00");
    EXPECT_EQ(CountdownStage::clockText(Millis(3600000 * 10 + 61000)), "10:01:01");
    EXPECT_EQ(CountdownStage::clockText(-5000ms), "0:00");
}

class CountdownStageTest : public ::testing::Test
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    CountdownStageTest()
    {
        rig.enter();
        rig.room->chooseCountdown(QStringLiteral("Panchayat S3E2"));
        testing::settle();
        stage = std::make_unique<CountdownStage>(*rig.room, false, frames);
        stage->resize(800, 600);
        stage->show();
    }

    FakeClock clock;
    kit::FrameClock frames { clock };
    ViewRoom rig { clock };
    std::unique_ptr<CountdownStage> stage;
};

TEST_F(CountdownStageTest, TheBigCountTurnsWithinARedrawOfEachSecondAndPopsOnlyOnANewNumber)
{
    EXPECT_EQ(stage->title(), "“Panchayat S3E2”");
    EXPECT_EQ(stage->stateWord(), "paused");
    EXPECT_FALSE(stage->pauseButton()->isEnabled());
    EXPECT_TRUE(stage->redrawing());

    stage->field()->setText(QStringLiteral(" 1:30 "));
    stage->goButton()->click();
    testing::settle();
    ASSERT_GT(rig.room->countdownLeft(), 3900ms);
    ASSERT_TRUE(stage->bigCount());
    EXPECT_EQ(stage->bigCount()->text(), "🍿");
    EXPECT_EQ(stage->clockShown(), "1:30");
    EXPECT_EQ(stage->stateWord(), "starting…");

    // Step a millisecond at a time: each new whole second left must show within one redraw.
    QStringList shown { stage->bigCount()->text() };
    int expected = int((rig.room->countdownLeft().count() + 999) / 1000);
    std::optional<Millis> dueSince;
    Millis worst { 0 };
    for (int step = 0; step < 4500 && rig.room->countdownLeft() > 0ms; ++step) {
        clock.advance(1ms);
        const int now = int((rig.room->countdownLeft().count() + 999) / 1000);
        if (now != expected) {
            expected = now;
            dueSince = clock.elapsed();
        }
        BigCount *big = stage->bigCount();
        if (big && big->text() != shown.back()) {
            shown << big->text();
            ASSERT_TRUE(dueSince);
            worst = std::max(worst, clock.elapsed() - *dueSince);
        }
        if (big) {
            EXPECT_EQ(stage->clockShown(), "1:30") << "the clock stands still until the count ends";
        }
    }
    EXPECT_EQ(shown, QStringList({ "🍿", "3", "2", "1" }));
    EXPECT_LE(worst, CountdownStage::kRedraw);

    clock.advance(CountdownStage::kRedraw);
    EXPECT_FALSE(stage->bigCount());
    EXPECT_EQ(stage->stateWord(), "playing");
    EXPECT_TRUE(stage->pauseButton()->isEnabled());
    EXPECT_EQ(stage->field()->text(), " 1:30 ") << "what was typed stays";
    clock.advance(2000ms);
    EXPECT_EQ(stage->clockShown(), "1:32");
}

// What the card and the "What are you watching?" dialog tell everyone to wait for is something
// this screen shows: the button's words or a figure of the big count.
TEST_F(CountdownStageTest, TheCueTheTextsNameIsOneTheScreenShows)
{
    QDir().mkpath(paths::screenshots());
    testing::settle(); // the card laid out, as it shows
    EXPECT_TRUE(stage->grab().save(paths::screenshots() + QStringLiteral("/countdown-card.png")));
    QStringList seen { stage->goButton()->text() };
    stage->goButton()->click();
    testing::settle();
    for (int step = 0; step < 5000 && rig.room->countdownLeft() > 0ms; step += 50) {
        clock.advance(50ms);
        if (BigCount *big = stage->bigCount(); big && !seen.contains(big->text()))
            seen << big->text();
    }
    ASSERT_TRUE(seen.contains("1")) << seen.join(" ").toStdString();
    static const QRegularExpression quoted(QStringLiteral("“([^”]*)”"));
    for (const QString &text : { CountdownStage::kNote, CountdownStage::kDialogNote }) {
        SCOPED_TRACE(text.toStdString());
        int cues = 0;
        for (const QRegularExpressionMatch &cue : quoted.globalMatch(text)) {
            ++cues;
            EXPECT_TRUE(seen.contains(cue.captured(1)))
                << "“" << cue.captured(1).toStdString() << "” never shows; the screen shows "
                << seen.join(" | ").toStdString();
        }
        EXPECT_GE(cues, 1);
    }
}

TEST_F(CountdownStageTest, RepeatsDoNotPopAndACountdownFromElsewhereShowsTheSame)
{
    stage->field()->setText(QStringLiteral("0:10"));
    stage->goButton()->click();
    testing::settle();
    BigCount *big = stage->bigCount();
    ASSERT_TRUE(big);
    const int popsAtStart = big->pops();
    clock.advance(600ms); // three redraws of the same 🍿
    EXPECT_EQ(big->pops(), popsAtStart);
    clock.advance(3400ms + CountdownStage::kRedraw);
    EXPECT_EQ(big->pops(), popsAtStart + 3) << "3, 2 and 1 each popped once";
    EXPECT_FALSE(stage->bigCount());

    // "Count down again from here" counts down from where the clock is.
    clock.advance(5000ms);
    const Millis here = rig.room->position();
    stage->againButton()->click();
    testing::settle();
    ASSERT_TRUE(stage->bigCount());
    EXPECT_EQ(stage->bigCount()->text(), "🍿") << "a new countdown pops in anew";
    EXPECT_EQ(rig.room->playback()->position.count() / 1000, here.count() / 1000);
    EXPECT_EQ(stage->field()->text(), "0:10");
}

TEST_F(CountdownStageTest, InvalidEntriesStartNothingAndPauseIsOnlyForAPlayingRoom)
{
    for (const QString &typed : { QString(), QStringLiteral("soon"), QStringLiteral("1::2") }) {
        stage->field()->setText(typed);
        stage->goButton()->click();
        testing::settle();
        EXPECT_FALSE(stage->bigCount()) << typed.toStdString();
        EXPECT_FALSE(rig.room->playing());
    }
    stage->field()->setText(QStringLiteral("-10"));
    stage->goButton()->click();
    testing::settle();
    clock.advance(4000ms + CountdownStage::kRedraw);
    EXPECT_EQ(stage->stateWord(), "playing");
    EXPECT_LT(rig.room->position(), 1000ms) << "a negative start begins at zero";
    stage->pauseButton()->click();
    testing::settle();
    clock.advance(CountdownStage::kRedraw);
    EXPECT_EQ(stage->stateWord(), "paused");
    EXPECT_FALSE(stage->pauseButton()->isEnabled());
}

TEST_F(CountdownStageTest, RedrawsOnlyWhileShown)
{
    stage->hide();
    EXPECT_FALSE(stage->redrawing());
    const int timers = clock.activeTimers();
    stage->show();
    EXPECT_TRUE(stage->redrawing());
    EXPECT_EQ(clock.activeTimers(), timers + 1);
    stage.reset();
    EXPECT_EQ(clock.activeTimers(), timers);
}

// The big count's near-white figures as a mask: what two screens must show alike.
QImage nearWhite(BigCount &big)
{
    big.resize(480, 320);
    QImage shot = big.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage mask(shot.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                mask.setPixel(x, y, 1);
        }
    return mask;
}

TEST(BigCountLook, TheSameSecondDrawsTheSameFiguresOnEveryScreen)
{
    // Still: each count stands at its full size at once, as after its pop on a moving screen.
    FakeClock clock;
    kit::FrameClock frames { clock };
    BigCount one(true, frames);
    BigCount other(true, frames);
    for (int n : { 4, 3, 2, 1 }) {
        one.setCount(n);
        other.setCount(n);
        const QImage a = nearWhite(one);
        EXPECT_EQ(a, nearWhite(other)) << n;
        if (n <= 3) {
            int white = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    white += a.pixelIndex(x, y);
            EXPECT_GT(white, 1000) << n << " is drawn in white";
            other.setCount(n == 1 ? 2 : n - 1);
            EXPECT_NE(a, nearWhite(other)) << n << " against another number";
        }
    }
}

// A new number pops in on the frame clock: from its small size along an elastic curve that
// overshoots, to full size at the pop's end, and no frame after.
TEST(BigCountPop, ANewNumberGrowsAlongItsElasticCurveOnTheFrameClock)
{
    FakeClock clock;
    kit::FrameClock frames { clock };
    BigCount big(false, frames);
    const CountdownStyle style;
    clock.advance(7ms); // between two frames
    big.setCount(3);
    EXPECT_EQ(big.scale(), style.popFrom);
    const testing::PopSeen seen
        = testing::followPop(clock, 7ms, style.popMs, style.popFrom, [&] { return big.scale(); });
    EXPECT_GE(seen.frames, style.popMs / 20);
    EXPECT_GT(seen.highest, 1.0) << "the pop overshoots";
    EXPECT_EQ(big.scale(), 1.0);
    EXPECT_EQ(clock.activeTimers(), 0);

    // The same number again does not pop; a still count stands at full size at once.
    big.setCount(3);
    EXPECT_EQ(clock.activeTimers(), 0);
    BigCount still(true, frames);
    still.setCount(2);
    EXPECT_EQ(still.scale(), 1.0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

} // namespace
} // namespace df

namespace df {
namespace {

// A film's name on the card shows its emoji in colour before, during and after "3, 2, 1", and
// the big count's popcorn shows in colour too. Turning a colour emoji into a path (the big count's
// glow) made Qt lose the emoji it had drawn at other sizes: the name's popcorn went blank.
TEST(CountdownEmoji, TheFilmsNameKeepsItsEmojiInColourThroughTheCount)
{
    // The popcorn's kernels: a yellow no glow or ink of the room has.
    const auto kernels = [](const QImage &image) {
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                const QColor c = plain.pixelColor(x, y);
                count += c.red() > 180 && c.green() > 140 && c.blue() < 110 ? 1 : 0;
            }
        }
        return count;
    };
    struct Row
    {
        const char *title;
        const char *shot;
    };
    const Row rows[] = {
        { "Panchayat 🍿", "countdown-emoji-popcorn" },
        { "Panchayat 😂 S3", "countdown-emoji-face" },
    };
    QDir().mkpath(paths::screenshots());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        testing::Themed themed;
        FakeClock clock;
        kit::FrameClock frames { clock };
        ViewRoom rig { clock };
        rig.enter();
        rig.room->chooseCountdown(QString::fromUtf8(row.title));
        testing::settle();
        CountdownStage stage(*rig.room, false, frames);
        stage.resize(800, 600);
        stage.show();
        testing::settle();
        QLabel *heading = nullptr;
        for (QLabel *label : stage.findChildren<QLabel *>()) {
            if (label->property("variant").toString() == QStringLiteral("cardHeading"))
                heading = label;
        }
        ASSERT_TRUE(heading);
        EXPECT_GE(testing::colouredPixels(heading->grab().toImage()), testing::kColouredEmoji)
            << "before the count";

        stage.goButton()->click();
        testing::settle();
        clock.advance(700ms); // the popcorn's pop has grown it whole
        testing::settle();
        ASSERT_TRUE(stage.bigCount());
        ASSERT_EQ(stage.bigCount()->text(), "🍿");
        const QImage popcorn = stage.grab().toImage();
        EXPECT_GE(kernels(popcorn), 400) << "the big popcorn";
        EXPECT_TRUE(
            popcorn.save(paths::screenshots()
                         + QStringLiteral("/%1-count.png").arg(QString::fromUtf8(row.shot))));

        for (int step = 0; step < 5000 && rig.room->countdownLeft() > 0ms; step += 50)
            clock.advance(50ms);
        clock.advance(CountdownStage::kRedraw);
        testing::settle();
        ASSERT_FALSE(stage.bigCount());
        EXPECT_GE(testing::colouredPixels(heading->grab().toImage()), testing::kColouredEmoji)
            << "after the count";
        EXPECT_TRUE(
            stage.grab().save(paths::screenshots()
                              + QStringLiteral("/%1-after.png").arg(QString::fromUtf8(row.shot))));
    }
}

} // namespace
} // namespace df

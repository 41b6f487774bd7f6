// The spinners turn on the frame clock, and only while they show.
#include "starting_view.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <df_build/paths.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace std::chrono_literals;

namespace {

// The frame clock refers to the fake clock, so `clock` has to be declared first. Time moves only
// through clock.advance(), which makes each grabbed frame repeatable.
class Spinner : public ::testing::Test
{
protected:
    df::testing::FakeClock clock;
    df::kit::FrameClock frames { clock };
};

// Creates the screenshot folder if needed and replaces an earlier picture of the same name. The
// result of saving is ignored, so a failed write does not fail a test.
void save(const QImage &image, const char *name)
{
    QDir().mkpath(df::paths::screenshots());
    image.save(df::paths::screenshots() + QStringLiteral("/") + QString::fromUtf8(name)
               + QStringLiteral(".png"));
}

TEST_F(Spinner, TheStartingRingTurnsOnTheFrameClockWhileItShows)
{
    const df::ThemeColors colors;
    df::StartingView view(frames);
    view.resize(200, 200);
    EXPECT_FALSE(view.isTurning());
    EXPECT_EQ(clock.activeTimers(), 0) << "hidden, it costs nothing";

    view.show();
    EXPECT_TRUE(view.isTurning());
    EXPECT_TRUE(frames.isTicking());
    // The arc runs clockwise from the top over 100 degrees; half a turn later from the bottom.
    const QPoint centre = view.rect().center();
    // Both points lie on the ring, 20 pixels from the centre. Clockwise from the top, `top` is at
    // 0 degrees and `left` at 270. The arc first covers 0 to 100, so only `top` is plum; half a
    // turn later it covers 180 to 280, so only `left` is.
    const QPoint top = centre - QPoint(0, 20), left = centre - QPoint(20, 0);
    const auto at = [&](const QImage &image, QPoint p) { return QColor(image.pixel(p)); };
    const QImage start = view.grab().toImage();
    EXPECT_EQ(at(start, top), colors.plum);
    EXPECT_EQ(at(start, left), colors.lavender);
    save(start, "spinner-start");

    // 500 ms is half a turn here, so the starting ring takes one second to go round.
    clock.advance(500ms);
    const QImage half = view.grab().toImage();
    EXPECT_EQ(at(half, top), colors.lavender);
    EXPECT_EQ(at(half, left), colors.plum);
    EXPECT_EQ(at(half, QPoint(5, 5)), colors.cream);
    save(half, "spinner-half-turn");

    view.hide();
    EXPECT_FALSE(view.isTurning());
    EXPECT_EQ(frames.runningTickers(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(Spinner, ABusyButtonTurnsItsRingOnlyWhileBusyAndShown)
{
    // The theme changes the style sheet and palette of the whole application, so both are kept
    // here and put back at the end for the tests that run later in this process.
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString sheet = app.styleSheet();
    const QPalette palette = app.palette();
    df::applyTheme(app);

    QWidget window;
    auto *button = new df::BusyButton(frames, &window);
    button->setLabel(QStringLiteral("Sign in"));
    button->setGeometry(0, 0, 160, 40);
    button->setBusy(true);
    EXPECT_FALSE(button->isTurning()) << "busy but not shown";
    window.show();
    EXPECT_TRUE(button->isTurning());
    EXPECT_TRUE(button->text().isEmpty());

    // The ring leaves a quarter open, which moves round with the turn: the lower right of the
    // ring is open at the start and drawn a quarter turn (225 ms) later.
    const QPoint lowerRight = button->rect().center() + QPoint(6, 6);
    // Looks at a block of 3 by 3 pixels, so a shift of one pixel in the drawing does not matter.
    // The green limit separates the light ring from the button: plum has a green value of 97, far
    // below 235.
    const auto ringAt = [&](QPoint p) {
        const QImage image = button->grab().toImage();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (QColor(image.pixel(p + QPoint(dx, dy))).green() > 235)
                    return true;
        return false;
    };
    EXPECT_FALSE(ringAt(lowerRight));
    clock.advance(225ms);
    EXPECT_TRUE(ringAt(lowerRight)) << "the ring is drawn in the theme's colour on plum";
    save(button->grab().toImage(), "busy-button-turned");

    // Hiding stops the turning but leaves the button busy, so showing the window again resumes it
    // without another setBusy(true).
    window.hide();
    EXPECT_FALSE(button->isTurning());
    EXPECT_EQ(clock.activeTimers(), 0);
    window.show();
    EXPECT_TRUE(button->isTurning());
    button->setBusy(false);
    EXPECT_FALSE(button->isTurning());
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_EQ(button->text(), QStringLiteral("Sign in"));

    // The checks above are all EXPECTs, which carry on after a failure, so the look is restored
    // even when one of them fails.
    app.setStyleSheet(sheet);
    app.setPalette(palette);
}

} // namespace

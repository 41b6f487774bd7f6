// The floating window's mini controls over a centre with its rooms faked, and the window host's
// window moved between its ordinary and its floating form.

#include "centre_fixture.h"
#include "desktop/companion_controller.h"
#include "desktop/widget_window_host.h"
#include "emoji_colour.h"
#include "pop_curve.h"
#include "tests/themed.h"
#include "watch/mini_face.h"
#include "watch/room/tests/view_room.h"
#include "watch/theatre_controls.h"
#include "watch/watch_float.h"
#include "watch/watch_mini.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QWindow>
#include <df_build/paths.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>

namespace df {
namespace {

using testing::Centre;
using testing::drain;
using testing::kMe;
using testing::runOn;
using namespace std::chrono_literals;

class MiniControls : public Centre
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    void makeMini()
    {
        ready();
        openRoom();
        mini = std::make_unique<WatchMini>(*centre, *state, *centre->room(), frames);
        mini->resize(400, 220);
        mini->show();
    }

    kit::FrameClock frames { clock };
    std::unique_ptr<WatchMini> mini;
};

TEST_F(MiniControls, PlayWaitsForTheFilmAndTheMicrophoneTurnsRoseWhenMuted)
{
    makeMini();
    ASSERT_EQ(mini->faces().size(), 1);
    EXPECT_EQ(mini->faces()[0]->name(), "You");
    EXPECT_FALSE(mini->playButton()->isEnabled()) << "no film is ready";
    EXPECT_EQ(mini->playButton()->toolTip(), "Play for everyone");

    EXPECT_EQ(mini->micButton()->toolTip(), "Mute");
    EXPECT_FALSE(mini->micButton()->off());
    mini->micButton()->click();
    pass(50ms);
    EXPECT_EQ(mini->micButton()->toolTip(), "Unmute");
    EXPECT_TRUE(mini->micButton()->off());
    EXPECT_TRUE(mini->faces()[0]->micOff());
    EXPECT_EQ(mini->camButton()->toolTip(), "Camera on");
    EXPECT_TRUE(mini->camButton()->off());

    runOn(clock, centre->room()->chooseLink(QStringLiteral("https://example.com/films/a.mp4")));
    EXPECT_TRUE(mini->playButton()->isEnabled());
    mini->playButton()->click();
    pass(50ms);
    EXPECT_TRUE(centre->room()->playing());
    EXPECT_EQ(mini->playButton()->toolTip(), "Pause for everyone");
}

TEST_F(MiniControls, UnderTheAppsLookEachButtonIsACircleAndTheRowFitsTheSmallWindow)
{
    // The app's sheet gives every push button the height of its ordinary buttons; the mini's
    // buttons paint a circle over their whole box.
    makeMini();
    drain();
    const QList<MiniButton *> buttons = mini->findChildren<MiniButton *>();
    ASSERT_EQ(buttons.size(), 8); // play, four reactions, microphone, camera, back
    for (const MiniButton *button : buttons) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_EQ(button->size(), QSize(30, 30));
        EXPECT_TRUE(
            mini->rect().contains(QRect(button->mapTo(mini.get(), QPoint(0, 0)), button->size())));
    }
}

TEST_F(MiniControls, AReactionPopsOnTheOwnFaceOnlyWhenItChanges)
{
    makeMini();
    ASSERT_EQ(mini->reactionButtons().size(), 4);
    MiniFace *own = mini->faces()[0];
    mini->reactionButtons()[3]->click();
    drain();
    EXPECT_EQ(own->reaction(), "🍿");
    EXPECT_EQ(own->pops(), 1);
    mini->reactionButtons()[3]->click();
    drain();
    EXPECT_EQ(own->pops(), 1) << "the same reaction again does not pop";
    mini->reactionButtons()[0]->click();
    drain();
    EXPECT_EQ(own->reaction(), "❤️");
    EXPECT_EQ(own->pops(), 2);
}

// The mini window's reaction buttons and a reaction on a face show their emoji in colour, not as
// the outlines a text font that has them draws (DejaVu Sans has ❤ 😂 😮 😭).
using MiniEmoji = MiniControls;

TEST_F(MiniEmoji, TheReactionsAndAFacesReactionShowInColour)
{
    makeMini();
    pass(50ms);
    for (MiniButton *button : mini->reactionButtons()) {
        SCOPED_TRACE(button->icon().toStdString());
        EXPECT_GE(testing::colouredPixels(button->grab().toImage()), testing::kColouredEmoji);
    }
    MiniFace *own = mini->faces()[0];
    const int bare = testing::colouredPixels(own->grab().toImage());
    for (MiniButton *button : mini->reactionButtons()) {
        SCOPED_TRACE(button->icon().toStdString());
        button->click();
        drain();
        pass(700ms); // past the pop
        EXPECT_EQ(own->reaction(), button->icon());
        EXPECT_GE(testing::colouredPixels(own->grab().toImage()) - bare, testing::kColouredEmoji);
    }
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(mini->grab().save(paths::screenshots() + QStringLiteral("/watch-mini-emoji.png")));
}

// A reaction on a face pops on the frame clock; it answers a tap, so it plays even with reduced
// motion.
class MiniFacePop : public MiniControls
{
};

TEST_F(MiniFacePop, AReactionGrowsAlongItsElasticCurveEvenWithReducedMotion)
{
    makeMini();
    MiniFace *own = mini->faces()[0];
    const MiniFaceStyle style;
    EXPECT_EQ(own->reactionScale(), 1.0);
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        frames.setReducesMotion(reduced);
        const int pops = own->pops();
        mini->reactionButtons()[reduced ? 0 : 3]->click();
        drain();
        ASSERT_EQ(own->pops(), pops + 1);
        EXPECT_EQ(own->reactionScale(), style.popFrom);
        const testing::PopSeen seen
            = testing::followPop(clock, clock.elapsed(), style.popMs, style.popFrom, [&] {
                  return own->reactionScale();
              });
        EXPECT_GE(seen.frames, style.popMs / 20);
        EXPECT_GT(seen.highest, 1.0) << "the pop overshoots";
        EXPECT_EQ(own->reactionScale(), 1.0);
    }
}

TEST_F(MiniControls, TheFacesRowIsTheMiniWindowsOwnNightOverWhateverLiesBelow)
{
    // In the app the mini lies over the whole shell: the row of faces must paint its own
    // background, or the shell below (or stale pixels) shows between the faces.
    ready();
    openRoom();
    QWidget below;
    below.resize(400, 220);
    QPalette red = below.palette();
    red.setColor(QPalette::Window, Qt::red);
    below.setPalette(red);
    below.setAutoFillBackground(true);
    auto *over = new WatchMini(*centre, *state, *centre->room(), frames, &below);
    over->setGeometry(below.rect());
    below.show();
    drain();
    const QImage seen = below.grab().toImage();
    const QColor night = seen.pixelColor(200, 214);
    for (const QPoint at : { QPoint(20, 60), QPoint(380, 100), QPoint(20, 130) })
        EXPECT_EQ(seen.pixelColor(at).name(), night.name()) << at.x() << "," << at.y();
    EXPECT_NE(night.name(), QColor(Qt::red).name());
}

TEST_F(MiniControls, AFriendShowsTheirCharacterUntilTheirVideoCanShow)
{
    makeMini();
    testing::ViewRoom rig(clock, kMe);
    rig.enter();
    rig.link->handlers().presence(
        QMap<QString, qint64> { { kMe, 1 }, { QStringLiteral("B1"), 2 } });
    testing::settle();
    rig.deliver({ { "t", "av" }, { "from", "B1" }, { "cam", true }, { "mic", false } });
    MiniFace bea(*rig.room, *state, QStringLiteral("B1"), frames);
    EXPECT_EQ(bea.name(), "Bea");
    EXPECT_TRUE(bea.micOff());
    EXPECT_TRUE(bea.showsCharacter()) << "camera on, link still connecting";
    EXPECT_FALSE(bea.showsVideo());
    MiniFace stranger(*rig.room, *state, QStringLiteral("Z9"), frames);
    EXPECT_EQ(stranger.name(), "A friend");
    EXPECT_FALSE(stranger.showsCharacter());

    mini->backButton()->click();
    drain();
    EXPECT_FALSE(centre->floating());
}

TEST_F(MiniControls, TheTheatresShareButtonPicksOrStopsAndNeedsABrowser)
{
    ready();
    testing::ViewRoom rig(clock, kMe, true);
    rig.enter();
    QWidget window;
    auto *controls = new theatre::Controls(*rig.room, *centre, frames, &window);
    window.show();
    ASSERT_FALSE(controls->shareButton()->isHidden());
    EXPECT_EQ(controls->shareButton()->toolTip(), "Share your screen");
    rig.call->shareable
        = { { QStringLiteral("screen:0"), QStringLiteral("Entire screen"), true, std::nullopt } };
    controls->shareButton()->click();
    testing::settle();
    EXPECT_TRUE(rig.record->contains("call lists screens")) << "the picker asks the call";
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
            dialog->reject();
    testing::settle();

    runOn(clock, rig.room->shareScreen(QStringLiteral("screen:0")));
    EXPECT_EQ(controls->shareButton()->toolTip(), "Stop sharing your screen");
    controls->shareButton()->click();
    testing::settle();
    EXPECT_FALSE(rig.room->avOf(kMe).screen);

    testing::ViewRoom tablet(clock, kMe, false);
    tablet.enter();
    theatre::Controls without(*tablet.room, *centre, frames);
    EXPECT_TRUE(without.shareButton()->isHidden()) << "no browser player, no share button";
}

class FloatingWindow : public ::testing::Test
{
protected:
    FloatingWindow()
    {
        window.setGeometry(100, 100, 1200, 800);
        window.show();
    }

    QWidget window;
    WidgetWindowHost host { &window };
    QRect area { 0, 0, 1920, 1040 };
    WatchFloat floater { host, &window, [this] { return std::optional<QRect>(area); } };
};

TEST_F(FloatingWindow, FloatsInTheBottomRightCornerOnTopAndComesBackToItsBounds)
{
    const QRect before = window.frameGeometry();
    testing::await(floater.set(true));
    EXPECT_EQ(window.frameGeometry(), QRect(1500, 800, 400, 220));
    EXPECT_EQ(window.minimumSize(), QSize(300, 170));
    ASSERT_TRUE(window.windowHandle());
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(floater.saved(), before);

    testing::await(floater.set(false));
    EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.frameGeometry(), before);
    EXPECT_EQ(window.minimumSize(), QSize(720, 520));

    // A panel at the left: the area starts further right.
    area = QRect(60, 0, 1860, 1080);
    testing::await(floater.set(true));
    EXPECT_EQ(window.frameGeometry(), QRect(1500, 840, 400, 220));
}

// The small window on top of everything cannot be made a maximised or full-screen window that
// stays on top of everything; back in the ordinary form it can again.
TEST_F(FloatingWindow, TheSmallWindowCannotBeMaximisedWhileItFloats)
{
    struct Case
    {
        const char *name;
        Qt::WindowStates before; // the ordinary window's state as floating starts
    };
    for (const Case &c : { Case { "an ordinary window", Qt::WindowNoState },
                           Case { "a maximised window", Qt::WindowMaximized },
                           Case { "a full-screen window", Qt::WindowFullScreen } }) {
        SCOPED_TRACE(c.name);
        window.setWindowState(c.before);
        testing::await(floater.set(true));
        ASSERT_TRUE(window.windowHandle());
        EXPECT_FALSE(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowFullscreenButtonHint);
        EXPECT_LE(window.maximumWidth(), WatchFloat::kFloatMaximum.width());
        EXPECT_LE(window.maximumHeight(), WatchFloat::kFloatMaximum.height());
        // Asked to maximise anyway (a double click on its title): it stays small.
        window.showMaximized();
        testing::settle();
        EXPECT_LE(window.width(), WatchFloat::kFloatMaximum.width());
        EXPECT_LE(window.height(), WatchFloat::kFloatMaximum.height());

        testing::await(floater.set(false));
        EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        window.setWindowState(Qt::WindowNoState);
        window.setGeometry(100, 100, 1200, 800);
        testing::settle();
    }
}

TEST_F(FloatingWindow, ASmallWindowComesBackAtTheFirstSizeCentred)
{
    window.setMinimumSize(0, 0);
    window.setGeometry(10, 10, 700, 600);
    testing::await(floater.set(true));
    testing::await(floater.set(false));
    EXPECT_EQ(window.size(), QSize(1100, 760));
    EXPECT_EQ(window.geometry().center(), window.screen()->availableGeometry().center());
}

TEST_F(FloatingWindow, AFrameTheWindowManagerAddsLaterIsKeptInsideTheCorner)
{
    // The window was frameless a moment ago: the window manager tells its frame only after
    // the window was placed, and moves nothing for it.
    testing::FakeClock clock;
    QMargins told;
    WatchFloat framed { host,
                        &window,
                        [this] { return std::optional<QRect>(area); },
                        nullptr,
                        [&told](QWidget *) { return told; },
                        &clock };
    const QMargins frame { 4, 24, 4, 4 };
    const QRect corner(1500, 800, 400, 220);
    struct Case
    {
        const char *name;
        std::chrono::milliseconds after; // when the frame is told, from placing
        bool floating; // still floating then
        QRect client; // where the client is a while later
    };
    for (const Case &c : {
             Case { "told soon", 120ms, true, corner - frame },
             Case { "told too late to wait for", 5000ms, true, corner },
             Case { "back in the window first", 120ms, false, QRect() },
         }) {
        SCOPED_TRACE(c.name);
        told = QMargins();
        testing::await(framed.set(true));
        ASSERT_EQ(window.geometry(), corner);
        if (!c.floating)
            testing::await(framed.set(false));
        const QRect before = window.geometry();
        clock.advance(c.after);
        told = frame;
        clock.advance(200ms);
        EXPECT_EQ(window.geometry(), c.floating ? c.client : before);
        if (c.floating)
            testing::await(framed.set(false));
    }
}

// The same window while the desktop companion also shapes it: the app as its panel over the
// overlay, which is what a signed-in user with a tray gets.
class FloatingBesideTheCompanion : public FloatingWindow
{
protected:
    FloatingBesideTheCompanion()
    {
        controller.setTrayAvailable(true);
        testing::await(controller.init());
    }

    testing::FakeClock clock;
    MotionBudget budget { clock };
    CompanionController controller { host, clock, budget };
    WatchFloat shared { host, &window, [this] { return std::optional<QRect>(area); }, &controller };
};

TEST_F(FloatingBesideTheCompanion, TheCallTakesTheOrdinaryWindowAndLeavesItSo)
{
    const QRect ordinary = window.frameGeometry();
    struct Case
    {
        const char *name;
        bool panel; // the app is the companion's panel when the call floats
    };
    for (const Case &c : { Case { "from the panel", true }, Case { "from the window", false } }) {
        SCOPED_TRACE(c.name);
        if (c.panel) {
            testing::await(controller.openApp());
            testing::await(controller.apply(DesiredOverlay {}));
            ASSERT_TRUE(controller.panelOpen());
            ASSERT_NE(window.frameGeometry(), ordinary) << "the overlay covers the screen";
        }

        testing::await(shared.set(true));
        EXPECT_EQ(controller.mode(), CompanionMode::normal);
        EXPECT_FALSE(controller.panelOpen());
        EXPECT_EQ(controller.desired(), DesiredWindow(DesiredNormal {}));
        EXPECT_EQ(shared.saved(), ordinary) << "the ordinary bounds, not the overlay's";
        EXPECT_EQ(window.frameGeometry(), QRect(1500, 800, 400, 220));
        EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);

        testing::await(shared.set(false));
        EXPECT_EQ(controller.mode(), CompanionMode::normal) << "no panel comes back by itself";
        EXPECT_EQ(window.frameGeometry(), ordinary);
    }
}

} // namespace
} // namespace df

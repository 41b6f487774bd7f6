// The drawn character view on the offscreen platform with a fake clock: gestures at the display
// rate, idle breathing at 12 frames a second while the budget is awake, then nothing at all.
#include "drawing_support.h"
#include "view_clock_support.h"

#include <QEvent>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using df::motion::CharacterLook;
using df::motion::DrawnCharacter;
using df::motion::Rig;
using drawing::PaintCounter;

namespace {

class DrawnCharacterTest : public ViewOnFakeClock
{
protected:
    PaintCounter counter;

    static DrawnCharacter::State state(const QString &gesture = u"idle"_s)
    {
        DrawnCharacter::State s;
        s.look = CharacterLook(u"bunny"_s);
        s.gesture = gesture;
        s.size = 80;
        return s;
    }

    std::unique_ptr<DrawnCharacter> show(const DrawnCharacter::State &s)
    {
        auto view = std::make_unique<DrawnCharacter>(s, nullptr, services());
        view->installEventFilter(&counter);
        view->show();
        deliver();
        return view;
    }

    // What the view paints, on a transparent background.
    static QImage picture(DrawnCharacter &view)
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Moves time in small steps, delivering the repaints each step asks for; returns the paints.
    int run(df::Millis duration, df::Millis step = 4ms)
    {
        const int before = counter.paints;
        play(duration, step);
        return counter.paints - before;
    }
};

TEST_F(DrawnCharacterTest, GesturePlaysAtTheDisplayRateThenBreathesAtTwelve)
{
    auto view = show(state(u"wave"_s));
    const int gesture = run(5500ms);
    EXPECT_NEAR(gesture, 330, 3);
    EXPECT_NEAR(view->liveFrames(), 330, 4);
    EXPECT_DOUBLE_EQ(view->phaseOffset(), 0); // a gesture plays from its own start
    const int idle = run(10s);
    EXPECT_NEAR(idle, 120, 2);
    EXPECT_NEAR(view->cachedFrames(), 120, 3);
}

TEST_F(DrawnCharacterTest, IdleFramesForThirtySecondsAfterAWakeThenNone)
{
    auto view = show(state());
    clock.advance(40s); // the window opened by the first listener ran out meanwhile
    deliver();
    EXPECT_FALSE(budget.awake());
    run(5s, 10ms); // settles on an open-eyed frame
    EXPECT_EQ(run(20s, 10ms), 0);
    EXPECT_FALSE(view->isAnimating());

    budget.wake();
    const int awake = run(30s, 10ms);
    EXPECT_NEAR(awake, 360, 3);
    // After the window only the current blink may finish: at most 0.3 s of frames.
    EXPECT_LE(run(5s, 10ms), 4);
    EXPECT_EQ(run(60s, 10ms), 0);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(clock.activeTimers(), 0); // no frame clock and no budget timer either
}

TEST_F(DrawnCharacterTest, IdleFramesReuseStillImagesAfterWarmUp)
{
    auto view = show(state());
    run(5s, 10ms); // a full blink cycle: both images made
    const int renders = images.renders();
    EXPECT_EQ(renders, 2);
    const int painted = counter.paints;
    run(10s, 10ms);
    EXPECT_GT(counter.paints - painted, 100);
    EXPECT_EQ(images.renders(), renders);
    EXPECT_EQ(view->liveFrames(), 0);
}

TEST_F(DrawnCharacterTest, NeverFreezesInTheMiddleOfABlink)
{
    // Both the view resting from the start and one resting after a gesture: the budget falls
    // asleep while the picture's phase is 4.45 of 4.6 s, the eyes shut in the painted image.
    for (const QString &gesture : { u"idle"_s, u"wave"_s }) {
        SCOPED_TRACE(gesture.toStdString());
        auto view = show(state(gesture));
        run(7s);
        const double o = view->phaseOffset();
        const double now = view->timeValue();
        const double phase = std::fmod(now + o, 4.6);
        // Wake so that the window ends when the phase is 4.45.
        double until = 4.45 - phase;
        while (until < 30)
            until += 4.6;
        clock.advance(df::Millis(qRound((until - 30) * 1000)));
        budget.wake();
        run(29900ms);
        EXPECT_TRUE(budget.awake());
        run(200ms); // the window ends in a blink
        EXPECT_FALSE(budget.awake());
        run(10s);
        EXPECT_FALSE(view->isAnimating());
        const double last = view->timeValue() + view->phaseOffset();
        EXPECT_LT(std::fmod(last, 4.6), 4.3);
        EXPECT_EQ(Rig::sample(u"idle", last).eyeOpen, 1);
    }
}

TEST_F(DrawnCharacterTest, AFrozenViewMovedIntoABlinkFinishesIt)
{
    auto view = show(state());
    clock.advance(40s);
    deliver();
    run(5s);
    ASSERT_FALSE(view->isAnimating());
    // Any notice of the budget moves the frozen picture to the present moment; bring that
    // moment into the blink.
    const double now = double(clock.elapsed().count()) / 1000; // the view began at 0
    const double phase = std::fmod(now + view->phaseOffset(), 4.6);
    clock.advance(df::Millis(qRound(std::fmod(4.45 - phase + 4.6, 4.6) * 1000)));
    budget.setLowPower(true);
    run(1s);
    EXPECT_FALSE(view->isAnimating());
    const double last = view->timeValue() + view->phaseOffset();
    EXPECT_LT(std::fmod(last, 4.6), 4.3);
    EXPECT_EQ(Rig::sample(u"idle", last).eyeOpen, 1);
}

TEST_F(DrawnCharacterTest, ReplayRestartsAndWakesTheSameGestureDoesNot)
{
    auto view = show(state(u"wave"_s));
    run(8s);
    clock.advance(40s);
    deliver();
    ASSERT_FALSE(budget.awake());
    const double before = view->timeValue();

    DrawnCharacter::State same = view->state();
    same.effect = u"💖"_s; // another value, same gesture and replay
    view->setState(same);
    EXPECT_FALSE(budget.awake());
    EXPECT_GE(view->timeValue(), before);

    DrawnCharacter::State replay = view->state();
    ++replay.replay;
    view->setState(replay);
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(view->timeValue(), 0);
    EXPECT_NEAR(run(5500ms), 330, 3); // the whole gesture again

    clock.advance(40s);
    deliver();
    DrawnCharacter::State idle = view->state();
    idle.gesture = u"idle"_s;
    view->setState(idle);
    EXPECT_EQ(view->timeValue(), 0);
    EXPECT_FALSE(budget.awake()); // resting again wakes nothing
}

TEST_F(DrawnCharacterTest, LowPowerStopsOnlyIdleFramesReducedAndHiddenStopEverything)
{
    budget.setLowPower(true);
    auto view = show(state(u"cheer"_s));
    EXPECT_NEAR(run(5500ms), 330, 3);
    run(1s); // the blink in progress, if any
    EXPECT_EQ(run(10s), 0);

    view.reset();
    budget.setLowPower(false);
    DrawnCharacter::State reduced = state(u"cheer"_s);
    reduced.reduced = true;
    auto still = show(reduced);
    EXPECT_FALSE(still->isAnimating());
    EXPECT_EQ(run(3s), 0);

    auto hidden = show(state(u"wave"_s));
    EXPECT_TRUE(hidden->isAnimating());
    hidden->hide();
    EXPECT_FALSE(hidden->isAnimating());
    EXPECT_EQ(clock.activeTimers(), 1); // only the budget's window
    hidden->show();
    EXPECT_TRUE(hidden->isAnimating());
}

TEST_F(DrawnCharacterTest, ReducedViewShowsTheGesturesMiddleOnce)
{
    DrawnCharacter::State reduced = state(u"cheer"_s);
    reduced.reduced = true;
    auto view = show(reduced);
    EXPECT_EQ(run(6s), 0);
    EXPECT_EQ(view->liveFrames(), 1);
    // The pompoms of the frozen 2.5 s pose are in the picture.
    const QImage shown = picture(*view);
    const QImage expected = drawing::render(
        [&reduced](QPainter &canvas) {
            df::motion::DrawOptions o;
            o.gesture = reduced.gesture;
            o.reduced = true;
            df::motion::CharacterRenderer::draw(canvas, QSizeF(80, 92), reduced.look, o);
        },
        QSize(80, 92));
    EXPECT_EQ(drawing::differing(shown, expected, expected.rect(), 2), 0);

    // Its emoji stand still round it.
    DrawnCharacter::State withEffect = reduced;
    withEffect.effect = u"💖"_s;
    auto celebrating = show(withEffect);
    EXPECT_GT(drawing::differing(picture(*celebrating), shown, shown.rect(), 8), 50);
}

TEST_F(DrawnCharacterTest, NeighboursBreatheOutOfStepAndFlipMirrors)
{
    auto a = show(state());
    auto b = show(state());
    EXPECT_NE(a->phaseOffset(), b->phaseOffset());
    EXPECT_GE(a->phaseOffset(), 0);
    EXPECT_LT(a->phaseOffset(), 7);

    DrawnCharacter::State plain = state();
    plain.reduced = true; // no breath: the picture lands on whole pixels
    plain.look = CharacterLook(u"fox"_s);
    DrawnCharacter::State flipped = plain;
    flipped.flip = true;
    auto left = show(plain);
    auto right = show(flipped);
    EXPECT_EQ(right->size(), QSize(80, 92));
    const QImage l = picture(*left), r = picture(*right);
    EXPECT_NE(l, r);
    // Smooth sampling of the mirrored image rounds a few edge pixels apart; a shifted or
    // unmirrored picture differs by whole shapes.
    EXPECT_EQ(drawing::differing(r, l.mirrored(true, false), r.rect(), 64), 0);
    EXPECT_GT(drawing::differing(r, l, r.rect(), 64), 500);
}

} // namespace

TEST_F(DrawnCharacterTest, ContentsMarginsGiveRoomRoundTheSameCharacter)
{
    for (const bool flip : { false, true }) {
        SCOPED_TRACE(flip ? "flipped" : "facing");
        DrawnCharacter::State s = state(u"wave"_s);
        s.reduced = true;
        s.flip = flip;
        const auto plain = show(s);
        const auto roomy = show(s);
        const QMargins room(12, 30, 8, 5);
        roomy->setContentsMargins(room);
        deliver();
        EXPECT_EQ(roomy->size(), plain->size().grownBy(room));
        EXPECT_EQ(roomy->sizeHint(), plain->sizeHint().grownBy(room));
        const QImage whole = picture(*roomy);
        EXPECT_EQ(whole.copy(roomy->contentsRect()), picture(*plain));
    }
}

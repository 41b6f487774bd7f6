// The picture view on the offscreen platform with a fake clock: floating at 12 frames a second
// only while the budget is awake, other motions and emoji at the display rate until paused,
// and nothing at all when still or hidden.
#include "avatar_support.h"
#include "view_clock_support.h"

#include <QEvent>
#include <df_testkit/testkit.h>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using df::motion::AnimatedAvatar;
using df::testing::PaintOp;
using drawing::PaintCounter;

namespace {

// A view on screen together with the filter that counts its paints. Both are held by pointer, so
// their addresses, and with them the installed filter, stay valid when the struct is returned or
// moved. The arrow gives a changeable view even from a const Shown, which lets the tests keep
// these const and still call setState.
struct Shown
{
    std::unique_ptr<AnimatedAvatar> view;
    std::unique_ptr<PaintCounter> counter;
    AnimatedAvatar *operator->() const { return view.get(); }
    int paints() const { return counter->paints; }
};

// Builds each view on the fake clock and the shared budget, so time passes only when a test moves
// it. All views of a test share that time: running one runs them all.
class AnimatedAvatarTest : public ViewOnFakeClock
{
protected:
    const QImage picture = avatar::figure();

    AnimatedAvatar::State state(const QString &motion = u"float"_s) const
    {
        AnimatedAvatar::State s;
        s.image = picture;
        s.size = 80;
        s.motion = motion;
        return s;
    }

    Shown show(const AnimatedAvatar::State &s)
    {
        Shown shown { std::make_unique<AnimatedAvatar>(s, nullptr, services()),
                      std::make_unique<PaintCounter>() };
        // Installed before show(), so the first paint is counted too; a total taken from paints()
        // includes it, while run() counts only what comes after its start.
        shown.view->installEventFilter(shown.counter.get());
        shown.view->show();
        deliver();
        return shown;
    }

    // Moves time in small steps, delivering the repaints each step asks for; returns the paints
    // of `view`.
    int run(const Shown &view, df::Millis duration, df::Millis step = 4ms)
    {
        const int before = view.paints();
        play(duration, step);
        return view.paints() - before;
    }

    // Lets the awake window run out.
    void sleepBudget()
    {
        // One second at a time, and at most 31 of them against a window of 30 s: a budget that
        // never falls asleep ends the loop and fails the check below. That check leaves only this
        // helper, not the test that called it.
        for (int i = 0; i < 31 && budget.awake(); ++i)
            clock.advance(1s);
        deliver();
        ASSERT_FALSE(budget.awake());
    }

    // What the view paints, recorded.
    static drawing::Ops recorded(AnimatedAvatar &view)
    {
        df::testing::RecordingPaintDevice device(view.size());
        // DrawChildren without DrawWindowBackground keeps the widget's background out of the
        // recording, so the tests can count the operations exactly.
        view.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.ops();
    }
};

TEST_F(AnimatedAvatarTest, FloatFreezesThirtySecondsAfterTheLastWakeWhileNodGoesOn)
{
    const Shown floating = show(state()); // the first listener opens the window
    const Shown nodding = show(state(u"nod"_s));
    const int before = nodding.paints();
    // 12 frames a second for 29 s is 348 paints, against 1740 for the nod at 60. The nod is read
    // by difference because run() returns only the floating view's paints.
    EXPECT_NEAR(run(floating, 29s, 10ms), 29 * 12, 3);
    EXPECT_NEAR(nodding.paints() - before, 29 * 60, 6);

    run(floating, 2s, 10ms);
    EXPECT_FALSE(budget.awake());
    EXPECT_FALSE(floating->isAnimating());
    const double frozen = floating->timeValue();
    EXPECT_NEAR(frozen, 30, 0.1);
    EXPECT_EQ(run(floating, 20s, 10ms), 0);
    EXPECT_EQ(floating->timeValue(), frozen);
    EXPECT_TRUE(nodding->isAnimating());
    // 29 + 2 + 20 s have passed, and the nod has counted them all.
    EXPECT_NEAR(nodding->timeValue(), 51, 0.05);

    // The next wake brings it back for another 30 s.
    budget.wake();
    EXPECT_TRUE(floating->isAnimating());
    EXPECT_NEAR(run(floating, 30s, 10ms), 30 * 12, 3);
    // The sleep is not cut out of the count: 51 s had passed at the wake and 30 more follow, which
    // makes 81. Going on from the frozen value would give 60.
    EXPECT_NEAR(floating->timeValue(), 81, 0.1);
    EXPECT_EQ(run(floating, 10s, 10ms), 0);
}

TEST_F(AnimatedAvatarTest, LowPowerStopsOnlyFloatingPausedStopsEverything)
{
    const Shown floating = show(state());
    const Shown nodding = show(state(u"nod"_s));
    AnimatedAvatar::State sparkling = state();
    sparkling.effect = u"✨"_s; // a floating picture with emoji runs like a motion
    const Shown celebrating = show(sparkling);

    budget.setLowPower(true);
    EXPECT_FALSE(floating->isAnimating());
    EXPECT_TRUE(nodding->isAnimating());
    EXPECT_TRUE(celebrating->isAnimating());
    EXPECT_EQ(run(floating, 2s), 0);
    // Two seconds at the display rate, 60 a second; the tolerance also covers the paint from being
    // shown.
    EXPECT_NEAR(celebrating.paints(), 120, 3);

    budget.setPaused(true);
    for (const Shown *s : { &floating, &nodding, &celebrating })
        EXPECT_FALSE((*s)->isAnimating());
    EXPECT_EQ(run(nodding, 2s), 0);
    EXPECT_EQ(clock.activeTimers(), 1); // only the budget's window

    // Only about 4 s have gone by, so the budget's window is still open and the float can start
    // again once both switches are off.
    budget.setLowPower(false);
    budget.setPaused(false);
    for (const Shown *s : { &floating, &nodding, &celebrating })
        EXPECT_TRUE((*s)->isAnimating());
}

TEST_F(AnimatedAvatarTest, ANewMotionOrEffectRestartsTheClock)
{
    // The budget is asleep when the change is made. restarts expects the time back at 0, wakes
    // expects the budget awake directly afterwards. In the table a restart wakes it only when the
    // new motion is not a float: an emoji on a float restarts and runs, yet leaves the budget
    // asleep.
    struct Case
    {
        const char *name;
        QString motion;
        QString effect;
        std::function<void(AnimatedAvatar::State &)> change;
        bool restarts;
        bool wakes;
        bool runs; // after the change, with the budget asleep
    };
    const Case cases[] = {
        { "effect on a float",
          u"float"_s,
          {},
          [](auto &s) { s.effect = u"🎉"_s; },
          true,
          false,
          true },
        { "effect gone from a float",
          u"float"_s,
          u"🎉"_s,
          [](auto &s) { s.effect.clear(); },
          true,
          false,
          false },
        { "effect on a nod", u"nod"_s, {}, [](auto &s) { s.effect = u"💧"_s; }, true, true, true },
        { "nod to float",
          u"nod"_s,
          {},
          [](auto &s) { s.motion = u"float"_s; },
          true,
          false,
          false },
        { "float to hop", u"float"_s, {}, [](auto &s) { s.motion = u"hop"_s; }, true, true, true },
        { "badge on a nod",
          u"nod"_s,
          {},
          [](auto &s) { s.badge = u"🥳"_s; },
          false,
          false,
          true },
        { "mirrored float", u"float"_s, {}, [](auto &s) { s.mirror = true; }, false, false, false },
        { "bigger nod", u"nod"_s, {}, [](auto &s) { s.size = 120; }, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedAvatar::State s = state(c.motion);
        s.effect = c.effect;
        const Shown view = show(s);
        run(view, 8s, 50ms);
        sleepBudget();
        const double before = view->timeValue();
        // The time must be well away from 0, or a restart could not be told from a clock that went
        // on.
        ASSERT_GT(before, 7);

        // Taken from the view's own state, so the one changed field is the only difference
        // setState sees.
        AnimatedAvatar::State next = view->state();
        c.change(next);
        view->setState(next);
        EXPECT_EQ(view->state(), next);
        EXPECT_EQ(budget.awake(), c.wakes);
        EXPECT_EQ(view->isAnimating(), c.runs);
        if (c.restarts) {
            // Exactly 0, since the fake clock has not moved since setState.
            EXPECT_EQ(view->timeValue(), 0);
        } else {
            EXPECT_GE(view->timeValue(), before);
        }
        run(view, 1s, 10ms);
        if (c.restarts && c.runs) {
            EXPECT_NEAR(view->timeValue(), 1, 0.02); // counting from the change
        }
    }
}

TEST_F(AnimatedAvatarTest, StillAndHiddenViewsDoNotAnimate)
{
    AnimatedAvatar::State still = state(u"hop"_s);
    still.still = true;
    still.effect = u"💖"_s;
    const Shown view = show(still);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(run(view, 3s), 0);
    // The rest pose, three emoji standing at 0.9.
    const drawing::Ops ops = recorded(*view.view);
    // One picture and three emoji.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, PaintOp::Kind::Image);
    // The box for size 80 is 112 × 120. The picture is centred across it, (112 - 80) / 2 = 16, and
    // stands on its lower edge, 120 - 80 = 40.
    EXPECT_EQ(ops[0].transform.mapRect(ops[0].target), QRectF(16, 40, 80, 80));
    for (std::size_t i = 1; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].text, still.effect);
        EXPECT_NEAR(ops[i].opacity, 0.9, 1e-6);
    }

    const Shown hidden = show(state(u"wave"_s));
    EXPECT_TRUE(hidden->isAnimating());
    hidden.view->hide();
    EXPECT_FALSE(hidden->isAnimating());
    EXPECT_EQ(clock.activeTimers(), 1); // only the budget's window
    hidden.view->show();
    EXPECT_TRUE(hidden->isAnimating());
}

TEST_F(AnimatedAvatarTest, FloatingNeighboursDriftOutOfStep)
{
    const Shown a = show(state());
    const Shown b = show(state());
    const Shown nodding = show(state(u"nod"_s));
    EXPECT_NE(a->phaseOffset(), b->phaseOffset());
    for (const Shown *s : { &a, &b }) {
        EXPECT_GE((*s)->phaseOffset(), 0);
        EXPECT_LT((*s)->phaseOffset(), 7);
    }
    // Only the float is given an offset; the nod starts at the beginning of its motion.
    EXPECT_EQ(nodding->phaseOffset(), 0);
    run(a, 1s);
    // The picture on screen stands where the pose at its own phase puts it.
    for (const Shown *s : { &a, &b, &nodding }) {
        const df::motion::Pose pose = df::motion::poseFor(
            (*s)->state().motion, false, (*s)->timeValue() + (*s)->phaseOffset(), 80);
        const drawing::Ops ops = recorded(*s->view);
        ASSERT_EQ(ops.size(), 1u);
        // The middle of the picture's lower edge, which rests at (56, 120) in the 112 × 120 box.
        // It is compared with the pose's shift alone, so any turn or stretch in these poses has to
        // leave this point in place.
        const QPointF base
            = ops[0].transform.map((ops[0].target.bottomLeft() + ops[0].target.bottomRight()) / 2);
        EXPECT_NEAR(base.x(), 56 + pose.dx, 1e-6);
        EXPECT_NEAR(base.y(), 120 + pose.dy, 1e-6);
    }
}

TEST_F(AnimatedAvatarTest, ANullPictureKeepsThePreviousOne)
{
    AnimatedAvatar::State empty = state();
    empty.image = QImage();
    const Shown view = show(empty);
    EXPECT_TRUE(view->shownImage().isNull());
    EXPECT_TRUE(recorded(*view.view).empty());
    // The size follows from the state's size, so the view takes its full room before a picture
    // arrives.
    EXPECT_EQ(view->size(), QSize(112, 120));

    AnimatedAvatar::State loaded = view->state();
    loaded.image = picture;
    view->setState(loaded);
    EXPECT_EQ(view->shownImage(), picture);

    // While the next picture loads, the last one stays.
    AnimatedAvatar::State loading = loaded;
    loading.image = QImage();
    loading.size = 33;
    view->setState(loading);
    // state() gives back what was set, null picture included; shownImage() is what is painted.
    // Code that wants the visible picture must ask the latter.
    EXPECT_TRUE(view->state().image.isNull());
    EXPECT_EQ(view->shownImage(), picture);
    EXPECT_EQ(view->size(), QSize(47, 50)); // 46.2 × 49.5, rounded up
    const drawing::Ops ops = recorded(*view.view);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].image, picture);

    AnimatedAvatar::State other = loading;
    other.image = avatar::figure(QSize(60, 90));
    view->setState(other);
    EXPECT_EQ(view->shownImage(), other.image);
}

} // namespace

TEST_F(AnimatedAvatarTest, ContentsMarginsGiveRoomRoundTheSameFrame)
{
    AnimatedAvatar::State s = state(u"hop"_s);
    s.still = true;
    s.imageScale = 1.5;
    s.effect = u"🎉"_s;
    const Shown plain = show(s);
    const Shown roomy = show(s);
    // Left, top, right, bottom, all different so that a mix-up would show. The 112 × 120 view
    // becomes 172 × 160.
    const QMargins room(40, 30, 20, 10);
    roomy->setContentsMargins(room);
    deliver();
    EXPECT_EQ(roomy->size(), plain->size().grownBy(room));
    const drawing::Ops inBox = recorded(*plain.view);
    const drawing::Ops inRoom = recorded(*roomy.view);
    ASSERT_EQ(inRoom.size(), inBox.size());
    ASSERT_FALSE(inBox.empty());
    for (size_t i = 0; i < inBox.size(); ++i) {
        SCOPED_TRACE(i);
        // In Qt's order the right-hand transform is applied last, so this moves the finished
        // drawing by the left and top margins, whatever turn or scale came before.
        EXPECT_EQ(inRoom[i].transform, inBox[i].transform * QTransform::fromTranslate(40, 30));
        EXPECT_FALSE(inRoom[i].clipped && !inBox[i].clipped);
    }
    // The store picture, 1.5 × 80 wide, now fits the view: it reached past the box's sides.
    const auto image = std::find_if(inRoom.begin(), inRoom.end(), [](const PaintOp &op) {
        return op.kind == PaintOp::Kind::Image;
    });
    ASSERT_NE(image, inRoom.end());
    const QRectF shown = image->transform.mapRect(image->target);
    // In the box's own coordinates: 120 wide about x = 56, the picture starts at -4. In the roomy
    // view that is 36, and its right side at 156 stays inside the width of 172.
    EXPECT_LT(image->transform.mapRect(image->target).left() - 40, 0);
    EXPECT_TRUE(QRectF(roomy->rect()).contains(shown));
}

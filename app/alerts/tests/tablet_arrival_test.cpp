// The tablet's arrival banner over a central state on the fake network and the fake clock: which
// friend's event shows, closing it, what lets clicks through, its parts and its size, the
// cross-fade on the frame clock, and the banner in the root view with the tablet flag on.

#include "alerts/tablet_arrival.h"
#include "avatars/avatar_sources.h"
#include "avatars/character_view.h"
#include "shell/dovel_fennet_app.h"
#include "shell/layer_host.h"
#include "state/tests/fake_state.h"
#include "tests/app_parts.h"
#include "tests/bundled_picture.h"
#include "tests/root_view_in.h"
#include "tests/save_shot.h"
#include "tests/screen_parts_of.h"
#include "tests/themed.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace df {
namespace {

using testing::bundledPicture;
using testing::person;

// Puts a banner over a button that fills the same window. Tests add events to the feed and advance
// the fake clock, which drives both the events' expiry and the frames of the fade, then ask the
// banner what it shows.
class Banner : public testing::FakeState
{
protected:
    Banner()
    {
        // The loader is one setting for the whole process, so the destructor clears it again to
        // keep it from reaching other tests.
        AssetPictures::setDefaultLoader(bundledPicture);
        // The ids differ in case on purpose. Events are added as "B2" for the friend stored as
        // "b2" and are expected to cover the app, so people must be matched without regard to
        // case.
        world["connections"] = { person(QStringLiteral("B1"), QStringLiteral("Bea")),
                                 person(QStringLiteral("b2"), QStringLiteral("Ben")) };
        world["nicknames"] = { { "B1", "Bee" } };
        window.resize(1024, 768);
        // Created before the banner and with the same parent, so it lies beneath it in the
        // stacking order. The window owns it and frees it.
        below = new QPushButton(QStringLiteral("Below"), &window);
        below->setGeometry(window.rect());
    }

    ~Banner() override
    {
        // Deleted by hand although the window is its parent: feed and frames are declared after
        // window and so are destroyed before it, and the banner refers to both. Deleting null is
        // fine when a test made no banner.
        delete banner;
        // Work still running in the pool gets up to 30 seconds to finish before the loader is
        // taken away.
        QThreadPool::globalInstance()->waitForDone(30'000);
        AssetPictures::setDefaultLoader({});
    }

    void SetUp() override { startReady(); }

    // Overwrites the pointer, so a test that wants a second banner must delete the first one
    // before calling this again.
    void make(bool reduceMotion = false)
    {
        banner = new TabletArrival(feed, *state, frames, reduceMotion, &window);
        banner->setGeometry(window.rect());
        window.show();
        banner->show();
    }

    Gesture gesture(const char *id) const
    {
        // The id must be one the catalogue holds, as the result is dereferenced without a check.
        return *state->catalogue().gesture(QString::fromLatin1(id));
    }

    // Who shows: the person's id, or "" for nothing; "(open)" when clicks go through.
    QString showing() const
    {
        // The two parts are independent: "B1" is a banner that takes clicks, "(open)" is no event
        // at all, and "STRANGER(open)" is an event the banner reports but does not cover the app
        // for.
        QString who = banner->shown() ? banner->shown()->personId : QString();
        if (!banner->covers())
            who += QStringLiteral("(open)");
        return who;
    }

    // Sends both events straight to the banner, past Qt's search for the widget under the pointer.
    // sendEvent returns after the event is handled, so the result can be checked at once.
    void tap()
    {
        QMouseEvent press(QEvent::MouseButtonPress,
                          QPointF(20, 20),
                          banner->mapToGlobal(QPointF(20, 20)),
                          Qt::LeftButton,
                          Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease,
                            QPointF(20, 20),
                            banner->mapToGlobal(QPointF(20, 20)),
                            Qt::LeftButton,
                            Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(banner, &press);
        QCoreApplication::sendEvent(banner, &release);
    }

    QWidget window;
    QPushButton *below = nullptr;
    CompanionFeed feed { clock };
    kit::FrameClock frames { clock };
    TabletArrival *banner = nullptr;
};

TEST_F(Banner, TheFriendWhoEnteredLastShowsUntilClosed)
{
    make();
    EXPECT_EQ(showing(), QStringLiteral("(open)"));
    struct Step
    {
        const char *what;
        std::function<void()> act;
        const char *expected;
    };
    // The steps share one feed and one clock, so their order matters. B2's 10 s end at 10 s,
    // leaving B1, which is then closed. The new B1 event added at 10 s runs to 30 s, the
    // stranger's to 15 s. The last advance goes from 15 s to 45 s, past the user's own event,
    // which ends at 40 s.
    const Step steps[] = {
        { "the user's own send never shows",
          [&] { feed.add(QStringLiteral("me"), gesture("hug"), QStringLiteral("mine"), 30s); },
          "(open)" },
        { "a friend's moment",
          [&] { feed.add(QStringLiteral("B1"), gesture("wave"), QStringLiteral("hi"), 20s); },
          "B1" },
        { "a second friend entered later",
          [&] { feed.add(QStringLiteral("B2"), gesture("hug"), QString(), 10s); },
          "B2" },
        { "the first friend's newer event keeps their place",
          [&] { feed.add(QStringLiteral("B1"), gesture("cookie"), QStringLiteral("more"), 20s); },
          "B2" },
        { "the later friend's event expires", [&] { clock.advance(10s); }, "B1" },
        { "closed", [&] { tap(); }, "(open)" },
        { "the closed event does not come back",
          [&] { feed.add(QStringLiteral("me"), gesture("hug"), QString(), 30s); },
          "(open)" },
        { "a new moment of the same friend shows again",
          [&] { feed.add(QStringLiteral("b1"), gesture("wave"), QStringLiteral("again"), 20s); },
          "B1" },
        { "a person the state does not know lets clicks through",
          [&] { feed.add(QStringLiteral("STRANGER"), gesture("wave"), QString(), 5s); },
          "STRANGER(open)" },
        { "once that one is gone the friend shows again", [&] { clock.advance(5s); }, "B1" },
        { "all gone", [&] { clock.advance(30s); }, "(open)" },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(showing(), QString::fromLatin1(step.expected));
        // The click goes where the layer's input attribute says it goes.
        EXPECT_EQ(banner->testAttribute(Qt::WA_TransparentForMouseEvents), !banner->covers());
        // childAt passes over widgets that are transparent for mouse events. While the banner
        // covers, the hit may be the banner or one of its parts, so the comparison is with the
        // button beneath.
        EXPECT_EQ(window.childAt(100, 100) == below, !banner->covers());
    }
}

TEST_F(Banner, ShowsTheTextTheCharacterAndTheName)
{
    make();
    struct Case
    {
        QString text;
        std::optional<QString> bubble; // none: no bubble
    };
    // Text is expected back unchanged, markup and outer spaces included. Text of spaces alone
    // gives no bubble, yet the banner still covers the app. The long row is 300 characters, enough
    // to press against the width limit.
    const Case cases[] = {
        { QStringLiteral("hi <b>there</b>"), QStringLiteral("hi <b>there</b>") },
        { QStringLiteral("  as sent  "), QStringLiteral("  as sent  ") },
        { QStringLiteral("long ").repeated(60), QStringLiteral("long ").repeated(60) },
        { QStringLiteral("   "), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The clock stands still through the loop, so no earlier event expires; each new one from
        // the same friend takes over the banner.
        feed.add(QStringLiteral("B1"), gesture("hug"), c.text, 10s);
        ASSERT_TRUE(banner->covers());
        EXPECT_EQ(banner->bubbleText(), c.bubble);
        // The bubble is touched only in rows that expect one.
        if (c.bubble) {
            EXPECT_LE(banner->bubble()->width(), 420);
        }
        ASSERT_TRUE(banner->character());
        EXPECT_EQ(banner->character()->profile().id(), QStringLiteral("B1"));
        EXPECT_EQ(banner->character()->state().gesture, gesture("hug"));
        EXPECT_EQ(banner->character()->state().size, 320) << "768 × 0.42 is more than 320";
        EXPECT_FALSE(banner->character()->state().mirror);
        EXPECT_FALSE(banner->character()->state().still);
        EXPECT_EQ(banner->nameLine()->text(), QStringLiteral("Bee · Hug")) << "the nickname";
        // The accessible name carries the text as sent even when no bubble shows: three spaces
        // stay three spaces, and no text leaves "Bee: Hug. ".
        EXPECT_EQ(banner->accessibleName(), QStringLiteral("Bee: Hug. ") + c.text);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(banner)->role(), QAccessible::Button);
    }
}

TEST_F(Banner, TheCharacterTakesItsShareOfTheShorterSideWithinBounds)
{
    struct Case
    {
        QSize space;
        int size;
    };
    // The size is 0.42 of the shorter side, kept between 160 and 320. For 500 × 700 that is 210,
    // and turning the window changes nothing; 300 × 300 gives 126 and is raised to 160; 2000 ×
    // 2000 gives 840 and is cut to 320.
    const Case cases[] = {
        { { 1024, 768 }, 320 }, // 322.56
        { { 500, 700 }, 210 },   { { 700, 500 }, 210 },
        { { 400, 381 }, 160 }, // 160.02 rounds down to the least
        { { 300, 300 }, 160 }, // 126
        { { 2000, 2000 }, 320 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TabletArrival::characterSize(c.space), c.size)
            << c.space.width() << "×" << c.space.height();

    make();
    feed.add(QStringLiteral("B1"), gesture("wave"), QString(), 10s);
    window.resize(500, 700);
    // No layout manages the banner here, so it has to be resized by hand along with the window. No
    // new event is added: the size must follow from the resize alone.
    banner->setGeometry(window.rect());
    EXPECT_EQ(banner->character()->state().size, 210) << "follows the window";
}

TEST_F(Banner, EveryChangeCrossFadesUnlessMotionIsReduced)
{
    make();
    feed.add(QStringLiteral("B1"), gesture("wave"), QStringLiteral("hi"), 10s);
    EXPECT_EQ(banner->fadedIn(), 0);
    clock.advance(110ms);
    // Half of the 220 ms fade. The value moves in frame steps, hence the tolerance; the finished
    // fade is compared exactly.
    EXPECT_NEAR(banner->fadedIn(), 0.5, 0.1);
    clock.advance(150ms); // past the first frame at or after 220 ms
    EXPECT_EQ(banner->fadedIn(), 1);
    EXPECT_FALSE(frames.isTicking()) << "still once faded in";

    // Between two events, and from a banner to nothing.
    feed.add(QStringLiteral("B2"), gesture("hug"), QString(), 1s);
    EXPECT_EQ(banner->fadedIn(), 0);
    // B2 was added at 260 ms with a stay of 1 s, so this lands on its expiry at 1.26 s. B1's 10 s
    // are still running, and its return starts a fade of its own from 0.
    clock.advance(1s);
    EXPECT_EQ(showing(), QStringLiteral("B1")) << "the other friend's event is back";
    EXPECT_EQ(banner->fadedIn(), 0);
    clock.advance(300ms);
    EXPECT_EQ(banner->fadedIn(), 1);

    // The feed outlives the banner, so the second one starts with B1's event still alive and B2
    // then enters on top of it.
    delete banner;
    make(true);
    feed.add(QStringLiteral("B2"), gesture("hug"), QString(), 10s);
    EXPECT_EQ(banner->fadedIn(), 1) << "at once";
    EXPECT_FALSE(frames.isTicking());
    EXPECT_TRUE(banner->character()->state().still);
}

// The banner as the root view places it, with the tablet form factor forced on.
class TabletRoot : public testing::FakeState, public testing::AppParts
{
public:
    // FakeState is the first base and so is fully built before AppParts receives its state and
    // clock.
    TabletRoot()
        : AppParts(state, clock)
    {
        AssetPictures::setDefaultLoader(bundledPicture);
        window.resize(1180, 820);
        // Set before the root view is built, so the view finds the tablet flag on from the start.
        state->setTablet(true);
        root = testing::rootViewIn(window, testing::screenPartsOf(*this, *state, clock), clock);
    }

    ~TabletRoot() override
    {
        // The views go first, while the state and parts they refer to still exist and before the
        // picture loader is cleared.
        root.reset();
        QThreadPool::globalInstance()->waitForDone(30'000);
        AssetPictures::setDefaultLoader({});
    }

    // Looks the layer up anew on each call. The result is null while the layer has no view, which
    // is how the test sees that nothing is there before sign-in.
    TabletArrival *banner() const
    {
        return qobject_cast<TabletArrival *>(root->layers().view(Layer::tabletArrival));
    }

    std::unique_ptr<DovelFennetApp> root;
};

TEST_F(TabletRoot, TheBannerCoversTheWholeAppWhileSignedIn)
{
    EXPECT_FALSE(banner()) << "not before sign-in";
    // Called in the test and not in a SetUp, so that the signed-out root view can be checked
    // first.
    startReady();
    ASSERT_TRUE(banner());
    EXPECT_EQ(root->layers().shownLayers().back(), Layer::tabletArrival);
    feed.add(QStringLiteral("B1"),
             *state->catalogue().gesture(QStringLiteral("wave")),
             QStringLiteral("Look what I found at the market today! 🌷"),
             10s);
    // Past the 220 ms fade, so the saved picture shows the banner fully faded in.
    clock.advance(300ms);
    ASSERT_TRUE(banner()->covers());
    {
        // Lives in its own block, so it ends once the picture is saved and the checks after it run
        // without it.
        testing::Themed themed;
        window.show();
        testing::settle();
        EXPECT_EQ(banner()->geometry(), root->layers().rect()) << "the whole window";
        // Waits for work in the pool, then settles again so that what it delivers reaches the
        // views before the picture is taken.
        QThreadPool::globalInstance()->waitForDone(30'000);
        testing::settle();
        testing::saveShot(window, QStringLiteral("tablet-arrival"));
    }
    // The event has now been there for 10.3 s of its 10 s stay.
    clock.advance(10s);
    EXPECT_FALSE(banner()->covers()) << "gone with the event's stay";
}

} // namespace
} // namespace df

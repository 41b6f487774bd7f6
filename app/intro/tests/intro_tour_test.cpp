// The intro tour, its gate and its replay on the offscreen platform, with the characters and the
// page dots on a fake clock: which page shows what, what a press does, what is stored.
#include "frame/preferences.h"
#include "intro/intro_gate.h"
#include "intro/intro_tour.h"
#include "intro/page_dots.h"
#include "settings/about_page.h"
#include "settings/tests/view_probes.h"
#include "updates/tests/idle_updates.h"

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>

using namespace std::chrono_literals;

namespace {

using df::IntroGate;
using df::IntroTour;
using df::testing::buttonNamed;
using df::testing::FakeClock;
using df::testing::settle;

// The tests read this key straight from the preferences, so they judge the gate by what was
// written and not by what it reports.
const QString kSeen = QStringLiteral("df.introSeen");

// Gives each test a window and the services the characters need, all on one fake clock. Animation
// moves on only when a test advances that clock, so sizes and times can be checked as exact
// numbers.
class IntroTest : public ::testing::Test
{
protected:
    IntroTest() { window.resize(1280, 720); }

    df::motion::CharacterServices services() { return { frames, budget, images }; }

    // Presses the shown button labelled `label` inside `in`; false when there is none.
    static bool press(QWidget *in, const QString &label)
    {
        // A disabled button counts as a failed press too. Events are run after the click, so a
        // caller can check the new page on its next line.
        QAbstractButton *b = buttonNamed(in, label);
        if (!b || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
        return true;
    }

    // The widget a click at `point` of the window would reach.
    QWidget *under(QPoint point) { return window.childAt(point); }

    // An empty `seen` writes nothing, which is a different start from a stored false: the gate
    // tests cover both.
    std::unique_ptr<df::Preferences> preferences(std::optional<bool> seen)
    {
        // A file of its own each time, as a fresh installation has.
        auto prefs = std::make_unique<df::Preferences>(
            dir.filePath(QStringLiteral("prefs-%1.ini").arg(++installs)));
        // The number goes up with each call, giving prefs-1.ini, prefs-2.ini and so on, so a mark
        // stored in one case cannot leak into the next.
        if (seen)
            prefs->setFlag(kSeen, *seen);
        return prefs;
    }

    // Read as a string because a flag could not tell "nothing stored" from a stored "false".
    std::optional<QString> stored(df::Preferences &prefs) const { return prefs.string(kSeen); }

    QTemporaryDir dir;
    int installs = 0;
    // The order matters: the clock comes before the frames and the budget that are built on it.
    // The window is last and so is destroyed first, taking its child tours with it while the
    // services they were given still exist.
    FakeClock clock;
    df::kit::FrameClock frames { clock };
    df::motion::MotionBudget budget { clock };
    df::motion::IdleImages images;
    QWidget window;
};

// Runs both variants through one table. The characters and gestures are listed once, since they
// must match in either case; the last title and the start of the last text are what the table
// varies.
TEST_F(IntroTest, SevenPagesWhoseLastSpeaksOfScreenSharesOnlyWhereWindowsCanBeHidden)
{
    const QStringList characters
        = { "human-0", "fox", "human-2", "bunny", "human-5", "panda", "cat" };
    const QStringList gestures
        = { "wave", "cheer", "hug", "loveyou", "thumbsup", "coffee", "whisper" };
    struct Case
    {
        bool exclusion;
        const char *lastTitle;
        const char *lastBodyStart;
    };
    const Case cases[] = {
        { true, "Private when you share your screen", "Floating friends stay out of screen" },
        { false, "Quiet when you need it", "Work mode hides everything for a while" },
    };
    const auto withExclusion = df::introPages(true);
    const auto withoutExclusion = df::introPages(false);
    // Each variant is checked against the shared lists first, then on its last page. The size is
    // asserted before the loop, because indexing the lists past seven would be out of range.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exclusion);
        const auto pages = df::introPages(c.exclusion);
        ASSERT_EQ(pages.size(), 7u);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].character, characters[qsizetype(i)]);
            EXPECT_EQ(pages[i].gesture, gestures[qsizetype(i)]);
        }
        EXPECT_EQ(pages.back().title, QString::fromUtf8(c.lastTitle));
        EXPECT_TRUE(pages.back().body.startsWith(QString::fromUtf8(c.lastBodyStart)));
        EXPECT_EQ(pages.front().title, QStringLiteral("Welcome to Dovel Fennet"));
    }
    // Only the last page differs, and without exclusion it promises nothing about captures.
    for (std::size_t i = 0; i + 1 < withExclusion.size(); ++i)
        EXPECT_EQ(withExclusion[i].body, withoutExclusion[i].body);
    // The full text is compared as well, so a reworded promise about captures would also be
    // caught.
    EXPECT_FALSE(withoutExclusion.back().body.contains(QStringLiteral("screen shares")));
    EXPECT_EQ(withoutExclusion.back().body,
              QStringLiteral("Work mode hides everything for a while when you need quiet, and Do "
                             "not disturb lets messages keep arriving silently."));
}

// Walks all seven pages, comparing the character, gesture, title and buttons on each with what
// introPages() lists.
TEST_F(IntroTest, NextAndBackWalkThePagesEachWithAFreshCharacterAndStartEndsIt)
{
    // The window owns the tour and deletes it with the fixture.
    auto *tour = new IntroTour(false, services(), &window);
    tour->resize(window.size());
    int done = 0;
    QObject::connect(tour, &IntroTour::done, [&] { ++done; });
    window.show();
    settle();

    const auto pages = df::introPages(false);
    EXPECT_EQ(tour->page(), 0);
    EXPECT_EQ(buttonNamed(tour, QStringLiteral("Back")), nullptr) << "no Back on the first page";
    for (int page = 0; page < 7; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(tour->page(), page);
        const df::motion::DrawnCharacter *character = tour->character();
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->state().look.character(), pages[std::size_t(page)].character);
        EXPECT_EQ(character->state().gesture, pages[std::size_t(page)].gesture);
        EXPECT_EQ(character->state().size, 150);
        EXPECT_TRUE(df::testing::shows(tour, pages[std::size_t(page)].title));
        // Back is missing on page 0 and present on the six others. The lookup counts shown
        // buttons, so a hidden one is the same as none.
        EXPECT_EQ(buttonNamed(tour, QStringLiteral("Back")) != nullptr, page > 0);
        const QString forward = page == 6 ? QStringLiteral("Start") : QStringLiteral("Next");
        ASSERT_NE(buttonNamed(tour, forward), nullptr);
        // The last pass only checks page 6. Pressing there would end the tour, and that is done
        // separately below, so that the count of done() can be read before and after it.
        if (page < 6) {
            // A QPointer turns null when its object is destroyed, so this proves that the old
            // character was deleted. Comparing plain addresses could mislead, as a new character
            // may be given the old one's memory.
            QPointer<const df::motion::DrawnCharacter> before(character);
            ASSERT_TRUE(press(tour, forward));
            EXPECT_TRUE(before.isNull()) << "the page's character goes with it";
        }
    }
    EXPECT_EQ(done, 0) << "six Next presses only reach the last page";
    ASSERT_TRUE(press(tour, QStringLiteral("Start")));
    EXPECT_EQ(done, 1);
    // Whoever listens to done() has to remove the tour; nobody does so here, so it stays.
    EXPECT_TRUE(tour->isVisible()) << "the tour never closes itself";
}

// Going forward and back builds a new character for page 0, whose time starts again at zero. A
// character that was kept would carry on from where it was.
TEST_F(IntroTest, ComingBackToAPageReplaysItsGestureFromTheStart)
{
    auto *tour = new IntroTour(false, services(), &window);
    tour->resize(window.size());
    window.show();
    settle();
    // One second in 25 steps of 40 ms, with events run after each, so the character advances frame
    // by frame as it would on screen.
    for (int i = 0; i < 25; ++i) {
        clock.advance(40ms);
        settle();
    }
    // Without this check the last one would prove nothing: a gesture that had not started playing
    // would also be below 0.05.
    ASSERT_GT(tour->character()->timeValue(), 0.5) << "the wave has been playing a while";
    ASSERT_TRUE(press(tour, QStringLiteral("Next")));
    ASSERT_TRUE(press(tour, QStringLiteral("Back")));
    ASSERT_EQ(tour->page(), 0);
    EXPECT_EQ(tour->character()->state().gesture, QStringLiteral("wave"));
    EXPECT_LT(tour->character()->timeValue(), 0.05);
}

// Follows one full change at its start, middle and end, then interrupts a second one.
TEST_F(IntroTest, TheDotsChangeSizeAndColourOverTwoHundredMillisecondsThenStopTicking)
{
    df::PageDots dots(7, frames, &window);
    window.show();
    settle();
    const df::ThemeColors colors;
    // Exact comparison works for dots at rest, whose wideness is exactly 0 or 1: 7 + 11 * 0 = 7
    // and 7 + 11 * 1 = 18.
    EXPECT_EQ(dots.dotWidth(0), 18);
    EXPECT_EQ(dots.dotWidth(1), 7);
    EXPECT_EQ(dots.dotColor(0), colors.plum);
    EXPECT_FALSE(dots.isMoving());

    dots.setCurrent(1);
    EXPECT_TRUE(dots.isMoving());
    EXPECT_EQ(dots.dotWidth(0), 18) << "nothing has moved yet";
    clock.advance(100ms);
    // Halfway through the 200 ms both moving dots meet at 7 + 11 * 0.5 = 12.5, one shrinking and
    // one growing.
    EXPECT_NEAR(dots.dotWidth(0), 12.5, 0.01);
    EXPECT_NEAR(dots.dotWidth(1), 12.5, 0.01);
    EXPECT_EQ(dots.dotWidth(2), 7) << "dots not involved stay small";
    clock.advance(100ms);
    EXPECT_EQ(dots.dotWidth(0), 7);
    EXPECT_EQ(dots.dotWidth(1), 18);
    EXPECT_EQ(dots.dotColor(1), colors.plum);
    EXPECT_EQ(dots.dotColor(0), colors.lineGrey);
    // The sizes are final at 200 ms, but isMoving() tells whether the ticker runs, and that stops
    // in a tick that finds the change complete. The extra 20 ms leaves time for one.
    clock.advance(20ms);
    EXPECT_FALSE(dots.isMoving()) << "no ticking once the dots stand still";
    EXPECT_EQ(frames.runningTickers(), 0);

    // A change during a change starts from where the dots are.
    dots.setCurrent(2);
    clock.advance(50ms);
    dots.setCurrent(3);
    // Dot 2 had 50 of its 200 ms, so it stands at 7 + 11 * 0.25 = 9.75. The second change must
    // take that as its start; otherwise the dot would jump to 18 or 7 first.
    EXPECT_NEAR(dots.dotWidth(2), 7 + 11 * 0.25, 0.01);
    // The interrupted change gets a full 200 ms of its own, counted from the second call.
    clock.advance(200ms);
    EXPECT_EQ(dots.dotWidth(2), 7);
    EXPECT_EQ(dots.dotWidth(3), 18);
}

// Takes the gate through three starts: nothing stored, false stored and true stored. Each checks
// what is shown, what is written and whether a click reaches the button underneath.
TEST_F(IntroTest, TheGateShowsTheTourOnceAndSkipOrStartStoresThatItWasSeen)
{
    struct Case
    {
        const char *what;
        std::optional<bool> stored;
        int pagesForward; // then the ending press
        const char *ending; // null: the tour does not show
    };
    // The page in each name is counted from one: two presses of Next lead from page 1 to page 3,
    // six to page 7.
    const Case cases[] = {
        { "first start, skipped on page 3", std::nullopt, 2, "Skip intro" },
        { "seen false, started on page 7", false, 6, "Start" },
        { "seen before", true, 0, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto prefs = preferences(c.stored);
        QWidget host;
        host.resize(1000, 700);
        auto *below = new QPushButton(QStringLiteral("Below"), &host);
        // Lies under the point (20, 20) that is probed below, so childAt() tells whether the gate
        // lets clicks through.
        below->setGeometry(10, 10, 100, 40);
        auto *gate = new IntroGate(*prefs, false, services(), &host);
        gate->setGeometry(host.rect());
        EXPECT_FALSE(gate->seen().has_value()) << "nothing is read before the gate shows";
        host.show();
        settle();
        // With nothing stored the gate reports false, the same as for a stored false.
        ASSERT_EQ(gate->seen(), c.stored.value_or(false));
        if (!c.ending) {
            EXPECT_EQ(gate->tour(), nullptr);
            EXPECT_EQ(host.childAt(QPoint(20, 20)), below) << "clicks pass through";
            continue;
        }
        ASSERT_NE(gate->tour(), nullptr);
        EXPECT_NE(host.childAt(QPoint(20, 20)), below) << "the dimming swallows clicks";
        for (int i = 0; i < c.pagesForward; ++i)
            ASSERT_TRUE(press(gate->tour(), QStringLiteral("Next")));
        // Expects exactly the starting state: still "false" where that was stored, still nothing
        // where it was not. Reading the mark must not write a default.
        EXPECT_EQ(stored(*prefs), c.stored ? std::optional(QStringLiteral("false")) : std::nullopt)
            << "nothing is stored while the tour runs";
        ASSERT_TRUE(press(gate->tour(), QString::fromUtf8(c.ending)));
        // Here the gate is the listener that removes the tour once it says it is done.
        EXPECT_EQ(gate->tour(), nullptr);
        EXPECT_EQ(gate->seen(), true);
        EXPECT_TRUE(prefs->flag(kSeen));
        EXPECT_EQ(host.childAt(QPoint(20, 20)), below) << "clicks pass through again";
        // A second gate of a later start reads the mark and shows nothing.
        auto *later = new IntroGate(*prefs, false, services(), &host);
        later->show();
        settle();
        EXPECT_EQ(later->tour(), nullptr);
    }
}

// Leaving without Skip or Start must not count as having seen the tour.
TEST_F(IntroTest, ATourLeftByQuittingShowsAgainNextTime)
{
    auto prefs = preferences(std::nullopt);
    {
        // The inner scope destroys the window with the gate and the tour still open, as quitting
        // the app would, while the preferences live on for the second start.
        QWidget host;
        auto *gate = new IntroGate(*prefs, false, services(), &host);
        host.show();
        settle();
        ASSERT_NE(gate->tour(), nullptr);
        ASSERT_TRUE(press(gate->tour(), QStringLiteral("Next")));
    }
    EXPECT_EQ(stored(*prefs), std::nullopt);
    QWidget host;
    auto *gate = new IntroGate(*prefs, false, services(), &host);
    host.show();
    settle();
    ASSERT_NE(gate->tour(), nullptr);
    // The page reached before is not kept either: one press of Next had led to index 1.
    EXPECT_EQ(gate->tour()->page(), 0);
}

// Runs with nothing stored and with true stored, since a replay must neither depend on the mark
// nor alter it.
TEST_F(IntroTest, AReplayCoversTheWindowFromPageOneAndChangesNothingStored)
{
    for (const std::optional<bool> seen : { std::optional<bool>(), std::optional<bool>(true) }) {
        SCOPED_TRACE(seen.has_value());
        auto prefs = preferences(seen);
        QWidget root;
        root.resize(900, 640);
        // A small widget away from the corner, so a tour laid over `place` itself instead of its
        // window would fail the geometry check.
        auto *place = new QWidget(&root);
        place->setGeometry(300, 300, 50, 50);
        root.show();
        settle();

        // The task is started without being awaited, because it completes only after the presses
        // that follow.
        auto replay = df::testing::start(df::replayIntro(place, false, services()));
        settle();
        auto *tour = root.findChild<IntroTour *>();
        ASSERT_NE(tour, nullptr);
        EXPECT_TRUE(tour->isVisible());
        EXPECT_EQ(tour->geometry(), root.rect()) << "over the whole window";
        EXPECT_EQ(tour->page(), 0);
        root.resize(1000, 700);
        settle();
        EXPECT_EQ(tour->geometry(), root.rect()) << "and it follows the window";
        ASSERT_TRUE(press(tour, QStringLiteral("Next")));
        // Moving to another page must not complete the replay.
        EXPECT_FALSE(replay->done);
        ASSERT_TRUE(press(tour, QStringLiteral("Skip intro")));
        EXPECT_TRUE(df::testing::waitUntil([&] { return replay->done; }, 5000));
        EXPECT_FALSE(replay->error);
        settle();
        EXPECT_EQ(root.findChild<IntroTour *>(), nullptr) << "only the replay's tour closes";
        EXPECT_EQ(stored(*prefs), seen ? std::optional(QStringLiteral("true")) : std::nullopt);
    }

    // The window goes while the tour shows: the replay ends all the same.
    auto root = std::make_unique<QWidget>();
    root->show();
    auto replay = df::testing::start(df::replayIntro(root.get(), false, services()));
    settle();
    ASSERT_FALSE(replay->done);
    // The tour is destroyed with its window and no button is pressed, so the replay has to notice
    // the loss itself. Otherwise its caller would wait forever.
    root.reset();
    EXPECT_TRUE(df::testing::waitUntil([&] { return replay->done; }, 5000));
}

// Presses the real button on the page, so the path from it through the `showIntro` callback to the
// replay is covered as well.
TEST_F(IntroTest, ShowTheIntroAgainOnTheAboutPageReplaysTheTourAndStoresNothing)
{
    for (const std::optional<bool> seen : { std::optional<bool>(true), std::optional<bool>() }) {
        SCOPED_TRACE(seen.has_value());
        auto prefs = preferences(seen);
        df::testing::IdleUpdates updater(QStringLiteral("1.0.0"));
        QWidget root;
        root.resize(900, 700);
        // As the app hands it to the page.
        auto *page = new df::AboutPage(
            { .updates = updater.updates,
              .showIntro
              = [this](QWidget *place) { return df::replayIntro(place, false, services()); } },
            &root);
        page->setGeometry(root.rect());
        root.show();
        settle();

        ASSERT_TRUE(press(page, df::AboutPage::kShowIntro));
        auto *tour = root.findChild<IntroTour *>();
        ASSERT_NE(tour, nullptr) << "the tour shows although it was seen";
        EXPECT_TRUE(tour->isVisible());
        // The callback is handed a widget of the page, yet the tour fills the whole root window.
        EXPECT_EQ(tour->geometry(), root.rect());
        EXPECT_EQ(tour->page(), 0);
        ASSERT_TRUE(press(tour, QStringLiteral("Next")));
        ASSERT_TRUE(press(tour, QStringLiteral("Next")));
        ASSERT_TRUE(press(tour, QStringLiteral("Skip intro")));
        settle();
        EXPECT_EQ(root.findChild<IntroTour *>(), nullptr);
        EXPECT_TRUE(page->isVisible()) << "only the tour closes";
        EXPECT_EQ(stored(*prefs), seen ? std::optional(QStringLiteral("true")) : std::nullopt);
    }
}

// Takes three pictures: the first page once, and the last page in both of its variants.
TEST_F(IntroTest, ScreenshotsOfTheFirstAndLastPages)
{
    df::testing::Themed themed;
    auto *underneath = new QLabel(QStringLiteral("The app underneath"), &window);
    underneath->setGeometry(40, 40, 300, 40);
    for (const bool exclusion : { false, true }) {
        auto *tour = new IntroTour(exclusion, services(), &window);
        tour->setGeometry(window.rect());
        tour->show();
        window.show();
        settle();
        // Moves every gesture to the same fixed moment before the picture, so repeated runs show
        // the same pose.
        clock.advance(1200ms);
        // The first page is the same in both variants, so one picture is enough.
        if (!exclusion)
            df::testing::shoot(window, QStringLiteral("intro-page-1"), QSize(1280, 720));
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(press(tour, QStringLiteral("Next")));
        clock.advance(1200ms);
        df::testing::shoot(window,
                           exclusion ? QStringLiteral("intro-page-7-capture-exclusion")
                                     : QStringLiteral("intro-page-7"),
                           QSize(1280, 720));
        // Removed by hand because the window outlives the loop, and the next tour would otherwise
        // share it with this one.
        delete tour;
    }
}

} // namespace

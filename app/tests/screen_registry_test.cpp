// The screen table and the views it fills: each view made the first time its place shows, kept
// through every later change, and the page following the phase.
#include "account/account_screen.h"
#include "app_test_support.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "encryption/e2ee.h"
#include "frame/preferences.h"
#include "frame/screen_stack.h"
#include "home/chats_view.h"
#include "home/home_screen.h"
#include "reminders/reminders.h"
#include "shell/dovel_fennet_app.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "shipped_catalogue.h"
#include "starting_view.h"
#include "state/app_state.h"
#include "tests/root_on_standin.h"
#include "tests/screen_parts_of.h"
#include "updates/tests/idle_updates.h"

#include <QFile>
#include <QLineEdit>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <map>
#include <standin_process.h>

using df::Layer;
using df::Phase;
using df::Place;
using df::ScreenStack;
using df::Section;

namespace {

using Counts = std::map<Place, int>;

// Deletes what was left for the event loop to delete.
void deleteLeftovers()
{
    // A null receiver with this event type delivers the pending deleteLater() calls of all objects
    // in this thread and no other events. A QPointer checked afterwards therefore tells whether a
    // view was really given up or only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Makes a view with a text field for every place but `missing`, counting what it makes.
df::ViewMaker countingMaker(Counts &made, std::optional<Place> missing = std::nullopt)
{
    // `made` is held by reference, so the map has to outlive the stack that owns this maker.
    // `missing` is copied; an empty optional equals no place, so by default no place is refused.
    return [&made, missing](const Place &place) -> QWidget * {
        if (place == missing)
            return nullptr;
        // Counting comes after the early return, so a place without a view gets no entry at all.
        // The exact map comparisons in the tests depend on that.
        ++made[place];
        auto *view = new QWidget;
        // The field is a child of the view and dies with it. Text typed into it marks a view,
        // which tells a kept one from a newly made one.
        new QLineEdit(view);
        return view;
    };
}

// Gives null for a null view and for a view without a line edit. Callers dereference the result,
// so they need a view made by countingMaker.
QLineEdit *fieldOf(QWidget *view)
{
    return view ? view->findChild<QLineEdit *>() : nullptr;
}

// Goes from chats to watch, then to a place without a view, and back to chats, with Keep::all. The
// typed text and the counts together show that the view was hidden in between and not rebuilt.
TEST(ScreenStack, KeptViewsAreMadeOnceAndComeBackAsTheyWereLeft)
{
    Counts made;
    ScreenStack stack(countingMaker(made, Section::studio), ScreenStack::Keep::all);
    stack.resize(400, 300);
    // A child's isVisible() is true only while its ancestors are visible too, so the stack itself
    // has to be shown before the checks below can hold.
    stack.show();
    EXPECT_TRUE(made.empty()) << "nothing is made before it shows";
    EXPECT_EQ(stack.current(), nullptr);

    stack.showPlace(Section::chats);
    // A QPointer turns null when its view is deleted. With a raw pointer, a new view at the same
    // address could pass for the old one.
    QPointer<QWidget> chats = stack.current();
    ASSERT_TRUE(chats);
    EXPECT_TRUE(chats->isVisible());
    fieldOf(chats)->setText(QStringLiteral("half a message"));
    for (int refresh = 0; refresh < 3; ++refresh)
        stack.showPlace(Section::chats);
    EXPECT_EQ(stack.current(), chats) << "showing the same place again is no rebuild";
    EXPECT_EQ(made, (Counts { { Section::chats, 1 } }));

    stack.showPlace(Section::watch);
    EXPECT_NE(stack.current(), chats);
    EXPECT_FALSE(chats->isVisible());
    stack.showPlace(Section::studio);
    EXPECT_EQ(stack.current(), nullptr) << "a place without a view shows nothing";
    EXPECT_EQ(stack.currentPlace(), Place(Section::studio));
    stack.showPlace(Section::chats);
    // Runs any deletion that was scheduled while chats was hidden, so the comparison below would
    // fail if the stack had let the view go.
    deleteLeftovers();
    ASSERT_EQ(stack.current(), chats) << "the view of a place that shows again is the same one";
    EXPECT_TRUE(chats->isVisible());
    EXPECT_EQ(fieldOf(chats)->text(), QStringLiteral("half a message"));
    EXPECT_EQ(made, (Counts { { Section::chats, 1 }, { Section::watch, 1 } }));
}

// With Keep::current only the showing page has a view. Leaving it hides it at once but deletes it
// later through the event loop, and coming back calls the maker again, so signedOut ends with a
// count of 2.
TEST(ScreenStack, APageOfItsOwnTimeGoesWhenAnotherShowsAndStartsAfreshWhenItComesBack)
{
    Counts made;
    ScreenStack stack(countingMaker(made), ScreenStack::Keep::current);
    stack.show();
    stack.showPlace(Phase::signedOut);
    QPointer<QWidget> first = stack.current();
    // This text must not turn up again once the page is replaced, which is checked on the second
    // signedOut page.
    fieldOf(first)->setText(QStringLiteral("secret-pass"));

    stack.showPlace(Phase::ready);
    ASSERT_TRUE(first) << "not deleted while it may be handling the change that replaces it";
    EXPECT_FALSE(first->isVisible());
    deleteLeftovers();
    EXPECT_FALSE(first) << "gone once the event loop comes round";

    stack.showPlace(Phase::signedOut);
    ASSERT_TRUE(stack.current());
    EXPECT_TRUE(fieldOf(stack.current())->text().isEmpty()) << "a fresh page";
    EXPECT_EQ(made, (Counts { { Phase::signedOut, 2 }, { Phase::ready, 1 } }));
}

TEST(ScreenRegistry, ATableNamesEachPlaceOnceAndTheAppsCoversEveryPhaseAndSection)
{
    const auto blank = [](const df::ScreenParts &) -> QWidget * { return nullptr; };
    // Two entries for one place are refused when the table is built, rather than one silently
    // winning at lookup.
    EXPECT_THROW(df::ScreenRegistry({ { Section::chats, blank }, { Section::chats, blank } }),
                 std::invalid_argument);
    // A place is a variant over phases, sections and layers, so entries from different enums never
    // clash, whatever their numeric values.
    EXPECT_NO_THROW(df::ScreenRegistry({ { Section::chats, blank }, { Phase::ready, blank } }));

    const df::ScreenRegistry app = df::appScreens();
    for (const Phase phase : { Phase::starting, Phase::signedOut, Phase::ready })
        EXPECT_TRUE(app.has(phase)) << int(phase);
    for (const Section section :
         { Section::chats, Section::fennet, Section::watch, Section::studio, Section::settings })
        EXPECT_TRUE(app.has(section)) << df::toString(section).toStdString();
    EXPECT_TRUE(app.has(Layer::app));
}

// The app's table with every factory counted.
df::ScreenRegistry countedAppScreens(Counts &made)
{
    // This table is gone when the function returns. Each wrapper below therefore captures its
    // entry by value, and only `made` by reference, which has to outlive the returned registry.
    const df::ScreenRegistry app = df::appScreens();
    std::vector<df::ScreenRegistry::Entry> entries;
    for (const auto &entry : app.entries())
        entries.push_back({ entry.place, [&made, entry](const df::ScreenParts &parts) {
                               // operator[] starts a missing count at zero, so the first call
                               // gives 1. The call is counted even if the factory returns null.
                               ++made[entry.place];
                               return entry.make(parts);
                           } });
    return df::ScreenRegistry(std::move(entries));
}

// The root view over a real central state and a real stand-in, with the app's table counted.
class RootPages : public ::testing::Test, public df::testing::StandinAccount
{
public:
    // The body runs after all members are initialised, so the parts can safely refer to them. The
    // encryption engine is added by hand because screenPartsOf leaves it out, and the root is
    // built before the window shows.
    RootPages()
    {
        window.resize(800, 600);
        df::ScreenParts parts = df::testing::screenPartsOf(*this, state, clock);
        parts.e2ee = &e2ee;
        root = df::testing::rootViewIn(window, std::move(parts), clock);
        window.show();
    }

    ~RootPages() override
    {
        // Replies still under way would land after the fixture's clock has gone.
        df::testing::await(state.signOut());
        // The condition never holds, so this waits the full 200 ms and lets late replies be
        // handled while the members still exist.
        df::testing::waitUntil([] { return false; }, 200);
    }

    bool signIn()
    {
        return df::testing::await(
            state.signIn(user.email, df::testing::StandinProcess::kTestPassword));
    }

    // Members are built in the order they are declared and destroyed in reverse, so each one
    // stands after those it refers to: `state` before `avatars` and `reminders`, `made` before
    // `screens`, `window` before `host`, and `host` and `budget` before `controller`.
    df::AppState state { auth, df::testing::shippedCatalogue(), relayAs(QString()), clock };
    df::testing::StandinUser user = standin.createUser(QStringLiteral("zoe@example.com"));
    df::fennet::testing::FennetStandby fennetStandby;
    // A reference under the name that screenPartsOf reads; the store itself belongs to
    // fennetStandby, which must come first.
    df::FennetStore &fennet = fennetStandby.store;
    df::AvatarStore avatars { [this] { return state.relay(); }, clock };
    df::Nav nav;
    df::testing::IdleUpdates updater;
    df::DevicePrefs device { prefs };
    df::CompanionFeed feed { clock };
    df::ReminderCenter reminders { prefs, state };
    df::E2ee e2ee { std::make_shared<df::testing::MemorySecureStorage>(), clock };
    Counts made;
    df::ScreenRegistry screens = countedAppScreens(made);
    df::kit::FrameClock frames { clock };
    df::kit::EmojiPictures emoji;
    QWidget window;
    df::WidgetWindowHost host { &window };
    df::MotionBudget budget { clock };
    df::CompanionController controller { host, clock, budget };
    std::unique_ptr<df::DovelFennetApp> root; // after the parts: it goes first
};

// Follows one root through starting, signed out, ready, signed out and ready again. The QPointers
// show which views die at each step, and `made` shows which were built, so both an early build and
// a needless rebuild fail the test.
TEST_F(RootPages, EachPhaseShowsItsPageMadeWhenItFirstShowsAndKeptThroughChanges)
{
    // Restoring: the spinner, and nothing made for what has not shown.
    EXPECT_TRUE(qobject_cast<df::StartingView *>(root->page()));
    // Comparing the whole map also proves what is absent: there is no entry yet for signedOut,
    // ready or any section.
    EXPECT_EQ(made,
              (Counts { { Layer::appHost, 1 },
                        { Layer::app, 1 },
                        { Phase::starting, 1 },
                        { Layer::updatePrompt, 1 } }));

    df::testing::await(state.start());
    ASSERT_EQ(state.phase(), Phase::signedOut);
    QPointer<QWidget> account = root->page();
    EXPECT_TRUE(qobject_cast<df::AccountScreen *>(account));
    // The signal is sent without any change of phase, as an ordinary refresh would be. A root that
    // rebuilt on each signal would raise the count above 1.
    for (int change = 0; change < 3; ++change)
        Q_EMIT state.changed();
    EXPECT_EQ(root->page(), account) << "a change within the phase refreshes the page in place";
    EXPECT_EQ(made[Phase::signedOut], 1);

    // Signed in: the home screen, and only the section that shows has a view.
    ASSERT_TRUE(signIn()) << state.error().toStdString();
    ASSERT_EQ(state.phase(), Phase::ready);
    QPointer<QWidget> home = root->page();
    QPointer<QWidget> chats = root->sectionView();
    ASSERT_TRUE(qobject_cast<df::HomeScreen *>(home));
    EXPECT_TRUE(qobject_cast<df::ChatsView *>(chats));
    // The layers present from the start still count 1, so they were not remade on the way here.
    // The other layers appear only now, and watch has no entry because its section has not been
    // opened.
    EXPECT_EQ(made,
              (Counts { { Layer::appHost, 1 },
                        { Layer::app, 1 },
                        { Phase::starting, 1 },
                        { Phase::signedOut, 1 },
                        { Phase::ready, 1 },
                        { Section::chats, 1 },
                        { Layer::reminderPopups, 1 },
                        { Layer::watchLayer, 1 },
                        { Layer::namePrompt, 1 },
                        { Layer::updatePrompt, 1 },
                        { Layer::e2eeGate, 1 } }));
    // The old page is only scheduled for deletion when the phase changes, so the queue has to be
    // emptied before its QPointer can be null.
    deleteLeftovers();
    EXPECT_FALSE(account) << "the account screen went with its phase";

    nav.go(Section::watch);
    QPointer<QWidget> watchView = root->sectionView();
    EXPECT_NE(watchView, chats);
    nav.go(Section::chats);
    EXPECT_EQ(root->sectionView(), chats) << "a section's view is kept while the home screen is";
    for (int change = 0; change < 3; ++change)
        Q_EMIT state.changed();
    EXPECT_EQ(root->page(), home);
    EXPECT_EQ(root->sectionView(), chats);
    EXPECT_EQ(made[Section::chats], 1);
    EXPECT_EQ(made[Section::watch], 1);
    EXPECT_EQ(made[Phase::ready], 1);

    // Signing out and in again: every page and section starts afresh.
    df::testing::await(state.signOut());
    EXPECT_TRUE(qobject_cast<df::AccountScreen *>(root->page()));
    EXPECT_EQ(made[Phase::signedOut], 2);
    // The section views go together with the home screen, including watch, which was hidden at the
    // time.
    deleteLeftovers();
    EXPECT_FALSE(home);
    EXPECT_FALSE(chats);
    EXPECT_FALSE(watchView);
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(qobject_cast<df::ChatsView *>(root->sectionView()));
    EXPECT_EQ(made[Phase::ready], 2);
    EXPECT_EQ(made[Section::chats], 2);
    EXPECT_EQ(made[Layer::app], 1) << "the layer itself lives as long as the root";
}

} // namespace

#pragma once
// A home screen over a central state on the fake network and the fake clock, signed in as "ME"
// with the friends of `world`.

#include "assistant/fennet_store.h"
#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "frame/preferences.h"
#include "home/home_screen.h"
#include "reminders/reminders.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "state/tests/fake_state.h"
#include "tests/bundled_picture.h"
#include "tests/save_shot.h"
#include "tests/screen_parts_of.h"
#include "tests/themed.h"
#include "updates/tests/idle_updates.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>

namespace df::testing {

class HomeFixture : public FakeState
{
public:
    HomeFixture()
    {
        // The person views find the shipped pictures in the bundle.
        AssetPictures::setDefaultLoader(bundledPicture);
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    ~HomeFixture() override
    {
        delete home;
        AssetPictures::setDefaultLoader({});
    }

    ScreenParts parts() { return testing::screenPartsOf(*this, *state, clock); }

    // Signs in and puts the home screen in the window.
    void makeHome(QSize size = { 1280, 720 })
    {
        startReady();
        home = qobject_cast<HomeScreen *>(screens.make(Phase::ready, parts()));
        ASSERT_TRUE(home);
        window.layout()->addWidget(home);
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }

    // One sync cycle of the loop.
    void tick()
    {
        clock.advance(std::chrono::seconds(1));
        drain();
    }

    void shoot(const QString &name)
    {
        QCoreApplication::processEvents();
        saveShot(window, name);
    }

    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    ::df::fennet::testing::FennetStandby fennetStandby;
    FennetStore &fennet = fennetStandby.store;
    testing::IdleUpdates updater;
    DevicePrefs device { prefs };
    Nav nav;
    AvatarStore avatars { [this] { return state->relay(); }, clock };
    CompanionFeed feed { clock };
    ReminderCenter reminders { prefs, *state };
    ScreenRegistry screens = appScreens();
    kit::FrameClock frames { clock };
    QWidget window;
    WidgetWindowHost host { &window };
    MotionBudget budget { clock };
    CompanionController controller { host, clock, budget };
    MessageArea *messages = new MessageArea(&window, clock);
    HomeScreen *home = nullptr;
};

} // namespace df::testing

#pragma once
// Every part the app's screens are made from, held as a fixture that makes the whole app (or a
// screen of it) holds them, for screenPartsOf. The fixture derives from its state fixture first
// and from this next: the parts are made after the state and the clock and go before them.

#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "frame/nav.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "state/app_state.h"
#include "updates/tests/idle_updates.h"

#include <QTemporaryDir>
#include <QWidget>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <memory>

namespace df::testing {

class AppParts
{
public:
    // The avatars ask `state` for its relay at each use: a fixture may make its state again.
    AppParts(const std::unique_ptr<AppState> &state, Clock &clock)
        : avatars([&state] { return state->relay(); }, clock)
        , feed(clock)
        , reminders(prefs, *state)
        , frames(clock)
        , budget(clock)
        , controller(host, clock, budget)
    { }

    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    ::df::fennet::testing::FennetStandby fennetStandby;
    FennetStore &fennet = fennetStandby.store;
    AvatarStore avatars;
    Nav nav;
    IdleUpdates updater;
    DevicePrefs device { prefs };
    CompanionFeed feed;
    ReminderCenter reminders;
    ScreenRegistry screens = appScreens();
    kit::FrameClock frames;
    kit::EmojiPictures emoji;
    QWidget window;
    WidgetWindowHost host { &window };
    MotionBudget budget;
    CompanionController controller;
};

} // namespace df::testing

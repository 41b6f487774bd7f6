#pragma once
// Ana signed in against a real stand-in, with what the settings screen is made from, a window
// with a message area, and the stand-in's log of her profile saves.

#include "account/memory_session_store.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "frame/nav.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "settings/tests/view_probes.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "state/app_state.h"
#include "tests/screen_parts_of.h"
#include "tests/shipped_catalogue.h"
#include "updates/tests/idle_updates.h"
#include "widgets/message_area.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <df_api/relay_client.h>
#include <df_core/json_limits.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_plugins/url_opener.h>
#include <df_testkit/await_task.h>
#include <memory>
#include <standin_process.h>

namespace df::testing {

// Keeps the addresses it is asked to open.
class FakeUrlOpener : public UrlOpener
{
public:
    // Reports success for each address, so callers take the path of a link that opened.
    bool open(const QUrl &address) override
    {
        opened << address.toString();
        return true;
    }
    QStringList opened;
};

// Everything the settings screen is made from, around a signed-in state.
struct ScreenWorld
{
    // Members are built in the order they are declared, whatever the order of this list. The
    // avatars get a function rather than a relay because the world can be made before sign-in; it
    // asks the state each time it is called.
    ScreenWorld(AppState &state, Clock &clock)
        : reminders(prefs, state)
        , avatars([&state] { return state.relay(); }, clock)
        , windowHost(&host)
        , budget(clock)
        , controller(windowHost, clock, budget)
        , feed(clock)
        , frames(clock)
        , parts(screenPartsOf(*this, state, clock))
    {
        parts.urls = &urls;
        // Stands for the introduction: it notes the widget it was asked to show over and finishes
        // without showing anything.
        parts.showIntro = [this](QWidget *context) -> QCoro::Task<> {
            introShownOver << context;
            co_return;
        };
        nav.go(Section::settings);
    }

    // The view of `place`, made by the app's own table.
    template<class View> std::unique_ptr<View> make(const Place &place)
    {
        // The table's widget stays owned by `made` until the cast succeeds. A view of another
        // class is deleted on return and the caller gets null; a match is released first, so it
        // never has two owners.
        std::unique_ptr<QWidget> made(screens.make(place, parts));
        auto *view = qobject_cast<View *>(made.get());
        if (view)
            made.release();
        return std::unique_ptr<View>(view);
    }

    // Declared before the preferences kept inside it, so the folder is removed only after they are
    // gone.
    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    ReminderCenter reminders;
    ::df::fennet::testing::FennetStandby fennetStandby;
    FennetStore &fennet = fennetStandby.store;
    IdleUpdates updater { QStringLiteral("1.4.2") };
    DevicePrefs device { prefs };
    Nav nav;
    AvatarStore avatars;
    QWidget host;
    WidgetWindowHost windowHost;
    MotionBudget budget;
    CompanionController controller;
    CompanionFeed feed;
    const ScreenRegistry screens = appScreens();
    kit::FrameClock frames;
    kit::EmojiPictures emoji;
    FakeUrlOpener urls;
    QList<QWidget *> introShownOver;
    // Declared last, since it is put together from this object and the members above must exist by
    // then.
    ScreenParts parts;
};

class SettingsWorld : public ::testing::Test
{
protected:
    static inline const QString kProfilePath = QStringLiteral("/functions/v1/relay/v2/profile");

    void SetUp() override
    {
        // Turned on before the first request, as profileSaves() reads bodies from the log.
        standin.recordDetails(true);
        ana = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
        await(state.start());
        // A fatal failure here skips the test body, though TearDown still runs.
        ASSERT_TRUE(await(state.signIn(ana.email, StandinProcess::kTestPassword)))
            << state.error().toStdString();
        // Signing in can succeed before the snapshot has arrived, and stored() reads it without
        // checking.
        ASSERT_TRUE(waitFor([&] { return state.snapshot().has_value(); }));
        window.resize(1280, 720);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new MessageArea(&window, clock);
    }

    void TearDown() override { await(state.signOut()); }

    static bool waitFor(const std::function<bool()> &done) { return waitUntil(done, kPatienceMs); }

    // The bodies of the profile saves that reached the relay, oldest first.
    std::vector<Json> profileSaves()
    {
        std::vector<Json> bodies;
        for (const StandinRequest &r : standin.requests())
            if (r.method == QLatin1String("PUT") && r.path == kProfilePath && r.body)
                bodies.push_back(Json::parse(r.body->toStdString()));
        return bodies;
    }

    // Waits for the next message, gives it, and lets it go.
    QString nextMessage()
    {
        // Gives a text that no message should equal, so a missing message shows up as a readable
        // mismatch in the caller.
        if (!waitFor([&] { return !area->current().isEmpty(); }))
            return QStringLiteral("(no message)");
        const QString message = area->current();
        // Moves the fake clock by a message's full time so that it ends now; the next call then
        // waits for a new one instead of finding this one again.
        clock.advance(MessageArea::kDuration);
        settle();
        return message;
    }

    // Every profile save fails with the relay's `message` until the faults are cleared.
    void failProfileSaves(const std::string &message)
    {
        standin.addFault({ { "path", kProfilePath.toStdString() },
                           { "status", 503 },
                           { "times", -1 },
                           { "body", { { "error", message } } } });
    }

    const api::Profile &stored() const { return state.snapshot()->profile; }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    api::BackendConfig config { standin.baseUrl(),
                                StandinProcess::publishableKey(),
                                QStringLiteral("site.example.org"),
                                QString(),
                                QStringLiteral("help@example.org") };
    api::AccountAuth auth { config, std::make_shared<MemorySessionStore>(), clock };
    QString installId = QUuid::createUuid().toString(QUuid::Id128);
    // The function makes the relay client from config, installId and clock when the state calls
    // it, so those must be declared above.
    AppState state { auth,
                     shippedCatalogue(),
                     [this](api::TokenGetter token) {
                         return std::make_shared<api::RelayClient>(
                             config, QStringLiteral("Test desk"), installId, token, clock);
                     },
                     clock };
    StandinUser ana;
    QWidget window;
    // Both belong to the window, which deletes them; they stay null until SetUp has signed in.
    QVBoxLayout *layout = nullptr;
    MessageArea *area = nullptr;
};

} // namespace df::testing

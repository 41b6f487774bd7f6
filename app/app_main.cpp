#include "app_main.h"

#include "account/guarded_session_store.h"
#include "account/memory_session_store.h"
#include "alerts/alerts.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "companion/companion_controller.h"
#include "companion/companion_feed.h"
#include "companion/device_prefs.h"
#include "companion/system_tray.h"
#include "companion/window_host.h"
#include "encryption/e2ee.h"
#include "platform/device_name.h"
#include "platform/exit_request.h"
#include "platform/instance_claim.h"
#include "platform/process_end.h"
#include "reminders/reminders.h"
#include "shell/dovel_fennet_app.h"
#include "shell/message_area.h"
#include "shell/nav.h"
#include "shell/orderly_end.h"
#include "shell/preferences.h"
#include "shell/process_refs.h"
#include "shell/state_hooks.h"
#include "shell/theme.h"
#include "shell/window_events.h"
#include "state/app_state.h"
#include "updates/updater.h"
#include "watch/watch_center.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/google_sign_in.h>
#include <df_api/loopback_browser.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_core/catalogue.h>
#include <df_core/log.h>
#include <df_engine/app_host.h>
#include <df_plugins/secure_storage.h>

namespace app {
namespace {

using namespace df;

// This build runs on desktops; the tablet variant is another build.
constexpr bool kTablet = false;

QCoro::Task<> nothing()
{
    co_return;
}

std::optional<QByteArray> asset(engine::AppHost &host, const char *key)
{
    const auto bytes = host.assets().load(key);
    if (!bytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

// The log callback of the companion, or none when the log could not be opened.
CompanionController::Logger makeLogger()
{
    if (!Log::shared().isOpen())
        return {};
    return [](const QString &line) { Log::shared().write(line); };
}

// Everything main builds, made once and kept for the whole run: the process ends with it.
struct Run
{
    Clock &clock = Clock::system();
    RandomSource &random = RandomSource::system();
    QString installId;

    std::unique_ptr<InstanceClaim> claim;
    std::unique_ptr<Catalogue> catalogue;
    QString avatarSpec;
    std::shared_ptr<SecureStorage> secureStorage;
    std::unique_ptr<api::AccountAuth> auth;
    std::unique_ptr<AppState> state;
    std::unique_ptr<api::GoogleSignIn> google;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<FennetStore> fennet;
    std::unique_ptr<AvatarStore> avatars;
    std::unique_ptr<Nav> nav;
    std::unique_ptr<E2ee> e2ee;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<DevicePrefs> device;
    std::unique_ptr<SoundPlayer> soundPlayer;
    std::unique_ptr<AudioSounds> sounds;
    std::unique_ptr<SystemNotifier> notifier;
    std::unique_ptr<ArrivalAlerts> alerts;
    std::unique_ptr<ScheduledSends> scheduledSends;
    std::unique_ptr<CompanionFeed> feed;
    std::unique_ptr<StateHooks> hooks;
    std::unique_ptr<ReminderCenter> reminders;
    std::unique_ptr<SystemTray> tray;
    std::unique_ptr<WindowHost> windowHost;
    std::unique_ptr<CompanionController> companionController;
    CompanionController::Logger logger;
    std::unique_ptr<BrowserBridge> bridge;
    std::unique_ptr<WatchFloat> watchFloat;
    std::unique_ptr<WatchCenter> watchCenter;
    std::unique_ptr<OrderlyEnd> end;
    std::unique_ptr<WindowEvents> windowEvents;

    // Set once the window can be shown; until then a request to show the app is dropped.
    CompanionController *controller = nullptr;

    QCoro::Task<> openApp()
    {
        if (controller)
            co_await controller->openApp();
    }

    QCoro::Task<> quit() { co_await end->quit(); }

    // The system asks the program to end: the user goes offline first.
    QCoro::Task<> exitRequested()
    {
        co_await state->goOffline();
        endProcess();
    }

    std::shared_ptr<api::RelayClient> makeRelay(api::TokenGetter token)
    {
        return std::make_shared<api::RelayClient>(
            api::BackendConfig::build(), deviceName(), installId, std::move(token), clock);
    }

    TrayActions trayActions()
    {
        TrayActions a;
        a.people = [this] {
            QList<QPair<QString, QString>> people;
            for (const api::Profile &person : state->friends())
                people.append({ person.id(), state->displayName(person) });
            return people;
        };
        a.open = [this] { detach(controller->openApp(), QStringLiteral("Tray: open")); };
        a.fennet = [this] {
            if (controller->mode() == CompanionMode::floating)
                controller->setFennetOpen(true);
            else
                nav->go(Section::fennet);
        };
        a.quit = [this] { detach(quit(), QStringLiteral("Tray: quit")); };
        a.send = [this](const QString &personId, const QString &gestureId) {
            const std::optional<api::Profile> person = state->personById(personId);
            const std::optional<Gesture> gesture = catalogue->gesture(gestureId);
            if (!person || !gesture)
                return;
            auto send = [](AppState &state, api::Profile to, Gesture gesture) -> QCoro::Task<> {
                co_await state.send(std::move(to), std::move(gesture));
            };
            detach(send(*state, *person, *gesture), QStringLiteral("Tray: send"));
        };
        a.toggleFennet = [this] {
            if (fennet->enabled())
                controller->setFennetOpen(false);
            fennet->setEnabled(!fennet->enabled());
        };
        a.toggleWorkMode = [this] {
            DeviceSettings settings = device->settings();
            settings.workMode = !settings.workMode;
            device->update(settings);
        };
        a.fennetEnabled = [this] { return fennet->enabled(); };
        a.workMode = [this] { return device->settings().workMode; };
        return a;
    }
};

} // namespace

QCoro::Task<> main(df::engine::AppHost &host)
{
    // The toolkit is up (main runs from its event loop). Nothing shows the app yet.
    auto *run = new Run; // never freed: the objects live as long as the process
    Clock &clock = run->clock;

    // A copy of ours that already runs is asked to show itself, and this one ends.
    run->claim = std::make_unique<InstanceClaim>(clock);
    run->claim->setOnShow([run] { detach(run->openApp(), QStringLiteral("Show request")); });
    QString claimFailure;
    try {
        co_await claimSingleInstance(*run->claim);
    } catch (const std::exception &problem) {
        // Without the claim a second copy could start beside this one; better than no program.
        claimFailure = QString::fromUtf8(problem.what());
    }
    // Opened only now: a copy that handed over must not touch the first one's log.
    Log::shared().open(Log::defaultFolder());
    if (!claimFailure.isEmpty())
        logLine(QStringLiteral("The instance claim failed: ") + claimFailure);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        Df::apply(*application);

    // The shipped data.
    run->avatarSpec = QString::fromUtf8(asset(host, "assets/shared/avatar-spec.json").value_or(""));
    const std::optional<QByteArray> catalogue = asset(host, "assets/shared/catalogue.json");
    if (!catalogue) {
        logLine(QStringLiteral("the catalogue asset is missing"));
        QCoreApplication::exit(1);
        co_return;
    }
    // The catalogue ships with the app: a broken one is a broken build, and start-up stops.
    run->catalogue = std::make_unique<Catalogue>(Catalogue::fromJson(*catalogue));

    // The account service, with the sign-in kept in secure storage.
    run->secureStorage = host.plugins().lookup<SecureStorage>();
    std::shared_ptr<api::SessionStore> sessions;
    if (run->secureStorage) {
        sessions = std::make_shared<GuardedSessionStore>(
            std::make_shared<api::SecureSessionStore>(run->secureStorage),
            Preferences::defaultPath());
    } else {
        logLine(QStringLiteral("Secure storage is not available: the sign-in lasts for this run "
                               "only"));
        sessions = std::make_shared<MemorySessionStore>();
    }
    run->auth = std::make_unique<api::AccountAuth>(api::BackendConfig::build(), sessions, clock);

    // The central state. Its relay clients read the install id when they are made, which is
    // only after a sign-in, long after the id is known.
    run->state = std::make_unique<AppState>(
        *run->auth,
        *run->catalogue,
        [run](api::TokenGetter token) { return run->makeRelay(std::move(token)); },
        clock,
        run->random);
    AppState &state = *run->state;
    state.isTablet = kTablet;

    // Google sign-in through the system browser.
    run->google = std::make_unique<api::GoogleSignIn>(
        api::BackendConfig::build(), *run->auth, api::makeAuthBrowser(clock), run->random);
    state.googleSignIn = [run] { return run->google->signIn(); };

    // The preferences and the id of this installation.
    run->prefs = std::make_unique<Preferences>(Preferences::defaultPath());
    run->installId = installId(*run->prefs, run->random);

    // The assistant.
    run->fennet = std::make_unique<FennetStore>();
    QObject::connect(
        &state, &AppState::changed, run->fennet.get(), [run] { run->fennet->reload(); });
    co_await run->fennet->init();

    // Avatars, navigation, encryption.
    run->avatars = std::make_unique<AvatarStore>([run] { return run->state->relay(); });
    run->nav = std::make_unique<Nav>();
    run->e2ee = std::make_unique<E2ee>(run->secureStorage, clock, run->random);
    run->e2ee->setOnWake([run] { run->state->wake(); });
    run->e2ee->setOnKeyChange([run](const QString &userId) {
        const QString notice = keyChangeNotice(*run->state, userId);
        if (!notice.isEmpty() && messenger())
            messenger()->show(notice);
    });
    processRefs().e2ee = run->e2ee.get();

    // Updates.
    run->updater
        = std::make_unique<Updater>(QStringLiteral(DF_VERSION), api::RelayClient::platform());

    // Device settings, alerts, scheduled sends, the companion feed.
    run->device = std::make_unique<DevicePrefs>();
    run->soundPlayer = std::make_unique<SoundPlayer>();
    run->sounds = std::make_unique<AudioSounds>(*run->soundPlayer);
    run->notifier = std::make_unique<SystemNotifier>();
    run->alerts = std::make_unique<ArrivalAlerts>(
        *run->sounds,
        *run->notifier,
        ArrivalAlerts::Sources {
            [run] { return run->device->settings(); },
            [run]() -> std::optional<api::Profile> {
                if (const auto &snapshot = run->state->snapshot())
                    return snapshot->profile;
                return std::nullopt;
            },
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            [run](const api::Profile &person) { return run->state->displayName(person); } });
    run->scheduledSends = std::make_unique<ScheduledSends>(*run->prefs, state);
    processRefs().scheduledSends = run->scheduledSends.get();
    run->feed = std::make_unique<CompanionFeed>(clock);

    // The hooks of the central state and its listeners.
    run->hooks = std::make_unique<StateHooks>(
        StateHooks::Targets {
            state, *run->prefs, *run->feed, *run->device, *run->avatars, *run->alerts, *run->e2ee },
        clock);

    // Reminders: the pop plays unless work mode is on; the notification shows whenever
    // notifications are on.
    run->reminders = std::make_unique<ReminderCenter>(*run->prefs, state);
    run->reminders->onDue = [run](const Reminder &reminder) {
        const DeviceSettings settings = run->device->settings();
        if (settings.sound && !settings.workMode)
            detach(run->sounds->pop(), QStringLiteral("Reminder sound"));
        if (settings.notifications)
            run->notifier->show(QStringLiteral("⏰ Reminder"), reminder.text);
    };
    run->reminders->start();

    // The tray, the window and the companion controller.
    run->tray = std::make_unique<SystemTray>();
    run->windowHost = std::make_unique<WindowHost>(host.rootView()->window());
    run->companionController = std::make_unique<CompanionController>(*run->windowHost);
    run->logger = makeLogger();
    run->companionController->logger = run->logger;
    run->controller = run->companionController.get();
    CompanionController &controller = *run->controller;
    if (run->logger)
        run->logger(QStringLiteral("start ") + QGuiApplication::platformName());

    // Watching together.
    if (!kTablet) {
        run->bridge = std::make_unique<BrowserBridge>();
        detach(run->bridge->start(), QStringLiteral("Browser bridge"));
        run->watchFloat = std::make_unique<WatchFloat>();
    }
    run->watchCenter = std::make_unique<WatchCenter>(
        run->bridge.get(),
        [run](bool shown) {
            if (run->watchFloat)
                run->watchFloat->set(shown);
        },
        [run] { return run->openApp(); },
        state);
    processRefs().watchCenter = run->watchCenter.get();

    // The root view.
    QImage fox;
    if (const auto picture = asset(host, "assets/characters/fox.png"))
        fox.loadFromData(*picture, "PNG");
    QWidget *rootView = host.rootView();
    auto *root = new DovelFennetApp({ *run->reminders,
                                      *run->watchCenter,
                                      run->avatarSpec,
                                      state,
                                      *run->fennet,
                                      *run->updater,
                                      *run->device,
                                      *run->nav,
                                      *run->avatars,
                                      controller,
                                      *run->feed },
                                    std::move(fox),
                                    clock,
                                    rootView);
    rootView->layout()->addWidget(root);

    // The orderly end: offline first, then let go of the desktop, each step bounded.
    WindowHost *window = run->windowHost.get();
    SystemTray *tray = run->tray.get();
    run->end = std::make_unique<OrderlyEnd>(
        clock,
        [run] { return run->state->goOffline(); },
        std::vector<OrderlyEnd::Step> {
            [window] {
                window->allowClose();
                return nothing();
            },
            [window] {
                window->hide();
                return nothing();
            },
            [tray] { return tray->remove(); },
            // No global hotkeys are registered yet, so there are none to let go of.
        },
        [] { endProcess(); });
    processRefs().quit = [run] { return run->quit(); };
    co_await controller.init();

    // The tray decides whether closing the window floats the companion or quits.
    controller.trayAvailable = co_await run->tray->start(run->trayActions());
    QObject::connect(run->device.get(), &DevicePrefs::changed, root, [tray] { tray->refresh(); });
    QObject::connect(&state, &AppState::changed, root, [tray] { tray->refresh(); });
    QObject::connect(run->fennet.get(), &FennetStore::changed, root, [tray] { tray->refresh(); });

    // The window's events, the runner's calls and the system's request to end.
    run->windowEvents = std::make_unique<WindowEvents>(
        [run] { return run->state->phase(); }, controller, [run] { return run->quit(); });
    listenForClose(*run->windowHost, host.messenger(), *run->windowEvents, root);
    onExitRequest([run] { detach(run->exitRequested(), QStringLiteral("Exit request")); });

    // The stored sign-in, if any.
    co_await state.start();

    // A signed-in user's app goes to the desktop edge when they chose so (with a tray);
    // then a newer release is looked for.
    if (!kTablet) {
        if (state.phase() == Phase::ready && run->device->settings().floatOnStart)
            co_await controller.closeRequested();
        detach(run->updater->check(true), QStringLiteral("Update check"));
    }
    co_return;
}

} // namespace app

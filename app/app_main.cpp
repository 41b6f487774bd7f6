#include "app_main.h"

#include "account/guarded_session_store.h"
#include "account/memory_session_store.h"
#include "alerts/alerts.h"
#include "alerts/system_notifier.h"
#include "assistant/fennet_friends.h"
#include "assistant/fennet_storage.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "companion/system_tray.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "desktop/window_host.h"
#include "desktop/window_manager_host.h"
#include "encryption/e2ee.h"
#include "frame/nav.h"
#include "frame/preferences.h"
#include "friends/quick_hug.h"
#include "intro/intro_tour.h"
#include "platform/capture_exclusion.h"
#include "platform/desktop_motion.h"
#include "platform/device_name.h"
#include "platform/exit_request.h"
#include "platform/instance_claim.h"
#include "platform/launch_at_login.h"
#include "platform/power_watch.h"
#include "platform/process_end.h"
#include "reminders/reminders.h"
#include "reminders/scheduled_sends.h"
#include "shell/accessible_menus.h"
#include "shell/dovel_fennet_app.h"
#include "shell/orderly_end.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "shell/state_hooks.h"
#include "shell/window_events.h"
#include "state/app_state.h"
#include "tablet/ipad_widget_sync.h"
#include "watch/extension_setup.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/media_backend.h"
#include "watch/room/room_factory.h"
#include "watch/room/room_makers.h"
#include "watch/room/watch_center.h"
#include "watch/watch_float.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QLayout>
#include <QWidget>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/bounded_reply.h>
#include <df_api/google_sign_in.h>
#include <df_api/loopback_browser.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_core/catalogue.h>
#include <df_core/log.h>
#include <df_engine/app_host.h>
#include <df_fennet/fennet_providers.h>
#include <df_fennet/fennet_rules.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_plugins/display_query.h>
#include <df_plugins/global_hotkeys.h>
#include <df_plugins/secure_storage.h>
#include <df_plugins/sound_effects.h>
#include <df_plugins/tray.h>
#include <df_plugins/url_opener.h>
#include <df_plugins/webrtc_stack.h>
#include <df_plugins/window_manager.h>
#include <df_updater/platform_installer.h>
#include <df_updater/running_version.h>
#include <df_updater/updater.h>
#include <qcoro/qcorosignal.h>

namespace app {
namespace {

using namespace df;

QCoro::Task<> nothing()
{
    co_return;
}

// The bridge listens on the first free port, or nowhere when all are taken; nobody waits for it.
QCoro::Task<> startBridge(BrowserBridge &bridge)
{
    QCoro::Task<bool> starting = bridge.start();
    co_await std::move(starting);
}

std::optional<QByteArray> asset(engine::AppHost &host, const char *key)
{
    const auto bytes = host.assets().load(key);
    if (!bytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
}

// Where the app keeps its own files: the folder that holds the log folder.
QString appDataFolder()
{
    return QFileInfo(Log::defaultFolder()).path();
}

// The log callback of the companion, or none when the log could not be opened.
CompanionController::Logger makeLogger()
{
    if (!Log::shared().isOpen())
        return {};
    return [](const QString &line) { Log::shared().write(line); };
}

// Everything one run of the program builds, in the order main calls its steps. Main owns it and
// frees it when the run ends, before the process ends.
class Run : public QObject
{
    Q_OBJECT
public:
    explicit Run(engine::AppHost &host)
        : _host(host)
    { }

    ~Run() override
    {
        // The views go before what they show; the system's request and the shortcut must not
        // reach a freed run.
        if (_hotkeys)
            _hotkeys->unregisterAll();
        delete _root;
        if (_windowEvents)
            onExitRequest({});
    }

    // A copy of ours that already runs is asked to show itself, and this process ends here.
    QCoro::Task<> claimInstance();
    // The log, the locale and the look.
    void setUp();
    // The shipped data; false when the build is broken and the program cannot start.
    bool loadShippedData();
    // The account service, the central state and the preferences.
    void makeState();
    // What the views and the hooks of the state work with.
    QCoro::Task<> makeServices();
    // The tray, the window, the companion controller and watching together.
    void makeDesktop();
    // Whether the runner can keep the window out of screen captures.
    QCoro::Task<> askCaptureExclusion();
    // The root view in the host's window.
    void showWindow();
    // The orderly end, and the window's, the tray's and the system's ways to reach it.
    QCoro::Task<> listenForTheEnd();
    // The stored sign-in, the desktop edge when chosen, the update check.
    QCoro::Task<> restoreSignIn();

    // Main waits for the end from now on: when it comes, main frees the run, then the process
    // ends. An end during the start ends the process at once, as the steps still running hold
    // on to the run.
    void awaitEnd() { _awaited = true; }

Q_SIGNALS:
    void ended();

private:
    std::shared_ptr<api::RelayClient> makeRelay(api::TokenGetter token);
    TrayActions trayActions();
    QCoro::Task<> openApp();
    QCoro::Task<> quit();
    QCoro::Task<> exitRequested();
    void finish();

    engine::AppHost &_host;
    Clock &_clock = Clock::system();
    RandomSource &_random = RandomSource::system();
    QString _installId;
    bool _captureExclusion = false; // the runner keeps the window out of screen captures

    std::unique_ptr<InstanceClaim> _claim;
    std::unique_ptr<Catalogue> _catalogue;
    std::unique_ptr<fennet::FennetRules> _fennetRules;
    std::unique_ptr<fennet::FennetProviders> _fennetProviders;
    QString _avatarSpec;
    QImage _fox;
    std::shared_ptr<SecureStorage> _secureStorage;
    std::unique_ptr<api::AccountAuth> _auth;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<api::GoogleSignIn> _google;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<PrefsChat> _fennetChat;
    std::unique_ptr<PrefsSettings> _fennetSettings;
    std::unique_ptr<SecureVault> _fennetVault;
    std::unique_ptr<FennetStore> _fennet;
    // The emoji pictures every view draws from; they outlive the views, as the avatar store.
    kit::EmojiPictures _emoji;
    std::unique_ptr<AvatarStore> _avatars;
    std::unique_ptr<Nav> _nav;
    std::unique_ptr<E2ee> _e2ee;
    std::unique_ptr<Updater> _updater;
    std::unique_ptr<DevicePrefs> _device;
    std::unique_ptr<DesktopMotion> _desktopMotion;
    std::unique_ptr<AudioSounds> _sounds;
    std::unique_ptr<SystemNotifier> _notifier;
    std::unique_ptr<ArrivalAlerts> _alerts;
    std::unique_ptr<CompanionFeed> _feed;
    std::unique_ptr<IPadWidgetSync> _panelSync; // tablets only
    std::unique_ptr<StateHooks> _hooks;
    std::unique_ptr<ReminderCenter> _reminders;
    std::unique_ptr<ScheduledSendStore> _scheduled;
    bool _lifeCycleReported = false; // the platform told the program's state at least once
    std::unique_ptr<SystemTray> _tray;
    std::unique_ptr<WindowHost> _windowHost;
    std::unique_ptr<CompanionController> _controller;
    std::shared_ptr<GlobalHotkeys> _hotkeys;
    std::shared_ptr<UrlOpener> _urls;
    std::unique_ptr<BrowserBridge> _bridge;
    std::unique_ptr<WatchFloat> _watchFloat;
    std::unique_ptr<WatchCenter> _watchCenter;
    std::unique_ptr<ScreenRegistry> _screens;
    DovelFennetApp *_root = nullptr; // in the host's window; freed first
    std::unique_ptr<OrderlyEnd> _end;
    std::unique_ptr<WindowEvents> _windowEvents;
    bool _awaited = false;
};

QCoro::Task<> Run::claimInstance()
{
    _claim = std::make_unique<InstanceClaim>(_clock);
    _claim->setOnShow([this] { detach(openApp(), QStringLiteral("Show request")); });
    QString failure;
    try {
        co_await claimSingleInstance(*_claim);
    } catch (const std::exception &problem) {
        // Without the claim a second copy could start beside this one; better than no program.
        failure = QString::fromUtf8(problem.what());
    }
    // Opened only now: a copy that handed over must not touch the first one's log.
    Log::shared().open(Log::defaultFolder());
    if (!failure.isEmpty())
        logLine(QStringLiteral("The instance claim failed: ") + failure);
    // The platform pauses the characters while the computer sleeps and slows them to save power.
    watchPower(_host.messenger(), MotionBudget::instance(), this);
}

void Run::setUp()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        applyTheme(*application);
        exposePopupMenus();
    }
}

bool Run::loadShippedData()
{
    _avatarSpec = QString::fromUtf8(asset(_host, "assets/shared/avatar-spec.json").value_or(""));
    if (const auto picture = asset(_host, "assets/characters/fox.png"))
        _fox.loadFromData(*picture, "PNG");
    // The person views show the shipped character pictures from the bundle.
    AssetPictures::setDefaultLoader(
        [&host = _host](const QString &key) { return asset(host, key.toUtf8().constData()); });
    const std::optional<QByteArray> catalogue = asset(_host, "assets/shared/catalogue.json");
    if (!catalogue) {
        logLine(QStringLiteral("the catalogue asset is missing"));
        return false;
    }
    // The catalogue ships with the app: a broken one is a broken build, and start-up stops.
    _catalogue = std::make_unique<Catalogue>(Catalogue::fromJson(*catalogue));
    // The assistant's rules ship with the app too; without them the program does not start.
    const std::optional<QByteArray> rules = asset(_host, "assets/shared/fennet.json");
    if (!rules) {
        logLine(QStringLiteral("the assistant rules asset is missing"));
        return false;
    }
    try {
        _fennetRules = std::make_unique<fennet::FennetRules>(fennet::FennetRules::fromJson(*rules));
    } catch (const fennet::FennetRulesError &broken) {
        logLine(QStringLiteral("the assistant rules asset is broken: ")
                + QString::fromUtf8(broken.what()));
        return false;
    }
    return true;
}

void Run::makeState()
{
    // The account service, with the sign-in kept in secure storage.
    _secureStorage = _host.plugins().lookup<SecureStorage>();
    std::shared_ptr<api::SessionStore> sessions;
    if (_secureStorage) {
        sessions = std::make_shared<GuardedSessionStore>(
            std::make_shared<api::SecureSessionStore>(_secureStorage), Preferences::defaultPath());
    } else {
        logLine(QStringLiteral("Secure storage is not available: the sign-in lasts for this run "
                               "only"));
        sessions = std::make_shared<MemorySessionStore>();
    }
    _auth = std::make_unique<api::AccountAuth>(api::BackendConfig::build(), sessions, _clock);

    // The central state. Its relay clients read the install id when they are made, which is
    // only after a sign-in, long after the id is known.
    _state = std::make_unique<AppState>(
        *_auth,
        *_catalogue,
        [this](api::TokenGetter token) { return makeRelay(std::move(token)); },
        _clock,
        _random);

    // Google sign-in through the system browser.
    _google = std::make_unique<api::GoogleSignIn>(
        api::BackendConfig::build(), *_auth, api::makeAuthBrowser(_clock), _random);
    _state->googleSignIn = [this] { return _google->signIn(); };

    // The preferences and the id of this installation.
    _prefs = std::make_unique<Preferences>(Preferences::defaultPath());
    _installId = installId(*_prefs, _random);
    // Moving the program into a folder of applications is offered on no system we run on.
    offerMoveToApplications(*_prefs);

    // The assistant's requests: the hosted function beside the relay, the own-key services at
    // the hosts the build names.
    _fennetProviders
        = std::make_unique<fennet::FennetProviders>(*_fennetRules,
                                                    api::BackendConfig::build().fennet(),
                                                    fennet::FennetHosts::build(),
                                                    api::makeNetworkManager(),
                                                    _clock);
}

QCoro::Task<> Run::makeServices()
{
    AppState &state = *_state;

    // The assistant: its storage on this computer and its store, which follows the signed-in
    // user.
    _fennetChat = std::make_unique<PrefsChat>(*_prefs);
    _fennetSettings = std::make_unique<PrefsSettings>(*_prefs);
    _fennetVault = std::make_unique<SecureVault>(_secureStorage);
    _fennet = std::make_unique<FennetStore>(
        *_fennetRules,
        FennetStore::Services { *_fennetChat,
                                *_fennetSettings,
                                *_fennetVault,
                                [this] { return fennetFriends(*_state); },
                                [this] { return fennetUserId(*_state); },
                                [this] { return fennetMyName(*_state); },
                                [this](QString friendId, QString text) {
                                    return _state->sendPlain(std::move(friendId), std::move(text));
                                },
                                [this] { return _auth->token(); },
                                _fennetProviders->runner() },
        _clock,
        _random);
    QObject::connect(&state, &AppState::changed, _fennet.get(), [this] {
        detach(_fennet->reload(), QStringLiteral("Assistant: reload"));
    });
    QObject::connect(
        &state, &AppState::onAccountDeleted, _fennet.get(), [this](const QString &userId) {
            detach(_fennet->forgetAccount(userId),
                   QStringLiteral("Assistant: forgetting a deleted account"));
        });
    co_await _fennet->init();

    // Avatars, navigation, encryption.
    _avatars = std::make_unique<AvatarStore>([this] { return _state->relay(); }, _clock);
    _nav = std::make_unique<Nav>();
    _e2ee = std::make_unique<E2ee>(_secureStorage, _clock, _random);
    _e2ee->setOnWake([this] { _state->wake(); });

    // Updates.
    // The running version is the bundle's stamp beside the assets; the site is the build's.
    const std::optional<UpdateSite> site
        = UpdateSite::fromSetting(api::BackendConfig::build().siteHost());
    if (!site)
        throw std::runtime_error("the build's site host is not a plain host");
    _updater = std::make_unique<Updater>(
        Updater::Setup { .currentVersion
                         = readRunningVersion(_host.assets().folder().parent_path()),
                         .platform = api::RelayClient::platform(),
                         .site = *site,
                         .installer = platformInstaller([this] {
                             // The installer waits for this
                             // process to end before it copies.
                             if (_end)
                                 detach(_end->quit(), QStringLiteral("Orderly end for an update"));
                         }) },
        _clock);
    // What an earlier update left in the temporary folder (an install script cut short, a try
    // made by an older version) goes now that this program runs; not the folder it runs from,
    // nor one the person was told to run the new program from and has not yet.
    removeEarlierUpdates(QCoreApplication::applicationFilePath());

    // Device settings, with the desktop's own wish for still screens beside the user's switch;
    // alerts, the companion feed.
    _device = std::make_unique<DevicePrefs>(*_prefs);
    _desktopMotion = DesktopMotion::onSessionBus();
    QObject::connect(_desktopMotion.get(), &DesktopMotion::changed, _device.get(), [this] {
        _device->setDesktopStill(_desktopMotion->still());
    });
    _desktopMotion->start();
    // Every tween on the frame clock follows the one reduced-motion answer.
    const auto followMotion = [this] {
        kit::FrameClock::instance().setReducesMotion(_device->settings().reducesMotion());
    };
    followMotion();
    QObject::connect(_device.get(), &DevicePrefs::changed, _device.get(), followMotion);
    std::shared_ptr<SoundPlayer> player;
    if (const auto effects = _host.plugins().lookup<SoundEffects>())
        player = effects->newPlayer();
    const LogLine log = [](const QString &line) { logLine(line); };
    _sounds = std::make_unique<AudioSounds>(
        std::move(player),
        QString::fromStdString((_host.assets().folder() / AudioSounds::kPopAsset).string()),
        log);
    _notifier = SystemNotifier::onSessionBus(log);
    // In front until the platform says otherwise: a program that was just started is.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(application, &QGuiApplication::applicationStateChanged, this, [this] {
            _lifeCycleReported = true;
        });
    _alerts = std::make_unique<ArrivalAlerts>(
        *_sounds,
        *_notifier,
        ArrivalAlerts::Sources {
            [this] { return _device->settings(); },
            [this]() -> std::optional<api::Profile> {
                if (const auto &snapshot = _state->snapshot())
                    return snapshot->profile;
                return std::nullopt;
            },
            [this] {
                return !_lifeCycleReported
                    || QGuiApplication::applicationState() == Qt::ApplicationActive;
            },
            [this](const api::Profile &person) { return _state->displayName(person); } });
    _feed = std::make_unique<CompanionFeed>(_clock);
    // The tablet's home-screen panel stays current from now on.
    _panelSync = startPanelSync(state, *_avatars, _host.messenger(), *_nav, _clock);

    // The hooks of the central state and its listeners.
    _hooks = std::make_unique<StateHooks>(
        StateHooks::Targets { state, *_prefs, *_feed, *_device, *_avatars, *_alerts, *_e2ee },
        _clock);

    // Reminders and sparks planned for later.
    _reminders = std::make_unique<ReminderCenter>(*_prefs, state);
    _reminders->onDue = [this](const Reminder &reminder) {
        alertReminderDue(_device->settings(), *_sounds, *_notifier, reminder.text);
    };
    _reminders->start();
    _scheduled = std::make_unique<ScheduledSendStore>(*_prefs, state, _clock);
}

void Run::makeDesktop()
{
    _tray = std::make_unique<SystemTray>(
        _host.plugins().lookup<TrayIcon>(),
        QString::fromStdString((_host.assets().folder() / "tray.ico").string()),
        [](const QString &line) { logLine(line); });
    // The runner's window modules when it has them; else what Qt alone can do with the window.
    const auto windowManager = _host.plugins().lookup<WindowManager>();
    const auto displayQuery = _host.plugins().lookup<DisplayQuery>();
    if (windowManager && displayQuery)
        _windowHost = std::make_unique<WindowManagerHost>(
            windowManager, displayQuery, _host.messenger(), makeLogger(), _clock);
    else
        _windowHost = std::make_unique<WidgetWindowHost>(_host.rootView()->window());
    _controller
        = std::make_unique<CompanionController>(*_windowHost, _clock, MotionBudget::instance());
    _controller->setLogger(makeLogger());
    _controller->log(QStringLiteral("start ") + QGuiApplication::platformName());

    // Opening the app floats it as a panel when the user keeps friends with it; the root
    // view's driver keeps this and the window in line with the settings from then on.
    _controller->setKeepFriendsWithApp(_device->settings().keepFriendsWithApp());

    // The quick hug: Ctrl+Alt+H, taken anew on each sign-in; tablets have no global shortcuts.
    if (!kTabletBuild) {
        _hotkeys = _host.plugins().lookup<GlobalHotkeys>();
        QObject::connect(_state.get(), &AppState::onSignedIn, this, [this] {
            registerQuickHug(_hotkeys.get(), *_state, [this] {
                detach(openApp(), QStringLiteral("Quick hug: open"));
            });
        });
    }

    // Watching together.
    if (!kTabletBuild) {
        // The key outlives the app, so the extension's folder saved once keeps working.
        _bridge = std::make_unique<BrowserBridge>(
            _clock,
            BrowserBridge::defaultPorts(),
            BrowserBridge::keptKey(appDataFolder()
                                   + QStringLiteral("/browser-extension-key.json")));
        detach(startBridge(*_bridge), QStringLiteral("Browser bridge"));
        _watchFloat = std::make_unique<WatchFloat>(
            *_windowHost, _host.rootView()->window(), WatchFloat::Area(), _controller.get());
    }
    WatchCenter::FloatWindow floatWindow;
    if (_watchFloat)
        floatWindow = [this](bool shown) { return _watchFloat->set(shown); };
    _watchCenter = std::make_unique<WatchCenter>(
        _bridge.get(),
        std::move(floatWindow),
        makeRoomFactory(
            api::BackendConfig::build(),
            _auth->tokenGetter(),
            _clock,
            _bridge.get(),
            mediaRoomMakers(_host.plugins().lookup<WebRtcStack>(),
                            _clock,
                            [this](const QUrl &address) { return _urls && _urls->open(address); })),
        [this] { return openApp(); },
        *_state,
        _clock);
}

void Run::showWindow()
{
    _screens = std::make_unique<ScreenRegistry>(appScreens());
    QWidget *rootView = _host.rootView();
    _urls = _host.plugins().lookup<UrlOpener>();
    // The browser extension's guide saves its files from the bundle and opens pages and folders.
    setExtensionSources({ .assets = &_host.assets(), .urls = _urls.get(), .key = [this] {
                             return _bridge ? _bridge->key() : QByteArray();
                         } });
    // The colour font is loaded as the program starts, not at the first emoji a friend sends.
    _emoji.advanceOf(QStringLiteral("😀"), rootView->font());
    _root = new DovelFennetApp(
        {
            .reminders = *_reminders,
            .watch = _watchCenter.get(),
            .avatarSpec = _avatarSpec,
            .appData = appDataFolder(),
            .state = *_state,
            .fennet = *_fennet,
            .updates = *_updater,
            .device = *_device,
            .nav = *_nav,
            .avatars = *_avatars,
            .controller = *_controller,
            .feed = *_feed,
            .screens = *_screens,
            .frames = kit::FrameClock::instance(),
            .emoji = _emoji,
            .fox = _fox,
            .clock = _clock,
            .e2ee = _e2ee.get(),
            .scheduledSends = _scheduled.get(),
            .urls = _urls.get(),
            .showIntro = [excluded = _captureExclusion](
                             QWidget *place) { return replayIntro(place, excluded); },
            .prefs = _prefs.get(),
            .captureExclusion = _captureExclusion,
            .quit = [this] { return quit(); },
            .launchAtLogin = [](bool on) -> QCoro::Task<bool> { co_return setLaunchAtLogin(on); },
        },
        _clock,
        rootView);
    rootView->layout()->addWidget(_root);

    // A friend's new keys are told in the window's message area.
    _e2ee->setOnKeyChange([this](const QString &userId) {
        const QString notice = keyChangeNotice(*_state, userId);
        if (!notice.isEmpty())
            _root->messageArea()->show(notice);
    });
}

QCoro::Task<> Run::askCaptureExclusion()
{
    _captureExclusion = co_await df::askCaptureExclusion(_host.messenger(), _clock);
    logLine(_captureExclusion ? QStringLiteral("The window is kept out of screen captures")
                              : QStringLiteral("The window cannot be kept out of screen captures"));
}

QCoro::Task<> Run::listenForTheEnd()
{
    // The orderly end: offline first, then let go of the desktop, each step bounded.
    WindowHost *window = _windowHost.get();
    SystemTray *tray = _tray.get();
    GlobalHotkeys *hotkeys = _hotkeys.get();
    _end = std::make_unique<OrderlyEnd>(
        _clock,
        [this] { return _state->goOffline(); },
        std::vector<OrderlyEnd::Step> {
            [window] {
                window->allowClose();
                return nothing();
            },
            [window] { return window->hide(); },
            [tray] { return tray->remove(); },
            [hotkeys] {
                if (hotkeys)
                    hotkeys->unregisterAll();
                return nothing();
            },
        },
        [this] { finish(); });
    co_await _controller->init();

    // The tray decides whether closing the window floats the companion or quits.
    _controller->setTrayAvailable(co_await _tray->start(trayActions()));
    const auto refreshTray = [tray] { tray->refresh(); };
    QObject::connect(_device.get(), &DevicePrefs::changed, _root, refreshTray);
    QObject::connect(_state.get(), &AppState::changed, _root, refreshTray);
    QObject::connect(_fennet.get(), &FennetStore::changed, _root, refreshTray);

    // The window's events, the runner's calls and the system's request to end.
    _windowEvents = std::make_unique<WindowEvents>(
        [this] { return _state->phase(); }, *_controller, [this] { return quit(); });
    listenForClose(*_windowHost, _host.messenger(), *_windowEvents, _root);
    onExitRequest([this] { detach(exitRequested(), QStringLiteral("Exit request")); });
}

QCoro::Task<> Run::restoreSignIn()
{
    co_await _state->start();
    // A signed-in user's app goes to the desktop edge when they chose so (with a tray); then a
    // newer release is looked for.
    if (!kTabletBuild) {
        if (_state->phase() == Phase::ready && _device->settings().floatOnStart())
            co_await _controller->closeRequested();
        detach(_updater->check(true), QStringLiteral("Update check"));
    }
}

std::shared_ptr<api::RelayClient> Run::makeRelay(api::TokenGetter token)
{
    return std::make_shared<api::RelayClient>(
        api::BackendConfig::build(), deviceName(), _installId, std::move(token), _clock);
}

TrayActions Run::trayActions()
{
    TrayActions a;
    a.people = [this] {
        QList<QPair<QString, QString>> people;
        for (const api::Profile &person : _state->friends())
            people.append({ person.id(), _state->displayName(person) });
        return people;
    };
    a.open = [this] { detach(openApp(), QStringLiteral("Tray: open")); };
    a.fennet = [this] {
        if (_controller->mode() == CompanionMode::floating)
            _controller->setFennetOpen(true);
        else
            _nav->go(Section::fennet);
    };
    a.quit = [this] { detach(quit(), QStringLiteral("Tray: quit")); };
    a.send = [this](const QString &personId, const QString &gestureId) {
        const std::optional<api::Profile> person = _state->personById(personId);
        const std::optional<Gesture> gesture = _catalogue->gesture(gestureId);
        if (!person || !gesture)
            return;
        auto send = [](AppState &state, api::Profile to, Gesture gesture) -> QCoro::Task<> {
            co_await state.send(std::move(to), std::move(gesture));
        };
        detach(send(*_state, *person, *gesture), QStringLiteral("Tray: send"));
    };
    a.toggleFennet = [this] {
        if (_fennet->enabled())
            _controller->setFennetOpen(false);
        detach(_fennet->setEnabled(!_fennet->enabled()), QStringLiteral("Tray: assistant"));
    };
    a.toggleWorkMode = [this] {
        const DeviceSettings &now = _device->settings();
        _device->update(now.copyWith({ .workMode = !now.workMode() }));
    };
    a.fennetEnabled = [this] { return _fennet->enabled(); };
    a.workMode = [this] { return _device->settings().workMode(); };
    return a;
}

QCoro::Task<> Run::openApp()
{
    // Until the window can be shown, a request to show the app is dropped.
    if (_controller)
        co_await _controller->openApp();
}

QCoro::Task<> Run::quit()
{
    co_await _end->quit();
}

QCoro::Task<> Run::exitRequested()
{
    // The system asks the program to end: the user goes offline first.
    co_await _state->goOffline();
    finish();
}

void Run::finish()
{
    if (!_awaited)
        endProcess();
    // From the event loop: the step that ends the run is still on the stack.
    QMetaObject::invokeMethod(this, &Run::ended, Qt::QueuedConnection);
}

} // namespace

QCoro::Task<> main(df::engine::AppHost &host)
{
    // The toolkit is up (main runs from its event loop). Nothing shows the app yet.
    df::pinMediaBackend();
    auto run = std::make_unique<Run>(host);
    co_await run->claimInstance();
    run->setUp();
    if (!run->loadShippedData()) {
        QCoreApplication::exit(1);
        co_return;
    }
    run->makeState();
    co_await run->makeServices();
    run->makeDesktop();
    co_await run->askCaptureExclusion();
    run->showWindow();
    co_await run->listenForTheEnd();
    co_await run->restoreSignIn();

    run->awaitEnd();
    co_await qCoro(run.get(), &Run::ended);
    run.reset();
    endProcess();
}

} // namespace app

#include "app_main.moc"

// The root view and the state's hooks over a real central state, talking to a real stand-in.
#include "account/account_screen.h"
#include "alerts/alerts.h"
#include "app_test_support.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "companion/app_host.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/widget_window_host.h"
#include "encryption/e2ee.h"
#include "encryption/e2ee_gate.h"
#include "frame/nav.h"
#include "frame/preferences.h"
#include "home/chats_view.h"
#include "home/getting_started.h"
#include "home/home_screen.h"
#include "home/sidebar.h"
#include "intro/intro_gate.h"
#include "intro/intro_tour.h"
#include "intro/name_prompt.h"
#include "reminders/reminders.h"
#include "shell/dovel_fennet_app.h"
#include "shell/layer_host.h"
#include "shell/screen_registry.h"
#include "shell/screens.h"
#include "shell/state_hooks.h"
#include "shipped_catalogue.h"
#include "starting_view.h"
#include "state/app_state.h"
#include "tests/root_on_standin.h"
#include "tests/save_shot.h"
#include "tests/screen_parts_of.h"
#include "themed.h"
#include "updates/tests/idle_updates.h"
#include "widgets/elided_label.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <standin_process.h>

using namespace std::chrono_literals;
using Mode = df::AccountScreen::Mode;

namespace {

// Shows no notification.
class QuietNotifier final : public df::Notifier
{
public:
    // Ends at once without using its arguments, so an alert that awaits it carries on without a
    // desktop to show it on.
    QCoro::Task<> show(QString, QString) override { co_return; }
};

// Everything main would build around the central state, on a fake clock and a real stand-in.
class App : public ::testing::Test, public df::testing::StandinAccount
{
public:
    // The members are built by the time this body runs, so the parts can refer to them. `root` is
    // declared last and stays empty until the end of the body.
    App()
    {
        window.resize(1280, 720);
        df::ScreenParts parts = df::testing::screenPartsOf(*this, state, clock);
        // Both are plain pointers to pieces the fixture owns. They must stay valid as long as the
        // root view, which the declaration order below sees to.
        parts.e2ee = &e2ee;
        parts.prefs = &prefs;
        root = df::testing::rootViewIn(window, std::move(parts), clock);
    }

    // This body runs before any member is destroyed, so the state, the hooks and the encryption
    // are all still whole here. The null receiver and slot cut every connection made to that
    // signal, whoever made it.
    ~App() override
    {
        // Nothing of a sign-in may reach the fixture once it starts to go.
        QObject::disconnect(&state, &df::AppState::onSignedIn, nullptr, nullptr);
        // Stopped by hand while the clock, the storage and the hooks still exist. Left to the
        // members' own destruction, the hooks would already be gone when its turn came.
        e2ee.stop();
    }

    // Asks the root view afresh on each call, because the page changes with the phase. The result
    // is null while another page is up, which the tests use as the check itself.
    df::AccountScreen *accountScreen() const
    {
        return qobject_cast<df::AccountScreen *>(root->page());
    }
    // Finds a field by its exact placeholder text, whether or not it is visible, since
    // findChildren does not look at visibility. The account screen must be the current page; a
    // placeholder that matches nothing gives null.
    QLineEdit *field(const char *placeholder) const
    {
        for (QLineEdit *f : accountScreen()->findChildren<QLineEdit *>())
            if (f->placeholderText() == QString::fromUtf8(placeholder))
                return f;
        return nullptr;
    }
    // Needs a placeholder that field() can find, as the result is used directly. The new text
    // replaces what the field held.
    void fill(const char *placeholder, const QString &text) const
    {
        field(placeholder)->setText(text);
    }
    bool waitForPhase(df::Phase phase)
    {
        return df::testing::waitUntil([&] { return state.phase() == phase; },
                                      df::testing::kPatienceMs);
    }
    // A new account's encryption ends its start, at a time of its own, by showing the recovery
    // key over everything.
    bool recoveryKeyShown()
    {
        // Lets pending work finish before the layer is asked, so that the answer reflects the
        // latest encryption status. A layer without a gate counts as not shown, which lets this
        // serve as a polling condition from the start.
        df::testing::settle();
        auto *gate = qobject_cast<df::E2eeGate *>(root->layers().view(df::Layer::e2eeGate));
        return gate && gate->covers();
    }
    std::vector<QString> requestLines()
    {
        std::vector<QString> paths;
        for (const auto &r : standin.requests())
            paths.push_back(r.method + QLatin1Char(' ') + r.path);
        return paths;
    }
    // The window stays shown at this size afterwards, so a narrow picture also sets the width for
    // the steps that follow, until the next call.
    void shoot(const char *name, QSize size)
    {
        window.resize(size);
        window.show();
        df::testing::settle();
        df::testing::saveShot(window, QString::fromUtf8(name));
    }

    // Declared before `state`, whose initialiser passes it to relayAs. The sign-up test later
    // compares it with the header of the relay requests.
    QString installId = df::installId(prefs, df::RandomSource::system());
    df::AppState state { auth, df::testing::shippedCatalogue(), relayAs(installId), clock };
    df::fennet::testing::FennetStandby fennetStandby;
    df::FennetStore &fennet = fennetStandby.store;
    // Asks the state for its relay at the time of use instead of keeping one from construction.
    // The lambda reaches `state` through the fixture, so `state` has to be declared first.
    df::AvatarStore avatars { [this] { return state.relay(); }, clock };
    df::Nav nav;
    df::testing::IdleUpdates updater;
    df::DevicePrefs device { prefs };
    df::AudioSounds sounds { nullptr, QString(), {} }; // no sound module, nothing logged
    QuietNotifier notifier;
    df::ArrivalAlerts alerts { sounds, notifier, {} };
    df::CompanionFeed feed { clock };
    df::ReminderCenter reminders { prefs, state };
    // The storage is made anew with each fixture and lives in memory, so no key carries over from
    // one test to the next and a new account gets its recovery key step.
    df::E2ee e2ee { std::make_shared<df::testing::MemorySecureStorage>(), clock };
    // The link between a sign-in and the pieces around it: through the hooks the avatars and the
    // encryption start and stop, and arrivals and the welcome hug reach the feed. It refers to the
    // pieces declared above, so it is made after them and goes before them.
    df::StateHooks hooks { { state, prefs, feed, device, avatars, alerts, e2ee }, clock };
    df::ScreenRegistry screens = df::appScreens();
    df::kit::FrameClock frames { clock };
    df::kit::EmojiPictures emoji;
    QWidget window;
    df::WidgetWindowHost host { &window };
    df::MotionBudget budget { clock };
    // Built on the host, the clock and the budget, so it follows them here. The root view's
    // overlay unhooks from it on destruction, which is why `root` has to come after it.
    df::CompanionController controller { host, clock, budget };
    // The window is its Qt parent too. A widget destroyed on its own leaves its parent's list of
    // children, so the window does not delete it a second time.
    std::unique_ptr<df::DovelFennetApp> root; // after the parts: it goes first
};

} // namespace

TEST_F(App, ANewcomerGoesFromTheSpinnerThroughSignUpToTheHomeScreen)
{
    df::testing::Themed themed;
    // Switched on before the first request, because the header check near the end passes over
    // requests that were recorded without details.
    standin.recordDetails(true);
    ASSERT_TRUE(qobject_cast<df::StartingView *>(root->page())) << "the spinner while restoring";
    // The update prompt's layer lies over the app on the desktop; it covers only while a
    // release is announced.
    EXPECT_EQ(
        root->layers().shownLayers(),
        (std::vector<df::Layer> { df::Layer::appHost, df::Layer::app, df::Layer::updatePrompt }));
    shoot("root-starting", { 1280, 720 });

    // The fixture's session store is new and empty, so restoring finds no sign-in and ends in
    // signedOut.
    df::testing::await(state.start());
    ASSERT_EQ(state.phase(), df::Phase::signedOut);
    ASSERT_TRUE(accountScreen()) << "no stored sign-in: the account screen";

    // What the screen refuses never reaches the backend.
    struct Refusal
    {
        Mode mode;
        const char *email;
        const char *password;
        const char *code;
    };
    // Each form breaks one rule: a domain without a dot, a password of seven characters, an
    // address without "@", and a code with a space where a digit belongs. The three fields are
    // filled in every mode, so they must exist even where the mode does not use them.
    for (const Refusal r : { Refusal { Mode::signIn, "zoe@example", "secret-pass", "" },
                             Refusal { Mode::create, "zoe@example.com", "seven77", "" },
                             Refusal { Mode::codeSend, "zoe at example.com", "", "" },
                             Refusal { Mode::confirm, "zoe@example.com", "", "12 456" } }) {
        accountScreen()->go(r.mode);
        fill("Email", QString::fromUtf8(r.email));
        fill("Password", QString::fromUtf8(r.password));
        fill("6-digit code", QString::fromUtf8(r.code));
        accountScreen()->submit();
        EXPECT_FALSE(state.error().isEmpty()) << df::AccountScreen::modeName(r.mode).toStdString();
    }

    accountScreen()->go(Mode::signIn);
    fill("Email", QStringLiteral("zoe@example.com"));
    fill("Password", QString());
    shoot("root-sign-in", { 1280, 720 });
    shoot("root-sign-in-narrow", { 400, 720 });
    // The address typed for the sign-in pictures stays in its field through this change of mode.
    // The sign-up below sends it without filling it in again, and the mailed code is looked up
    // under it.
    accountScreen()->go(Mode::create);
    fill("Password", QStringLiteral("seven77"));
    accountScreen()->submit();
    shoot("root-create-error", { 1280, 720 });

    // Sign-up with the mailed code.
    fill("Password", QStringLiteral("secret-pass"));
    accountScreen()->submit();
    accountScreen()->submit(); // a second press while the first is under way does nothing
    ASSERT_TRUE(df::testing::waitUntil([&] { return accountScreen()->mode() == Mode::confirm; },
                                       df::testing::kPatienceMs))
        << state.error().toStdString();
    // The refusals typed "12 456" here; emptied so that the picture shows a fresh form.
    fill("6-digit code", QString());
    shoot("root-confirm-narrow", { 400, 720 });
    const QString code
        = standin.latestCode(QStringLiteral("zoe@example.com"), QStringLiteral("signup"));
    ASSERT_EQ(code.size(), 6);
    fill("6-digit code", code);
    accountScreen()->submit();
    ASSERT_TRUE(waitForPhase(df::Phase::ready)) << state.error().toStdString();

    QPointer<QWidget> account = root->page();
    auto *home = qobject_cast<df::HomeScreen *>(root->page());
    ASSERT_TRUE(home);
    // No name was asked for at sign-up. "Zoe" comes from the part of the address before the "@",
    // with its first letter made a capital.
    EXPECT_EQ(home->sidebar()->ownName()->text(), QStringLiteral("Zoe"));
    auto *chats = qobject_cast<df::ChatsView *>(root->sectionView());
    ASSERT_TRUE(chats);
    EXPECT_TRUE(qobject_cast<df::GettingStarted *>(chats->current())) << "no friends yet";
    // A refused form, had it been sent, would have reached the stand-in before the sign-up.
    const std::vector<QString> sent = requestLines();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), QStringLiteral("POST /auth/v1/signup"));
    // Exactly one, although submit() was called twice: this is the proof that the second press was
    // ignored.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), QStringLiteral("POST /auth/v1/signup")), 1);
    // The key step appears at a time of its own, so the picture waits for it; otherwise it would
    // show the home screen with or without the step from one run to the next.
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return recoveryKeyShown(); }, df::testing::kPatienceMs))
        << "encryption " << int(e2ee.status());
    shoot("root-home", { 1280, 720 });

    // Every relay call carried this installation's id.
    int relayCalls = 0;
    for (const auto &r : standin.requests()) {
        if (!r.path.startsWith(QStringLiteral("/functions/v1/relay/")) || !r.hasDetails)
            continue;
        ++relayCalls;
        // Stays empty if the header is missing, which then fails the comparison with the id.
        // Header names are compared without regard to case, as HTTP defines them.
        QByteArray sent;
        for (const auto &[name, value] : r.headers)
            if (name.compare("X-DF-Install", Qt::CaseInsensitive) == 0)
                sent = value;
        EXPECT_EQ(QString::fromLatin1(sent), installId) << r.path.toStdString();
    }
    // Without this the loop would also pass if it had found no relay request to look at.
    EXPECT_GT(relayCalls, 0);

    // Signing out starts the account screen afresh.
    df::testing::await(state.signOut());
    // The earlier screen was left in confirm mode. Finding signIn here shows that its mode was not
    // carried over.
    ASSERT_TRUE(accountScreen());
    EXPECT_EQ(accountScreen()->mode(), Mode::signIn);
}

TEST_F(App, TheHooksFollowTheSignInAndANewUserGetsOneWelcomeHug)
{
    const auto zoe = standin.createUser(QStringLiteral("zoe@example.com"));
    df::testing::await(state.start());
    ASSERT_TRUE(
        df::testing::await(state.signIn(zoe.email, df::testing::StandinProcess::kTestPassword)));
    ASSERT_EQ(state.phase(), df::Phase::ready);
    const QString me = state.snapshot()->profile.id();

    EXPECT_TRUE(avatars.running());
    EXPECT_EQ(df::AvatarScope::maybeOf(root->page()), &avatars) << "the root hands it to views";
    // Encryption starts on its own time after the sign-in. Any status beyond off and starting will
    // do, so the test does not depend on which step a new account has reached.
    EXPECT_TRUE(df::testing::waitUntil(
        [&] {
            return e2ee.status() != df::E2eeStatus::off
                && e2ee.status() != df::E2eeStatus::starting;
        },
        df::testing::kPatienceMs))
        << "encryption starts with the sign-in; "
        << e2ee.offReason().value_or(QString()).toStdString();
    // The mark is kept per user, under a key made from the id. A missing mark reads as 0 and fails
    // the check.
    EXPECT_GT(prefs.real(df::StateHooks::lastMomentKey(me)).value_or(0), 0)
        << "the first merge set the mark";
    // The clock has not moved yet, so the flag is spent when the wait begins and not when the hug
    // appears. The test with the arriving friend checks the other side of this rule.
    EXPECT_TRUE(prefs.flag(QStringLiteral("df.welcomeHug"))) << "set before the wait";

    // The hug is due 10000 ms after the sign-in and stays for 14000 ms: nothing at 9999, there at
    // 10000, still there 13999 ms later and gone 1 ms after that.
    clock.advance(9999ms);
    EXPECT_FALSE(feed.eventFor(me));
    clock.advance(1ms);
    ASSERT_TRUE(feed.eventFor(me));
    EXPECT_EQ(feed.eventFor(me)->gesture.id, QStringLiteral("hug"));
    EXPECT_EQ(feed.eventFor(me)->text,
              QStringLiteral("A welcome hug from Fennet ♡ Click me to chat"));
    clock.advance(13999ms);
    EXPECT_TRUE(feed.eventFor(me));
    clock.advance(1ms);
    EXPECT_FALSE(feed.eventFor(me));

    df::testing::await(state.signOut());
    EXPECT_FALSE(avatars.running());
    EXPECT_EQ(e2ee.status(), df::E2eeStatus::off);

    // Once per installation: a later sign-in without friends gets none.
    ASSERT_TRUE(
        df::testing::await(state.signIn(zoe.email, df::testing::StandinProcess::kTestPassword)));
    // The moment at which a second hug would be due. The flag in the preferences outlives the
    // sign-out and holds it back.
    clock.advance(10s);
    EXPECT_FALSE(feed.eventFor(me));
}

TEST_F(App, ANewcomerIsAskedForANameAndShownTheTourOnlyOnceTheQuestionIsPutOff)
{
    const auto zoe = standin.createUser(QStringLiteral("zoe.lee@example.com"));
    // Needed for the clicks: press() passes over buttons that are not visible, and a child of a
    // hidden window never is.
    window.show();
    df::testing::await(state.start());
    ASSERT_TRUE(
        df::testing::await(state.signIn(zoe.email, df::testing::StandinProcess::kTestPassword)));
    // The recovery key lies over the prompt and the tour; saved first, it takes no clicks of
    // theirs.
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return recoveryKeyShown(); }, df::testing::kPatienceMs))
        << "encryption " << int(e2ee.status());
    // Told to the encryption directly instead of through the gate's own controls; settling then
    // lets the gate lift before the clicks below.
    e2ee.recoveryKeySaved();
    df::testing::settle();
    // Tells whether the layer is among the shown ones, not whether it covers anything. The intro
    // layer can be shown with no tour in it, as the end of this test has it.
    const auto shows = [&](df::Layer layer) {
        const auto &shown = root->layers().shownLayers();
        return std::find(shown.begin(), shown.end(), layer) != shown.end();
    };
    // Finds the button by accessible name and skips hidden ones of the same name. It returns right
    // after the click, because the click may remove the very buttons the loop goes through. False
    // means that there was nothing to press.
    const auto press = [&](QWidget *in, const char *label) {
        for (auto *b : in->findChildren<QPushButton *>())
            if (b->accessibleName() == QString::fromUtf8(label) && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                df::testing::settle();
                return true;
            }
        return false;
    };

    // The starter profile has no chosen name: the prompt, and no tour under it yet.
    auto *prompt = qobject_cast<df::NamePrompt *>(root->layers().view(df::Layer::namePrompt));
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->covers());
    EXPECT_FALSE(shows(df::Layer::intro));
    // A point near the corner, clear of the prompt's card. childAt gives the deepest widget there,
    // so getting the prompt itself means that its own surface lies over the app.
    EXPECT_EQ(root->childAt(QPoint(5, 5)), prompt) << "the prompt's barrier takes the clicks";

    // "Later": the tour, over the app, from its first page.
    ASSERT_TRUE(press(prompt, "Later"));
    ASSERT_TRUE(shows(df::Layer::intro));
    auto *gate = qobject_cast<df::IntroGate *>(root->layers().view(df::Layer::intro));
    ASSERT_TRUE(gate);
    ASSERT_TRUE(gate->tour());
    EXPECT_EQ(gate->tour()->page(), 0);
    // Here the deepest widget may be one inside the tour, so the check is for a descendant of the
    // gate and not for the gate itself.
    EXPECT_TRUE(gate->isAncestorOf(root->childAt(QPoint(5, 5))));
    ASSERT_TRUE(press(gate->tour(), "Skip intro"));
    // Skipping removes the tour but leaves the gate in place, and stores the flag that keeps a
    // later sign-in from building another.
    EXPECT_FALSE(gate->tour());
    EXPECT_TRUE(prefs.flag(df::IntroGate::kSeenKey));
    QWidget *under = root->childAt(QPoint(5, 5));
    EXPECT_TRUE(under && under != gate && !gate->isAncestorOf(under) && under != prompt)
        << "the app takes clicks again";

    // The next sign-in asks again (Later lasts for the run's sign-in), and shows no tour after.
    df::testing::await(state.signOut());
    ASSERT_TRUE(
        df::testing::await(state.signIn(zoe.email, df::testing::StandinProcess::kTestPassword)));
    df::testing::settle();
    // The prompt and the gate found during the first sign-in are used again here, so both must
    // outlive the sign-out.
    ASSERT_TRUE(prompt->covers());
    ASSERT_TRUE(press(prompt, "Save"));
    EXPECT_TRUE(
        df::testing::waitUntil([&] { return !prompt->covers(); }, df::testing::kPatienceMs));
    // Saved as suggested, with nothing typed: "zoe.lee" became "Zoe lee", the dot a space and the
    // first letter alone a capital.
    EXPECT_EQ(state.snapshot()->profile.name(), QStringLiteral("Zoe lee"));
    // The layer is back once the name is settled, yet it holds no tour because the seen flag is
    // set.
    EXPECT_TRUE(shows(df::Layer::intro));
    EXPECT_FALSE(gate->tour());
}

TEST_F(App, WithATrayTheRecoveryKeyStepDimsTheAppsPanelAndNotTheDesktop)
{
    df::testing::Themed themed;
    controller.setTrayAvailable(true); // the app opens as a panel over the overlay once ready
    // The object name limits the style to this window, so its children do not take the colour.
    // What shows round the panel is then a plain blue that any dimming would change.
    window.setObjectName(QStringLiteral("desk"));
    window.setStyleSheet(QStringLiteral("QWidget#desk { background: #3A6EA5; }"));
    const auto ivy = standin.createUser(QStringLiteral("ivy@example.com"));
    prefs.setFlag(df::IntroGate::kSeenKey, true); // no tour to dim the app as well
    window.show();
    df::testing::await(state.start());
    ASSERT_TRUE(
        df::testing::await(state.signIn(ivy.email, df::testing::StandinProcess::kTestPassword)));
    // Waits for both in one condition, since the key step and the panel may come in either order.
    ASSERT_TRUE(df::testing::waitUntil([&] { return recoveryKeyShown() && controller.panelOpen(); },
                                       df::testing::kPatienceMs))
        << "encryption " << int(e2ee.status()) << ", panel " << controller.panelOpen();
    // The name prompt would dim the app too; put off, only the gate is over it.
    if (auto *prompt = qobject_cast<df::NamePrompt *>(root->layers().view(df::Layer::namePrompt)))
        for (auto *b : prompt->findChildren<QPushButton *>())
            if (b->accessibleName() == QStringLiteral("Later") && b->isVisible())
                b->click(); // a click by position would reach the gate over the prompt
    df::testing::settle();

    auto *gate = qobject_cast<df::E2eeGate *>(root->layers().view(df::Layer::e2eeGate));
    ASSERT_TRUE(gate && gate->isVisible());
    ASSERT_TRUE(gate->covers());
    // Taken at the size the window already has, so the picture does not move the panel before its
    // place is measured.
    shoot("root-recovery-key-panel", window.size());
    auto *host = qobject_cast<df::AppHost *>(root->layers().view(df::Layer::appHost));
    ASSERT_TRUE(host && host->form() == df::AppHost::Form::panel);
    // Positions are worked out in the root view's coordinates. With the panel's corner at (300,
    // 200), `beside` is (288, 188), just outside it; `within` lies 12 pixels inside the area that
    // the app's layers cover.
    const QPoint panel = host->frame()->mapTo(root.get(), QPoint());
    const QPoint beside = panel - QPoint(12, 12);
    const QPoint within = host->layerArea()->mapTo(root.get(), QPoint(12, 12));
    // A panel too close to the top or left edge would put the point outside the picture, and the
    // comparison would say nothing.
    ASSERT_TRUE(root->rect().contains(beside));
    // Taken while the gate still covers. The same two points are read again after it lifts, so no
    // exact colour has to be known.
    const QImage dimmed = window.grab().toImage();

    // Saved: the gate lifts. Beside the panel nothing changed; inside, the dimming went.
    for (auto *box : gate->findChildren<QCheckBox *>())
        box->setChecked(true);
    for (auto *b : gate->findChildren<QPushButton *>())
        if (b->accessibleName() == QStringLiteral("Done") && b->isVisible())
            b->click();
    df::testing::settle();
    ASSERT_EQ(e2ee.status(), df::E2eeStatus::ready);
    const QImage clear = window.grab().toImage();
    EXPECT_EQ(dimmed.pixelColor(beside), clear.pixelColor(beside))
        << "the desktop round the panel is not dimmed";
    EXPECT_NE(dimmed.pixelColor(within), clear.pixelColor(within)) << "the app is";
}

// The floating overlay unhooks itself from the companion's controller when it goes: the fixture
// frees the root view before the controller, as the program does, so that never reaches a freed
// one.
TEST_F(App, TheFloatingOverlayGoesBeforeTheControllerItUnhooksFrom)
{
    // Set before the sign-in, so that the app opens as a panel over the overlay as soon as it is
    // ready.
    controller.setTrayAvailable(true);
    const auto una = standin.createUser(QStringLiteral("una@example.com"));
    prefs.setFlag(df::IntroGate::kSeenKey, true);
    window.show();
    df::testing::await(state.start());
    ASSERT_TRUE(
        df::testing::await(state.signIn(una.email, df::testing::StandinProcess::kTestPassword)));
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return controller.panelOpen(); }, df::testing::kPatienceMs));
    df::testing::settle();
    // A QPointer turns null when its widget is destroyed, which lets the check below tell a freed
    // overlay from a living one.
    QPointer<QWidget> overlay = root->layers().view(df::Layer::companionOverlay);
    ASSERT_TRUE(overlay && controller.hasHitTest()) << "the overlay answers the controller";

    // Checked as the fixture goes: the controller's own destruction must find the overlay gone.
    QObject::connect(&controller, &QObject::destroyed, [overlay] {
        EXPECT_TRUE(overlay.isNull()) << "the overlay outlived the controller it writes into";
    });
}

TEST_F(App, AFriendWhoArrivesWithinTheTenSecondsTakesTheWelcomeHugsPlace)
{
    const auto zoe = standin.createUser(QStringLiteral("zoe@example.com"));
    df::testing::await(state.start());
    ASSERT_TRUE(
        df::testing::await(state.signIn(zoe.email, df::testing::StandinProcess::kTestPassword)));
    const QString me = state.snapshot()->profile.id();

    const auto mia
        = standin.registeredUser(QStringLiteral("mia@example.com"), QStringLiteral("Mia"));
    standin.makeFriends(zoe, mia);
    // Half of the ten seconds. The friend must be known to the state before the second half runs
    // out, hence the wait in between.
    clock.advance(5s);
    ASSERT_TRUE(df::testing::waitUntil(
        [&] {
            // Woken on each round of the wait, so that the state looks again until the friend is
            // in its list.
            state.wake();
            return state.friends().size() == 1;
        },
        df::testing::kPatienceMs));
    clock.advance(5s);
    // 5 s and 5 s make the 10 s at which the hug would have come.
    EXPECT_FALSE(feed.eventFor(me));
    EXPECT_TRUE(prefs.flag(QStringLiteral("df.welcomeHug"))) << "the chance has gone for good";
}

TEST_F(App, AnArrivalActsOutItsGestureForTheStayTheDeviceSettingsGive)
{
    struct Case
    {
        df::AvatarDisplay display;
        bool popUpOnly;
        int popUpSeconds;
        const char *gesture;
        int staysMs; // 0: no entry
    };
    // A wave stays 10 s. The pop-up time counts where the display is `always` and the friend is
    // pop-up only, and then it can lengthen the stay but not shorten it: 45 s gives 45000 ms, 5 s
    // still gives 10000. An unknown gesture makes no entry.
    const std::vector<Case> cases = {
        { df::AvatarDisplay::always, false, 45, "wave", 10000 },
        { df::AvatarDisplay::always, true, 45, "wave", 45000 },
        { df::AvatarDisplay::always, true, 5, "wave", 10000 },
        { df::AvatarDisplay::onGreeting, true, 45, "wave", 10000 },
        { df::AvatarDisplay::always, false, 30, "no-such-gesture", 0 },
    };
    // The cases share one feed and one clock. Each case that makes an entry also sees it out, so
    // the next starts with none for this sender.
    for (const Case &c : cases) {
        // Ids are kept upper-cased; the moment names its sender in lower case.
        const df::DeviceSettings settings = df::DeviceSettings().copyWith(
            { .visibility = df::AvatarVisibility()
                                .copyWith({ .display = c.display })
                                .withAlwaysOn(QStringLiteral("ab12"), !c.popUpOnly),
              .popUpSeconds = c.popUpSeconds });
        device.update(settings);
        const df::api::Moment moment(std::make_shared<df::Json>(df::Json { { "id", "m1" },
                                                                           { "sender", "ab12" },
                                                                           { "recipient", "cd34" },
                                                                           { "gesture", c.gesture },
                                                                           { "text", "hello" } }));
        const df::api::Profile sender(std::make_shared<df::Json>(df::Json { { "id", "ab12" } }));
        state.onArrival(moment, sender);

        const std::string name = std::string(c.gesture)
            + (c.popUpOnly ? " from a pop-up friend" : "") + " for "
            + std::to_string(c.popUpSeconds) + " s";
        if (c.staysMs == 0) {
            EXPECT_FALSE(feed.eventFor(QStringLiteral("AB12"))) << name;
            continue;
        }
        ASSERT_TRUE(feed.eventFor(QStringLiteral("AB12"))) << name;
        EXPECT_EQ(feed.eventFor(QStringLiteral("AB12"))->text, QStringLiteral("hello")) << name;
        // Stops 1 ms short of the expected stay and then takes the last step: for 45000 ms the
        // entry is there at 44999 and gone at 45000.
        clock.advance(std::chrono::milliseconds(c.staysMs - 1));
        EXPECT_TRUE(feed.eventFor(QStringLiteral("AB12"))) << name;
        clock.advance(1ms);
        EXPECT_FALSE(feed.eventFor(QStringLiteral("AB12"))) << name;
    }
}

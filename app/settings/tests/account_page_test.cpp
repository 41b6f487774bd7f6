// The account page over a real central state, talking to a real stand-in.
#include "account/memory_session_store.h"
#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/window_host.h"
#include "encryption/e2ee.h"
#include "encryption/e2ee_screens.h"
#include "encryption/tests/e2ee_world.h"
#include "frame/nav.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "settings/account_page.h"
#include "settings/devices_card.h"
#include "settings/settings_screen.h"
#include "settings/tests/settings_world.h"
#include "settings/tests/view_probes.h"
#include "shell/screen_registry.h"
#include "state/app_state.h"
#include "tests/root_on_standin.h"
#include "tests/shipped_catalogue.h"
#include "updates/tests/idle_updates.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <df_api/df_failure.h>
#include <df_api/relay_client.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/kit/frame_clock.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <standin_process.h>

using namespace std::chrono_literals;
using df::testing::buttonNamed;
using df::testing::fieldNamed;
using df::testing::StandinProcess;

namespace {

const QString kNewPassword = QStringLiteral("New password (8+ characters)");
const QString kConfirm = QStringLiteral("Confirm new password");
// Compared with the dialog's text in full, so a change of wording there has to be made here too.
const QString kDeleteMessage = QStringLiteral(
    "This permanently deletes from our servers: your profile and character, your own pictures, "
    "every friendship and friend request, your circles, and all chats and sparks. This cannot "
    "be undone.");

QString newInstallId()
{
    // Id128 writes the 32 hex digits without braces or dashes. A fresh id for each client keeps
    // the relay from taking two of them for one device.
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Ana signed in on this computer, her account page in a window with a message area.
class AccountPageTest : public ::testing::Test, public df::testing::StandinAccount
{
protected:
    AccountPageTest()
        : StandinAccount(QDateTime::currentDateTimeUtc())
    { }

    // The order matters: the user must exist before the sign-in, and the page is built last, over
    // a state that is ready. A failed ASSERT here makes the test framework skip the test's body,
    // so `page` and `area` are not used while still null.
    void SetUp() override
    {
        ana = standin.registeredUser(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
        df::testing::await(state.start());
        ASSERT_TRUE(df::testing::await(state.signIn(ana.email, StandinProcess::kTestPassword)))
            << state.error().toStdString();
        // A finished sign-in is not taken as enough; the snapshot may arrive later, and the page
        // is built only once it is there.
        ASSERT_TRUE(df::testing::waitUntil([&] { return state.snapshot().has_value(); },
                                           df::testing::kPatienceMs));
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        // The null pointer is the encryption engine, so this page has no encryption card. The
        // scroll area takes ownership of the page in the next step.
        page = new df::AccountPage(state, nullptr, clock);
        scroll->setWidget(page);
        // A child of the window, beside the scroll area. The tests read the page's messages from
        // here.
        area = new df::MessageArea(&window, clock);
    }

    // Runs after a failed SetUp and after the deletion test too, so signing out has to work with
    // nobody signed in. The page is still alive at this point.
    void TearDown() override { df::testing::await(state.signOut()); }

    // Another device of Ana's with its own sign-in, known to the relay once it has called it.
    std::shared_ptr<df::api::RelayClient> otherDevice(const QString &name)
    {
        const df::testing::StandinUser session = signInAgain();
        // The lambda holds its own copy of the token, because the client asks for it again on
        // later calls, when `session` is gone.
        auto client = std::make_shared<df::api::RelayClient>(
            config,
            name,
            newInstallId(),
            [token = session.accessToken] { return df::testing::giveToken(token); },
            clock);
        df::testing::await(client->devices());
        return client;
    }

    // A new session of Ana's, made through the auth service.
    df::testing::StandinUser signInAgain()
    {
        // Has a session store of its own, so this sign-in does not replace the one that `state`
        // uses.
        df::api::AccountAuth other { config, std::make_shared<df::MemorySessionStore>(), clock };
        df::testing::await(other.signIn(ana.email, StandinProcess::kTestPassword));
        // The same person with another token: id and email stay Ana's, and only the session
        // differs.
        df::testing::StandinUser user = ana;
        user.accessToken = other.session()->accessToken;
        return user;
    }

    // Gives false when the patience runs out, so callers wrap it in ASSERT_TRUE rather than go on
    // with a half-finished page.
    bool waitFor(const std::function<bool()> &done)
    {
        return df::testing::waitUntil(done, df::testing::kPatienceMs);
    }

    // The status of `client`'s next relay call: 200 when it works.
    static int nextCallStatus(df::api::RelayClient &client)
    {
        // Awaiting rethrows the call's failure here. One that carries no HTTP status becomes -1,
        // which matches no status a test expects; other kinds of exception pass through and fail
        // the test.
        try {
            df::testing::await(client.devices());
        } catch (const df::api::DfFailure &e) {
            return e.status().value_or(-1);
        }
        return 200;
    }

    // A copy in display order, so a list taken before a reload can be compared with one taken
    // after it.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const auto &row : page->devices()->rows())
            titles << row.title;
        return titles;
    }

    int relayCalls(const QString &method, const QString &operation)
    {
        int count = 0;
        for (const auto &r : standin.requests())
            count += r.method == method
                && r.path == QStringLiteral("/functions/v1/relay/") + operation;
        return count;
    }

    // Has to stand before `state`, whose initializer reads it; members are initialized in the
    // order of their declaration.
    QString installId = newInstallId();
    df::AppState state { auth, df::testing::shippedCatalogue(), relayAs(installId), clock };
    df::testing::StandinUser ana;
    // Declared after `state`, so it is destroyed first and takes the page with it while the state
    // the page refers to still exists.
    QWidget window;
    // Not owned here: the window deletes the page and the message area through its tree of
    // children.
    df::AccountPage *page = nullptr;
    df::MessageArea *area = nullptr;
};

} // namespace

TEST(AgoText, CountsWholeMinutesHoursAndDays)
{
    // A fixed moment, so the results do not depend on when the test runs.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    struct Case
    {
        // Empty for a device with no known time, which gives an empty text. A negative value puts
        // the time ahead of `now`.
        std::optional<qint64> secondsAgo;
        const char *text;
    };
    // The pairs sit on both sides of each step, and parts of a unit are dropped: 299 seconds are
    // still "active now" and 300 are 5 minutes; 172799 seconds are 1 day and 172800 are 2. Days
    // have no upper limit, and only they have a singular form to mind.
    const Case cases[] = {
        { std::nullopt, "" },
        { -3600, "active now" }, // ahead of this clock
        { 0, "active now" },
        { 4 * 60 + 59, "active now" },
        { 5 * 60, "seen 5 min ago" },
        { 59 * 60 + 59, "seen 59 min ago" },
        { 60 * 60, "seen 1 h ago" },
        { 23 * 3600 + 59 * 60, "seen 23 h ago" },
        { 24 * 3600, "seen 1 day ago" },
        { 48 * 3600 - 1, "seen 1 day ago" },
        { 48 * 3600, "seen 2 days ago" },
        { 400 * 24 * 3600, "seen 400 days ago" },
    };
    for (const Case &c : cases) {
        // Subtracts by adding the negated seconds, so -3600 becomes a time one hour after `now`.
        const std::optional<QDateTime> at
            = c.secondsAgo ? std::optional(now.addSecs(-*c.secondsAgo)) : std::nullopt;
        EXPECT_EQ(df::agoText(at, now), QString::fromUtf8(c.text))
            << (c.secondsAgo ? *c.secondsAgo : -1);
    }
}

TEST(DeviceGlyph, DesktopSystemsGetAMonitorAndTheRestALaptop)
{
    struct Case
    {
        const char *platform;
        df::Glyph glyph;
    };
    // The name is matched exactly: "Windows" with a capital falls to the laptop, as does an empty
    // name.
    for (const Case c : { Case { "windows", df::Glyph::monitor },
                          Case { "linux", df::Glyph::monitor },
                          Case { "macos", df::Glyph::laptop },
                          Case { "ios", df::Glyph::laptop },
                          Case { "Windows", df::Glyph::laptop },
                          Case { "", df::Glyph::laptop } })
        EXPECT_EQ(df::deviceGlyph(QString::fromUtf8(c.platform)), c.glyph) << c.platform;
}

TEST_F(AccountPageTest, ThePasswordButtonWaitsForAMatchingPasswordOfEightAndSaysHowItWent)
{
    window.show();
    QLineEdit *password = fieldNamed(page, kNewPassword);
    QLineEdit *confirmation = fieldNamed(page, kConfirm);
    // Fatal, since both pointers are used from here on.
    ASSERT_TRUE(password && confirmation);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QAbstractButton *update = buttonNamed(page, QStringLiteral("Update password"));
    ASSERT_TRUE(update);

    struct Case
    {
        QString typed;
        QString confirmed;
        bool enabled;
    };
    // Length is counted in UTF-16 units, and this emoji takes two: four of them make 8 and pass,
    // three make 6 and do not. The two texts must also agree exactly, down to case and a trailing
    // space.
    const Case cases[] = {
        { QString(), QString(), false },
        { QStringLiteral("seven77"), QStringLiteral("seven77"), false },
        { QStringLiteral("eight888"), QStringLiteral("eight888"), true },
        { QStringLiteral("Eight888"), QStringLiteral("eight888"), false }, // case differs
        { QStringLiteral("eight888"), QStringLiteral("eight888 "), false },
        { QStringLiteral("😀😀😀😀"), QStringLiteral("😀😀😀😀"), true }, // 8 UTF-16 units
        { QStringLiteral("😀😀😀"), QStringLiteral("😀😀😀"), false },
    };
    for (const Case &c : cases) {
        // Only the state after both fields are set is checked, so the passing mismatch between the
        // two calls does not matter.
        password->setText(c.typed);
        confirmation->setText(c.confirmed);
        EXPECT_EQ(update->isEnabled(), c.enabled)
            << c.typed.toStdString() << " / " << c.confirmed.toStdString();
    }

    // The relay's own refusal, and the fields keep their text.
    password->setText(StandinProcess::kTestPassword);
    confirmation->setText(StandinProcess::kTestPassword);
    update->click();
    // Checked before the event loop runs again, so the busy label and the disabled button come
    // from the click itself, not from the reply. The disabled button keeps a second click from
    // sending another request.
    EXPECT_EQ(update->text(), QStringLiteral("Updating…"));
    EXPECT_FALSE(update->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !area->current().isEmpty(); }));
    EXPECT_EQ(area->current(),
              QStringLiteral("New password should be different from the old password."));
    EXPECT_EQ(password->text(), StandinProcess::kTestPassword);
    // The kept text is still a matching pair of enough length, so the button comes back at once
    // for another try.
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->text(), QStringLiteral("Update password"));
    // Lets the refusal run out. If it were still showing, the next wait for a message would end at
    // once on the old text.
    clock.advance(df::MessageArea::kDuration);

    password->setText(QStringLiteral("a new secret 7"));
    confirmation->setText(QStringLiteral("a new secret 7"));
    update->click();
    ASSERT_TRUE(waitFor([&] { return !area->current().isEmpty(); }));
    EXPECT_EQ(area->current(), df::AccountPage::kPasswordUpdated);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(confirmation->text().isEmpty());
    // Follows from the emptied fields, which fail the length rule like the first row of the table.
    EXPECT_FALSE(update->isEnabled());
    // A separate sign-in with the new password shows that the server took it, whatever the page
    // says.
    df::api::AccountAuth again { config, std::make_shared<df::MemorySessionStore>(), clock };
    EXPECT_NO_THROW(df::testing::await(again.signIn(ana.email, QStringLiteral("a new secret 7"))));
}

TEST_F(AccountPageTest, SigningOutAnotherDeviceEndsItsSessionAndReloadsTheList)
{
    df::testing::Themed themed;
    // Both devices call the relay before the window shows, so the card's first list already has
    // them.
    auto laptop = otherDevice(QStringLiteral("Ana’s laptop"));
    auto spare = otherDevice(QStringLiteral("Spare desk"));
    df::DevicesCard *card = page->devices();
    EXPECT_EQ(card->subtitle(), df::DevicesCard::kLoading) << "nothing asked before it shows";
    // These two are the calls made by the laptop and the spare as they were set up; the card has
    // added none yet. It asks when it is shown.
    EXPECT_EQ(relayCalls(QStringLiteral("GET"), QStringLiteral("v2/devices")), 2);
    window.show();
    ASSERT_TRUE(waitFor([&] { return !card->isLoading(); }));
    EXPECT_EQ(card->subtitle(), std::nullopt);
    const QStringList all { QStringLiteral("Test desk (this one)"),
                            QStringLiteral("Ana’s laptop"),
                            QStringLiteral("Spare desk") };
    EXPECT_EQ(rowTitles(), all);
    for (const auto &row : card->rows()) {
        // Just the row of this computer lacks a sign-out; its title is told by the suffix.
        EXPECT_EQ(row.canSignOut, !row.title.endsWith(QStringLiteral(" (this one)")));
        EXPECT_EQ(row.ago, QStringLiteral("active now"));
    }
    df::testing::shoot(window, QStringLiteral("account-page"), { 1280, 720 });
    df::testing::shoot(window, QStringLiteral("account-page-narrow"), { 400, 720 });
    // Back to the first size after the narrow picture, so the rest runs on the wide layout.
    window.resize(1280, 720);

    // A reload keeps the rows until the new list is in.
    card->reload();
    // The loading line appears within the call to reload, before any reply, while the old rows
    // stay.
    EXPECT_EQ(card->subtitle(), df::DevicesCard::kLoading);
    EXPECT_EQ(rowTitles(), all);
    ASSERT_TRUE(waitFor([&] { return !card->isLoading(); }));

    // The current device offers no sign-out; the laptop's does.
    QList<QAbstractButton *> signOuts;
    // All of these buttons share one name. Asking isHidden rather than isVisible skips buttons
    // hidden on purpose but keeps those whose parent is not on show.
    for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
        if (b->accessibleName() == QStringLiteral("Sign out") && !b->isHidden())
            signOuts << b;
    ASSERT_EQ(signOuts.size(), 2);
    // The description tells whose button it is, which a screen reader needs when the names are
    // alike.
    EXPECT_EQ(signOuts.at(0)->accessibleDescription(), QStringLiteral("Ana’s laptop"));
    const int listsBefore = relayCalls(QStringLiteral("GET"), QStringLiteral("v2/devices"));
    signOuts.at(0)->click();
    // Waits for the shorter list and for the end of loading, since the count of requests below is
    // only final then.
    ASSERT_TRUE(waitFor([&] { return rowTitles().size() == 2 && !card->isLoading(); }));
    EXPECT_EQ(rowTitles(), QStringList({ all.at(0), all.at(2) }));
    // One sign-out leads to exactly one new list. The DELETE has the device's id in its path and
    // is not counted.
    EXPECT_EQ(relayCalls(QStringLiteral("GET"), QStringLiteral("v2/devices")), listsBefore + 1);
    // Comes after the count, because nextCallStatus asks for the device list itself and would
    // raise it. The laptop's token is refused now, while the spare's session is untouched.
    EXPECT_EQ(nextCallStatus(*laptop), 401);
    EXPECT_EQ(nextCallStatus(*spare), 200);

    // Signed out elsewhere meanwhile: the relay's refusal is told and the list stays.
    const QString spareId = [&] {
        // `current` marks the device that asks, so the spare has to ask for its own id; the page's
        // client would find Test desk instead.
        for (const auto &d : df::testing::await(spare->devices()).devices)
            if (d.current)
                return d.id;
        return QString();
    }();
    ASSERT_FALSE(spareId.isEmpty());
    // Goes straight to the relay with a new session of Ana's, past the page, so the card goes on
    // listing a device that no longer exists.
    const auto [status, body]
        = standin.relay("DELETE", QStringLiteral("v2/devices/") + spareId, signInAgain());
    ASSERT_EQ(status, 200) << body.toStdString();
    QAbstractButton *stale = buttonNamed(card, QStringLiteral("Sign out"));
    ASSERT_TRUE(stale);
    stale->click();
    ASSERT_TRUE(waitFor([&] { return !area->current().isEmpty(); }));
    EXPECT_EQ(area->current(), QStringLiteral("No such device on your account."));
    // The refused row stays: the card does not drop a row just because its sign-out was asked for.
    EXPECT_EQ(rowTitles(), QStringList({ all.at(0), all.at(2) }));

    // A list that cannot be had says so and shows no rows.
    standin.addFault({ { "path", "/functions/v1/relay/v2/devices" }, { "status", 500 } });
    card->reload();
    ASSERT_TRUE(waitFor([&] { return !card->isLoading(); }));
    EXPECT_EQ(card->subtitle(), df::DevicesCard::kCouldNotLoad);
    // Unlike a reload still under way, a failed one clears the rows, so an old list does not pass
    // for a current one.
    EXPECT_TRUE(card->rows().isEmpty());
}

TEST_F(AccountPageTest, ADismissedDeleteDeletesNothingAndAConfirmedOneLeavesNoAccount)
{
    window.show();
    // Dismissed, then cancelled: nothing reaches the relay.
    for (const bool cancel : { false, true }) {
        // Returns while the question is still open, which is why the test can then look for the
        // dialog and press its buttons.
        page->deleteAccount();
        QDialog *ask = df::testing::shownDialog();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->windowTitle(), QStringLiteral("Delete your account?"));
        EXPECT_TRUE(df::testing::shows(ask, kDeleteMessage));
        // The first round closes the dialog's window, the second presses Cancel; both have to
        // count as a no.
        if (cancel)
            buttonNamed(ask, QStringLiteral("Cancel"))->click();
        else
            ask->close();
        df::testing::settle();
    }
    EXPECT_EQ(relayCalls(QStringLiteral("DELETE"), QStringLiteral("v2/account")), 0);
    EXPECT_EQ(state.phase(), df::Phase::ready);

    // A failure is told on the page.
    standin.addFault(
        { { "path", "/functions/v1/relay/v2/account" }, { "status", 503 }, { "times", 1 } });
    // The fault above holds for one request, so this attempt fails with 503 and the next one gets
    // through.
    page->deleteAccount();
    QDialog *ask = df::testing::shownDialog();
    ASSERT_TRUE(ask);
    buttonNamed(ask, QStringLiteral("Delete my account"))->click();
    ASSERT_TRUE(waitFor([&] { return !area->current().isEmpty(); }));
    EXPECT_FALSE(area->current().isEmpty());
    // The page shows the state's own error text, and the failed deletion leaves Ana signed in.
    EXPECT_EQ(area->current(), state.error());
    EXPECT_EQ(state.phase(), df::Phase::ready);

    page->deleteAccount();
    ask = df::testing::shownDialog();
    ASSERT_TRUE(ask);
    QPointer<df::AccountPage> guard(page);
    buttonNamed(ask, QStringLiteral("Delete my account"))->click();
    // A deletion that worked shows as the state going to signedOut, without a sign-out by the
    // test.
    ASSERT_TRUE(waitFor([&] { return state.phase() == df::Phase::signedOut; }))
        << state.error().toStdString();
    EXPECT_EQ(relayCalls(QStringLiteral("DELETE"), QStringLiteral("v2/account")), 2);
    df::api::AccountAuth again { config, std::make_shared<df::MemorySessionStore>(), clock };
    // The old password is still the right one, so the refusal comes from the account being gone.
    EXPECT_ANY_THROW(df::testing::await(again.signIn(ana.email, StandinProcess::kTestPassword)));
}

TEST_F(AccountPageTest, EncryptionHasItsCardOnlyWithAnEngineAndItFollowsTheEngine)
{
    df::testing::Themed themed;
    // Takes the page as a parameter, so the same check serves the page without an engine and the
    // one with it.
    auto cardTitles = [](const QWidget *page) {
        QStringList titles;
        for (const df::SettingsCard *card : page->findChildren<df::SettingsCard *>())
            titles << card->title();
        return titles;
    };
    const QStringList withoutEngine { QStringLiteral("Signed in as"),
                                      QStringLiteral("Your devices"),
                                      QStringLiteral("Change password"),
                                      QStringLiteral("Leave") };
    EXPECT_EQ(cardTitles(page), withoutEngine);

    // Declared before `other`, so the page inside that window is destroyed before the engine it
    // points to.
    df::E2ee engine(std::make_shared<df::testing::MemorySecureStorage>(), clock);
    QWidget other;
    auto *layout = new QVBoxLayout(&other);
    auto *scroll = new QScrollArea(&other);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto *withEngine = new df::AccountPage(state, &engine, clock);
    scroll->setWidget(withEngine);
    // The encryption card comes first, and the other four keep their order behind it.
    EXPECT_EQ(cardTitles(withEngine),
              QStringList { QStringLiteral("End-to-end encryption") } + withoutEngine);
    auto *card = withEngine->findChild<df::EncryptionSettingsCard *>();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->line().startsWith(QStringLiteral("Not available right now")));

    // The line follows the engine in place, the typed password with it.
    QLineEdit *password = fieldNamed(withEngine, kNewPassword);
    other.show();
    ASSERT_TRUE(password);
    // Serves as a marker: a page rebuilt on a change of the engine would lose this text.
    password->setText(QStringLiteral("half typed"));
    // The storage is new and empty, so the engine makes a recovery key and waits for word that it
    // was saved; only after that does the card say "On."
    df::testing::await(engine.start(state.relay(), ana.id));
    ASSERT_EQ(engine.status(), df::E2eeStatus::showRecoveryKey);
    engine.recoveryKeySaved();
    EXPECT_TRUE(card->line().startsWith(QStringLiteral("On. ")));
    // The same pointer as before the start, so the card changed its line in place and was not
    // replaced.
    EXPECT_EQ(withEngine->findChild<df::EncryptionSettingsCard *>(), card);
    EXPECT_EQ(password->text(), QStringLiteral("half typed"));
    // Lets the device list arrive, so the pictures do not catch the card while loading.
    ASSERT_TRUE(waitFor([&] { return !withEngine->devices()->isLoading(); }));
    password->clear();
    df::testing::shoot(other, QStringLiteral("account-page-encryption"), { 1280, 720 });
    df::testing::shoot(other, QStringLiteral("account-page-encryption-narrow"), { 400, 720 });
    // Stopped while the state and its relay are still there; TearDown signs out only after this.
    engine.stop();
}

TEST_F(AccountPageTest, TheSettingsSectionShowsTheAccountPageOnItsCategory)
{
    df::testing::ScreenWorld world { state, clock };
    // Comes before the screen is made, because the settings start on the page that Nav names at
    // that time.
    world.nav.openSettings(df::SettingsCategory::account);
    // Made through the app's own table for its section.
    const std::unique_ptr<df::SettingsScreen> settings
        = world.make<df::SettingsScreen>(df::Section::settings);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(qobject_cast<df::AccountPage *>(settings->page()));
    // Searches only below the settings screen, so the fixture's own account page does not count.
    EXPECT_EQ(settings->findChildren<df::AccountPage *>().size(), 1);
    EXPECT_TRUE(settings->frame()->isAncestorOf(settings->page())) << "it scrolls";
    EXPECT_FALSE(settings->findChild<df::EncryptionSettingsCard *>()) << "no engine, no card";
}

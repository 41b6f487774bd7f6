// The desktop page over a central state on the fake network and device settings in temporary
// preferences: every control stores its field, the hidden choice disables the own and friend
// switches, the pop-up time and the size, launch at login accepted and refused, the work-mode
// line, what survives a notification, the tablet's reduced set and the capture subtitle.

#include "desktop/device_prefs.h"
#include "frame/preferences.h"
#include "settings/desktop_page.h"
#include "settings/expandable.h"
#include "state/tests/fake_state.h"
#include "tests/themed.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"
#include "widgets/switch_button.h"
#include "widgets/switch_row.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <df_build/paths.h>
#include <df_fennet/testing/fennet_world.h>

namespace df {
namespace {

using testing::drain;
using testing::run;

// Drives one DesktopPage through its own widgets and checks what lands in the DeviceSettings, and
// how the widgets follow changes made elsewhere. A test may first seed `world` or `device`, then
// calls open, which starts the state and Fennet, builds the page over them and shows it. The page
// and the test share one DevicePrefs, kept in an ini file in a temporary directory, so either can
// write and the other must see it. Launch at login is answered on the fake clock, so the answer
// comes only when a test calls answerLogin.
class Desktop : public testing::FakeState
{
protected:
    // Call it after any seeding and before using `page` or `area`, which are null until then. The
    // window is their parent and deletes both.
    DesktopPage &open(bool tablet = false, bool captureExclusion = false)
    {
        startReady();
        run(fennet.init());
        window.resize(900, 2200);
        auto *column = new QVBoxLayout(&window);
        area = new MessageArea(&window, clock);
        page = new DesktopPage({ .state = *state,
                                 .prefs = device,
                                 .fennet = fennet,
                                 .launchAtLogin = [this](bool on) { return login(on); },
                                 .captureExclusion = captureExclusion,
                                 .tablet = tablet },
                               &window);
        column->addWidget(page);
        window.show();
        QCoreApplication::processEvents();
        return *page;
    }

    // The system answers after a second of fake time.
    QCoro::Task<bool> login(bool on)
    {
        // Noted before the wait, so a test can check what was asked while the answer is still
        // outstanding.
        asked << on;
        co_await sleepFor(clock, std::chrono::seconds(1));
        // Read after the wait: the value at the time of the answer counts, not the one at the
        // press.
        co_return loginWorks;
    }

    // Moves the clock by the same second that login sleeps, then drains so that the resumed
    // coroutine and the page's reaction run before the checks. Drain after the press as well, so
    // that the sleep has begun before the clock moves.
    void answerLogin()
    {
        clock.advance(std::chrono::seconds(1));
        drain();
    }

    // Matches the whole text. Visibility is taken relative to the page, so a label hidden by a
    // collapsed parent inside the page does not count, while the window's own state plays no part.
    bool labelShows(const QString &text) const
    {
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->text() == text && label->isVisibleTo(page))
                return true;
        return false;
    }

    // Clicks the inner control, not the row. A disabled button ignores click(), and the row must
    // not be null.
    void press(SwitchRow *row) { row->control()->click(); }

    // Declared before prefs, which takes its path from it, and device is built over prefs in turn.
    // Members are destroyed in reverse, so the directory goes after both.
    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    DevicePrefs device { prefs };
    fennet::testing::FennetWorld fennetWorld { clock };
    FennetStore &fennet = fennetWorld.make();
    // Comes after the preferences and Fennet so that it is destroyed before them: the page it owns
    // holds on to those stores.
    QWidget window;
    MessageArea *area = nullptr;
    DesktopPage *page = nullptr;
    QList<bool> asked;
    bool loginWorks = true;
};

// The presses pile up on one page, since nothing is reset between rows. Each row must flip its own
// field: a switch wired to another one fails because the reading for its title does not move.
TEST_F(Desktop, EverySwitchStoresItsOwnField)
{
    open();
    struct Field
    {
        const char *title;
        std::function<bool(const DeviceSettings &)> read;
    };
    const Field fields[] = {
        { "Work mode", [](const DeviceSettings &s) { return s.workMode(); } },
        { "Notify me when a message arrives",
          [](const DeviceSettings &s) { return s.notifications(); } },
        { "Show my own avatar", [](const DeviceSettings &s) { return s.visibility().showOwn(); } },
        { "Open as floating friends", [](const DeviceSettings &s) { return s.floatOnStart(); } },
        { "Hide friends while I share or record my screen",
          [](const DeviceSettings &s) { return s.hideWhenSharing(); } },
        { "Keep friends on screen while the app is open",
          [](const DeviceSettings &s) { return s.keepFriendsWithApp(); } },
        { "Sneak off the edge when idle",
          [](const DeviceSettings &s) { return s.peekWhenIdle(); } },
        { "Allow full-screen sparks", [](const DeviceSettings &s) { return s.sparksEnabled(); } },
        { "Cute sound for new messages", [](const DeviceSettings &s) { return s.sound(); } },
        { "Reduce motion", [](const DeviceSettings &s) { return s.reduceMotion(); } },
    };
    for (const Field &f : fields) {
        SwitchRow *row = page->switchTitled(QString::fromUtf8(f.title));
        ASSERT_TRUE(row) << f.title;
        // Read from the settings rather than assumed, so the table does not depend on which
        // switches start on.
        const bool before = f.read(device.settings());
        EXPECT_EQ(row->value(), before) << f.title;
        press(row);
        EXPECT_EQ(f.read(device.settings()), !before) << f.title;
        EXPECT_EQ(row->value(), !before) << "shows the stored value: " << f.title;
    }
    // Goes past DevicePrefs to the raw string and parses it again, which shows that the change was
    // written and not just held in memory. Work mode was pressed once above, from off to on.
    const std::optional<QString> stored = prefs.string(QString::fromLatin1(DevicePrefs::kKey));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(DeviceSettings::fromJson(stored->toUtf8()).workMode())
        << "in the preferences under device.settings";

    // Kept out of the table because its value lives in the FennetStore and not in DeviceSettings.
    // The drain lets the change finish before it is read.
    press(page->switchTitled(QStringLiteral("Fennet, the AI friend")));
    drain();
    EXPECT_FALSE(fennet.enabled());
}

TEST_F(Desktop, TheHiddenChoiceDisablesTheOwnAndEveryFriendSwitchOnly)
{
    open();
    ASSERT_EQ(page->displayChoices().size(), 3);
    EXPECT_EQ(page->displayChoices()[1]->text(), QStringLiteral("Only when someone greets me"));
    page->chooseWhoAppears()->toggle();
    page->displayChoices()[2]->click();
    EXPECT_EQ(device.settings().visibility().display(), AvatarDisplay::hidden);
    EXPECT_TRUE(page->displayChoices()[2]->isChecked());
    EXPECT_EQ(page->displayDescription()->text(),
              QStringLiteral("Nothing floats on your desktop. Messages and sparks still arrive."));
    EXPECT_FALSE(page->switchTitled(QStringLiteral("Show my own avatar"))->isEnabled());
    SwitchRow *bea = page->switchTitled(QStringLiteral("Bea"));
    ASSERT_TRUE(bea);
    EXPECT_FALSE(bea->control()->isEnabled());
    EXPECT_TRUE(page->switchTitled(QStringLiteral("Work mode"))->control()->isEnabled());
    EXPECT_TRUE(
        page->switchTitled(QStringLiteral("Open as floating friends"))->control()->isEnabled());

    page->displayChoices()[0]->click();
    // Looked up again instead of reusing the earlier pointer, so the test does not require the row
    // to outlive a change of the display choice.
    bea = page->switchTitled(QStringLiteral("Bea"));
    ASSERT_TRUE(bea);
    EXPECT_TRUE(bea->control()->isEnabled());
    press(bea);
    // The settings list the people who are hidden, not those shown, so switching Bea off adds her
    // id, B1.
    EXPECT_TRUE(device.settings().visibility().hiddenPeople().contains(QStringLiteral("B1")));
    EXPECT_FALSE(page->switchTitled(QStringLiteral("Bea"))->value());
}

TEST_F(Desktop, WithoutFriendsThereIsNoChoosingWhoAppears)
{
    // Must come before open, where the state is started from this world.
    world["connections"] = Json::array();
    open();
    EXPECT_FALSE(page->chooseWhoAppears()->isVisibleTo(page));
}

TEST_F(Desktop, TheSizeReadsAsAPercentageAndResets)
{
    // Stored before the page exists, so the first checks cover how the page starts and not how it
    // follows an update.
    device.update(device.settings().copyWith({ .avatarScale = 0.95 }));
    open();
    EXPECT_EQ(page->scaleLabel()->text(), QStringLiteral("95%"));
    // One slider step is 5%: 0.95 / 0.05 = 19. The other way round, step 12 below gives 12 × 0.05
    // = 0.6.
    EXPECT_EQ(page->scaleSlider()->value(), 19);
    page->resetScale()->click();
    EXPECT_EQ(device.settings().avatarScale(), 1.0);
    EXPECT_EQ(page->scaleLabel()->text(), QStringLiteral("100%"));
    page->scaleSlider()->setValue(12);
    EXPECT_DOUBLE_EQ(device.settings().avatarScale(), 0.6) << "every movement stores";
    EXPECT_EQ(page->scaleLabel()->text(), QStringLiteral("60%"));
}

TEST_F(Desktop, ADraggedSliderAndAnOpenSectionSurviveEveryNotification)
{
    open();
    page->chooseWhoAppears()->toggle();
    const QList<QWidget *> rows = page->chooseWhoAppears()->contents();
    ASSERT_EQ(rows.size(), 1);
    QSlider *slider = page->scaleSlider();
    // Stands for a handle held by the pointer. Until it is released, the page must not move the
    // slider to a stored value.
    slider->setSliderDown(true);
    slider->setValue(25);
    for (int i = 0; i < 3; ++i) {
        Q_EMIT state->changed();
        // Sound goes on, off, on over the three rounds, so each round after the first is a real
        // change and not a repeat of the same settings.
        device.update(device.settings().copyWith({ .sound = i % 2 == 0 }));
        Q_EMIT fennet.changed();
    }
    // Another writer changes the size meanwhile: the handle stays under the pointer.
    device.update(device.settings().copyWith({ .avatarScale = 0.8 }));
    // The pointers are compared, since a page that rebuilt itself could show the same numbers on a
    // new slider and still break the drag.
    EXPECT_EQ(page->scaleSlider(), slider);
    // The stored 0.8 would be step 16, so 25 shows that it was not written to the held slider.
    EXPECT_EQ(slider->value(), 25);
    EXPECT_TRUE(slider->isSliderDown());
    EXPECT_TRUE(page->chooseWhoAppears()->isOpen());
    EXPECT_EQ(page->chooseWhoAppears()->contents(), rows) << "the same rows";
}

TEST_F(Desktop, ThePopUpTimeOffersFiveChoicesAndKeepsAnotherStoredValue)
{
    // 45 is not on offer and lies halfway between 30 and 60; the box shows the lower one.
    device.update(device.settings().copyWith({ .popUpSeconds = 45 }));
    open();
    QStringList labels;
    for (int i = 0; i < page->popUpChoice()->count(); ++i)
        labels << page->popUpChoice()->itemText(i);
    EXPECT_EQ(labels,
              (QStringList { QStringLiteral("15 seconds"),
                             QStringLiteral("30 seconds"),
                             QStringLiteral("1 minute"),
                             QStringLiteral("2 minutes"),
                             QStringLiteral("5 minutes") }));
    EXPECT_EQ(page->popUpChoice()->currentText(), QStringLiteral("30 seconds"));
    // An unrelated change saves the settings while the box shows 30 seconds. Were the shown choice
    // saved along with it, 45 would turn into 30.
    press(page->switchTitled(QStringLiteral("Work mode")));
    EXPECT_EQ(device.settings().popUpSeconds(), 45) << "kept until the user picks one";
    // Emits the signal of a user's pick, which QComboBox does not send for a change made in code.
    // Index 3 is "2 minutes", hence 120.
    page->popUpChoice()->activated(3);
    EXPECT_EQ(device.settings().popUpSeconds(), 120);
}

TEST_F(Desktop, PuttingEveryoneBackClearsTheSpots)
{
    device.update(
        device.settings().withSpot(QStringLiteral("b1"), DockPlacement(DockEdge::left, 0.3)));
    open();
    page->resetSpots()->click();
    EXPECT_TRUE(device.settings().spots().isEmpty());
    EXPECT_EQ(device.settings().dock(), DockPlacement(DockEdge::bottom, 0.9));
}

TEST_F(Desktop, LaunchAtLoginIsStoredOnlyWhenTheComputerAllowsIt)
{
    open();
    SwitchRow *login = page->switchTitled(QStringLiteral("Open Dovel Fennet when I log in"));
    ASSERT_TRUE(login);
    press(login);
    // Lets the question reach login, which then waits on the clock.
    drain();
    EXPECT_EQ(asked, QList<bool> { true });
    // Another change lands while the system is asked: it must not be undone.
    device.update(device.settings().copyWith({ .sound = false }));
    answerLogin();
    // Both checks hold only if the page adds the answer to the settings as they are when it
    // arrives. A copy taken at the press would bring back the older sound value.
    EXPECT_TRUE(device.settings().launchAtLogin());
    EXPECT_FALSE(device.settings().sound());
    EXPECT_TRUE(login->value());

    loginWorks = false;
    // The switch is on by now, so this press asks for off, and a refusal must leave it on.
    press(login);
    drain();
    answerLogin();
    EXPECT_TRUE(device.settings().launchAtLogin()) << "refused: unchanged";
    EXPECT_TRUE(login->value()) << "the switch goes back";
    EXPECT_EQ(area->current(), DesktopPage::kLoginRefused);
}

TEST_F(Desktop, WorkModeShowsItsLineAtOnce)
{
    open();
    EXPECT_FALSE(page->workModeLine()->isVisibleTo(page));
    press(page->switchTitled(QStringLiteral("Work mode")));
    // Checked without a drain: the line has to appear within the click itself.
    EXPECT_TRUE(page->workModeLine()->isVisibleTo(page));
    EXPECT_EQ(page->workModeLine()->text(), DesktopPage::kWorkModeLine);
}

TEST_F(Desktop, ATabletShowsTheReducedSet)
{
    open(true);
    QStringList titles;
    for (SettingsCard *card : page->cards())
        titles << card->title();
    // The empty string is a card without a title; its place in the order counts too.
    EXPECT_EQ(titles,
              (QStringList { QStringLiteral("Quiet time"),
                             QStringLiteral("Notifications"),
                             QString(),
                             QStringLiteral("Sparks, sound and motion") }));
    EXPECT_FALSE(page->switchTitled(QStringLiteral("Open Dovel Fennet when I log in")));
    EXPECT_FALSE(labelShows(QStringLiteral("Quick hug from anywhere")));
    // On a tablet the section is not created at all, whereas on a desktop without friends it
    // exists but is hidden.
    EXPECT_FALSE(page->chooseWhoAppears());
    EXPECT_TRUE(page->switchTitled(QStringLiteral("Notify me when a message arrives")));
}

TEST_F(Desktop, ASheetOfThePageForAPersonToLookAt)
{
    // Set up before open, so that the page is built, shown and grabbed under the theme.
    testing::Themed themed;
    open();
    page->chooseWhoAppears()->toggle();
    press(page->switchTitled(QStringLiteral("Work mode")));
    QCoreApplication::processEvents();
    // Saving a picture does not create missing directories.
    QDir().mkpath(df::paths::screenshots());
    EXPECT_TRUE(window.grab().save(df::paths::screenshots() + QStringLiteral("/desktop-page.png")));
}

TEST_F(Desktop, TheCaptureSwitchPromisesOnlyWhatTheSystemCanDo)
{
    open(false, false);
    EXPECT_TRUE(labelShows(QStringLiteral("This desktop cannot keep windows out of screen shares "
                                          "and recordings, so friends may show in them.")));
    EXPECT_FALSE(labelShows(hideWhenSharingSubtitle(true)));
    // The page above was opened without capture exclusion, so the other wording is checked on the
    // function directly.
    EXPECT_EQ(hideWhenSharingSubtitle(true),
              QStringLiteral("Friends stay on your screen but are left out of screen shares and "
                             "recordings. Some newer Mac sharing tools may still show them."));
}

} // namespace
} // namespace df

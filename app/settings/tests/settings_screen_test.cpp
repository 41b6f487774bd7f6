// The settings screen over a signed-in state: the side list or the chips by the window's width,
// the "Update" pill, the tablet's own name for its page, where each page was scrolled to, and
// which page a visit starts on. Screenshots of every page at three window sizes.
#include "frame/screen_stack.h"
#include "home/home_screen.h"
#include "settings/about_page.h"
#include "settings/privacy_page.h"
#include "settings/profile_page.h"
#include "settings/settings_category.h"
#include "settings/settings_screen.h"
#include "settings/tests/settings_world.h"
#include "updates/update_settings_card.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <vector>

using df::SettingsCategory;
using df::SettingsScreen;

namespace {

// The fixture adds to the signed-in state a ScreenWorld, from which a test makes either the
// settings screen alone through makeScreen or a whole home screen around it. Tests then drive the
// screen by clicks, by select() or through world.nav, and settle after a resize so that geometry
// and visibility are up to date when they are read.
class SettingsScreenTest : public df::testing::SettingsWorld
{
protected:
    void TearDown() override
    {
        // Runs even when a test stopped early at an ASSERT, so the tablet flag is put back in each
        // case before the base class signs out.
        state.setTablet(false);
        SettingsWorld::TearDown();
    }

    // Takes the screen from the app's own table and hands it to the caller, who owns it. It is
    // shown and settled first because isVisible() is true only inside a shown window and sizes
    // count only after layout.
    std::unique_ptr<SettingsScreen> makeScreen(QSize size)
    {
        std::unique_ptr<SettingsScreen> screen = world.make<SettingsScreen>(df::Section::settings);
        EXPECT_TRUE(screen) << "the table makes the settings screen";
        screen->resize(size);
        screen->show();
        df::testing::settle();
        return screen;
    }

    static QStringList names(const QList<QAbstractButton *> &buttons)
    {
        QStringList shown;
        for (const QAbstractButton *b : buttons)
            shown << b->accessibleName();
        return shown;
    }

    // What a button shows: "&&" is an ampersand, a lone "&" marks the next letter as a shortcut.
    static QStringList shownTexts(const QList<QAbstractButton *> &buttons)
    {
        QStringList shown;
        for (const QAbstractButton *b : buttons) {
            QString text;
            const QString raw = b->text();
            // For "About && help" the first "&" sees the second, steps onto it and adds it once,
            // giving "About & help". A lone "&", as in "&Open", adds nothing and leaves "Open"; so
            // does one at the very end.
            for (qsizetype i = 0; i < raw.size(); ++i) {
                if (raw.at(i) != QLatin1Char('&'))
                    text += raw.at(i);
                else if (i + 1 < raw.size() && raw.at(i + 1) == QLatin1Char('&'))
                    text += raw.at(++i);
            }
            shown << text;
        }
        return shown;
    }

    // The side list and the chips offer the five pages in order, with the desktop's own name.
    static void expectChoices(const SettingsScreen &screen, const QString &desktop)
    {
        const QStringList order { QStringLiteral("You"),
                                  desktop,
                                  QStringLiteral("Privacy"),
                                  QStringLiteral("Account"),
                                  QStringLiteral("About & help") };
        EXPECT_EQ(names(screen.rows()), order);
        EXPECT_EQ(names(screen.chips()), order);
        // The accessible names above are plain text, while a chip's own text goes through
        // shownTexts because "About & help" needs its ampersand doubled to be drawn.
        EXPECT_EQ(shownTexts(screen.chips()), order);
    }

    // The texts saying "Update" that a person would see inside `in`.
    static int updateWordsShown(const QWidget *in)
    {
        // Each match adds 1 and must be visible itself, so a word inside a hidden list or strip
        // counts as 0. A label has to say exactly "Update"; a button only has to contain it.
        int count = 0;
        for (const QLabel *label : in->findChildren<QLabel *>())
            count += label->text() == QLatin1String("Update") && label->isVisible();
        for (const QAbstractButton *b : in->findChildren<QAbstractButton *>())
            count += b->text().contains(QLatin1String("Update")) && b->isVisible();
        return count;
    }

    // As a member of the derived class it is built after the base's state and clock, which it
    // refers to, and destroyed before them. It also exists before SetUp signs in.
    df::testing::ScreenWorld world { state, clock };
};

} // namespace

TEST_F(SettingsScreenTest, TheChipsShowUpToEightEightyAndTheSideListAboveIt)
{
    auto screen = makeScreen({ 1280, 720 });
    struct Case
    {
        int width;
        bool list;
    };
    // 881 and 880 are the two sides of the switch. The last case goes back to 881 on the same
    // screen, so returning from the chips to the list is tested as well.
    for (const Case c : { Case { 1280, true },
                          Case { 881, true },
                          Case { 880, false },
                          Case { 500, false },
                          Case { 881, true } }) {
        screen->resize(c.width, 720);
        df::testing::settle();
        EXPECT_EQ(screen->wide(), c.list) << c.width;
        EXPECT_EQ(screen->sideList()->isVisible(), c.list) << c.width;
        EXPECT_EQ(screen->chipStrip()->isVisible(), !c.list) << c.width;
        if (c.list)
            EXPECT_EQ(screen->sideList()->width(), SettingsScreen::kListWidth);
        else
            EXPECT_EQ(screen->chipStrip()->height(), SettingsScreen::kStripHeight);
    }

    // Both offer the five pages in order, and both pick the page.
    expectChoices(*screen, QStringLiteral("Desktop"));
    // The loop ended at 881, so the chips are hidden now; the click goes straight to the button
    // and must still change the page. Index 2 is Privacy in the order just checked.
    QTest::mouseClick(screen->chips().at(2), Qt::LeftButton);
    EXPECT_EQ(screen->category(), SettingsCategory::privacy);
    EXPECT_TRUE(qobject_cast<df::PrivacyPage *>(screen->page()));
    EXPECT_TRUE(screen->chips().at(2)->isChecked());
    // Pressing the chip showing keeps it chosen.
    QTest::mouseClick(screen->chips().at(2), Qt::LeftButton);
    EXPECT_TRUE(screen->chips().at(2)->isChecked());
    screen->resize(1000, 720);
    df::testing::settle();
    QTest::mouseClick(screen->rows().at(4), Qt::LeftButton);
    EXPECT_EQ(screen->category(), SettingsCategory::about);
    EXPECT_EQ(screen->frameTitle(), QStringLiteral("About & help"));
    EXPECT_TRUE(qobject_cast<df::AboutPage *>(screen->page()));
    // Pressing a row must also free the row chosen before and check the matching chip, although
    // the strip is hidden at this width. Otherwise the chips would show the wrong page after the
    // next resize.
    EXPECT_TRUE(screen->rows().at(4)->isChecked());
    EXPECT_FALSE(screen->rows().at(2)->isChecked());
    EXPECT_TRUE(screen->chips().at(4)->isChecked());
}

TEST_F(SettingsScreenTest, TheUpdatePillShowsOnTheAboutRowOfTheListOnly)
{
    auto screen = makeScreen({ 1280, 720 });
    EXPECT_EQ(screen->rowWithPill(), nullptr);
    EXPECT_EQ(updateWordsShown(screen.get()), 0);

    world.updater.setAvailable(QStringLiteral("2.0.0"));
    df::testing::settle();
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_TRUE(screen->rowWithPill());
    EXPECT_EQ(screen->rowWithPill()->accessibleName(), QStringLiteral("About & help"));
    EXPECT_EQ(updateWordsShown(screen->sideList()), 1);
    // The strip is hidden at 1280 and hidden words are not counted; the chips in view are tested
    // at 880 below.
    EXPECT_EQ(updateWordsShown(screen->chipStrip()), 0);
    df::testing::Themed themed;
    df::testing::shoot(*screen, QStringLiteral("settings-update-pill"), { 1280, 720 });

    // The chips never carry it.
    screen->resize(880, 720);
    df::testing::settle();
    // The list is hidden here along with its pill, so a count over the whole screen covers the
    // strip and the page showing.
    EXPECT_EQ(updateWordsShown(screen.get()), 0);
    for (const QAbstractButton *chip : screen->chips())
        EXPECT_FALSE(chip->text().contains(QLatin1String("Update")));

    // The update goes away while the list is hidden, so widening the window again must not bring
    // back a pill from before.
    world.updater.setAvailable(std::nullopt);
    screen->resize(1280, 720);
    df::testing::settle();
    EXPECT_EQ(screen->rowWithPill(), nullptr);
    EXPECT_EQ(updateWordsShown(screen.get()), 0);
}

TEST_F(SettingsScreenTest, ATabletNamesItsPageThisIPadWhereItIsPickedOnly)
{
    // Set before the screen is made, so its rows and chips are built with the tablet already
    // known.
    state.setTablet(true);
    auto screen = makeScreen({ 1280, 720 });
    expectChoices(*screen, QStringLiteral("This iPad"));
    QTest::mouseClick(screen->rows().at(1), Qt::LeftButton);
    EXPECT_EQ(screen->category(), SettingsCategory::desktop);
    // Only the rows and chips say "This iPad"; the title above the page stays "Desktop". The two
    // texts must not be taken from one another.
    EXPECT_EQ(screen->frameTitle(), QStringLiteral("Desktop"));
    // Its About page tells where updates come from, with no update buttons.
    screen->select(SettingsCategory::about);
    df::testing::settle();
    EXPECT_TRUE(df::testing::shows(screen->page(), df::AboutPage::kStoreUpdates));
    EXPECT_FALSE(df::testing::buttonNamed(screen->page(), df::UpdateSettingsCard::kCheck));
    screen->select(SettingsCategory::desktop);
    df::testing::Themed themed;
    // 1280 shows the side list and 700, being under 881, the chips, so both forms of the tablet's
    // name are pictured.
    df::testing::shoot(*screen, QStringLiteral("settings-tablet-desktop"), { 1280, 720 });
    df::testing::shoot(*screen, QStringLiteral("settings-tablet-desktop-chips"), { 700, 720 });
}

TEST_F(SettingsScreenTest, EachPageComesBackWhereItWasScrolledTo)
{
    auto screen = makeScreen({ 1280, 300 });
    // The one bar is read throughout, since the pages take turns in the same scroll frame. The
    // window is only 300 high so that they have to scroll.
    QScrollBar *bar = screen->frame()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 60) << "the page must be taller than the window";
    // With a maximum above 60 this is more than 40, so it differs from both the top and the 30
    // used for the other page: a maximum of 100 gives 80. Mixing up the two pages' places would
    // therefore show.
    const int youAt = bar->maximum() - 20;
    bar->setValue(youAt);

    QTest::mouseClick(screen->rows().at(2), Qt::LeftButton);
    df::testing::settle();
    EXPECT_EQ(bar->value(), 0) << "a page not seen before starts at its top";
    // A scroll bar clamps its value to its range, so with a smaller maximum the 30 set next would
    // not be kept.
    ASSERT_GT(bar->maximum(), 30);
    bar->setValue(30);

    QTest::mouseClick(screen->rows().at(0), Qt::LeftButton);
    df::testing::settle();
    EXPECT_TRUE(qobject_cast<df::ProfilePage *>(screen->page()));
    EXPECT_EQ(bar->value(), youAt);
    QTest::mouseClick(screen->rows().at(2), Qt::LeftButton);
    df::testing::settle();
    EXPECT_EQ(bar->value(), 30);
}

TEST_F(SettingsScreenTest, EveryVisitStartsOnThePageNavNames)
{
    // Asked for before the screen exists, so the screen has to read its first page from nav when
    // it is made.
    world.nav.openSettings(SettingsCategory::privacy);
    auto screen = makeScreen({ 1280, 720 });
    EXPECT_EQ(screen->category(), SettingsCategory::privacy);

    // Another page chosen here is forgotten once the user leaves the settings.
    screen->select(SettingsCategory::about);
    // The same screen object lives through the trip to the chats, so it is the change of section,
    // not a new screen, that must bring back the page nav names.
    world.nav.go(df::Section::chats);
    world.nav.go(df::Section::settings);
    EXPECT_EQ(screen->category(), SettingsCategory::privacy);

    // A new request while the settings show opens its page, even the one showing, afresh.
    world.nav.openSettings(SettingsCategory::account);
    EXPECT_EQ(screen->category(), SettingsCategory::account);
    // A QPointer turns null when its page is deleted. A plain pointer could compare equal by
    // chance if the new page were given the old one's address.
    QPointer<QWidget> account = screen->page();
    world.nav.openSettings(SettingsCategory::account);
    EXPECT_NE(screen->page(), account.data());
    EXPECT_EQ(screen->category(), SettingsCategory::account);

    // The state's notifications leave the page as it is.
    QPointer<QWidget> page = screen->page();
    for (int i = 0; i < 3; ++i)
        Q_EMIT state.changed();
    // Had a notification rebuilt the page, the QPointer would be null or point to the earlier
    // page, and the comparison would fail. A rebuild would also lose what the user was typing or
    // had scrolled to.
    EXPECT_EQ(screen->page(), page.data());
}

TEST_F(SettingsScreenTest, ThePrivacyPageScrollsWholeDownToItsNote)
{
    df::testing::Themed themed;
    const std::unique_ptr<df::HomeScreen> home = world.make<df::HomeScreen>(df::Phase::ready);
    ASSERT_TRUE(home);
    // ScreenWorld's constructor already went to the settings section, so the home screen's current
    // section is the settings screen. The home screen owns it; this is only a view of it.
    auto *screen = qobject_cast<SettingsScreen *>(home->sections()->current());
    ASSERT_TRUE(screen);
    screen->select(SettingsCategory::privacy);
    const QString text
        = QStringLiteral("These choices follow your account. Work mode is under Desktop.");
    // The side list, the chips, and a window so low that the page must scroll, which the last
    // check in the loop makes sure of.
    for (const QSize size : { QSize(1280, 720), QSize(880, 720), QSize(1280, 360) }) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()).toStdString());
        home->resize(size);
        home->show();
        df::testing::settle();
        QLabel *note = nullptr;
        for (QLabel *label : screen->page()->findChildren<QLabel *>())
            if (label->text() == text)
                note = label;
        ASSERT_TRUE(note);
        // Tall enough for its lines at the width it got.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        // Scrolled to the end, the whole note shows in the frame.
        QScrollArea *frame = nullptr;
        // Climbs from the page through its parents and stops at the first scroll area, the one the
        // page really scrolls in. It ends with null if there is none.
        for (QWidget *up = screen->page(); up && !frame; up = up->parentWidget())
            frame = qobject_cast<QScrollArea *>(up);
        ASSERT_TRUE(frame);
        frame->verticalScrollBar()->setValue(frame->verticalScrollBar()->maximum());
        df::testing::settle();
        // The note's place in the viewport's coordinates after scrolling. A note 40 high that
        // lands at y 250 covers 250 to 289, which fits a viewport 300 high; at y 270 it would
        // reach 309 and be cut off.
        const QRect shown(note->mapTo(frame->viewport(), QPoint(0, 0)), note->size());
        EXPECT_TRUE(frame->viewport()->rect().contains(shown));
        if (size.height() < 400) {
            EXPECT_GT(frame->verticalScrollBar()->maximum(), 0);
        }
    }
}

// Each line of the page table opens its own page under its own title, in the table's order.
TEST_F(SettingsScreenTest, EachPageComesFromItsLineOfThePageTable)
{
    auto screen = makeScreen({ 1000, 720 });
    struct Case
    {
        SettingsCategory category;
        const char *title;
        const char *view;
    };
    const std::vector<Case> cases = {
        { SettingsCategory::profile, "You", "df::ProfilePage" },
        { SettingsCategory::desktop, "Desktop", "df::DesktopPage" },
        { SettingsCategory::privacy, "Privacy", "df::PrivacyPage" },
        { SettingsCategory::account, "Account", "df::AccountPage" },
        { SettingsCategory::about, "About & help", "df::AboutPage" },
    };
    // Stops before the loop, which uses one index for the cases, the visible settings and the
    // rows. A page added to the table without a case here fails at this line.
    ASSERT_EQ(df::visibleSettings().size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(df::visibleSettings().at(qsizetype(i)), c.category);
        screen->select(c.category);
        ASSERT_TRUE(screen->page());
        // The class name from the meta-object includes the namespace. A page class lacking
        // Q_OBJECT would report its base class instead and fail here.
        EXPECT_STREQ(screen->page()->metaObject()->className(), c.view);
        EXPECT_EQ(screen->frameTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(screen->rows().at(qsizetype(i))->isChecked());
    }
}

TEST_F(SettingsScreenTest, EveryPageInTheHomeScreenAtThreeWindowSizes)
{
    df::testing::Themed themed;
    // Set before the home screen is made, so the wide pictures also show the "Update" pill.
    world.updater.setAvailable(QStringLiteral("2.0.0"));
    const std::unique_ptr<df::HomeScreen> home = world.make<df::HomeScreen>(df::Phase::ready);
    ASSERT_TRUE(home);
    auto *screen = qobject_cast<SettingsScreen *>(home->sections()->current());
    ASSERT_TRUE(screen);
    struct Size
    {
        int width;
        bool list;
    };
    for (const Size size : { Size { 1280, true }, Size { 881, true }, Size { 880, false } }) {
        for (const SettingsCategory category : df::visibleSettings()) {
            screen->select(category);
            // For the About page at 881 the label is lowered to "about & help", its " & " becomes
            // "-", and the name is "settings-about-help-881".
            const QString name = QStringLiteral("settings-%1-%2")
                                     .arg(df::settingsLabel(category).toLower().replace(
                                         QLatin1String(" & "), QLatin1String("-")))
                                     .arg(size.width);
            // The widths are those of the home window, not of the settings screen inside it. The
            // checks that follow read the layout this size led to.
            df::testing::shoot(*home, name, { size.width, 720 });
            EXPECT_EQ(screen->wide(), size.list) << size.width;
            EXPECT_EQ(screen->frameTitle(), df::settingsLabel(category));
            // An upper bound only, because a narrow window may leave the page less room than its
            // full width.
            EXPECT_LE(screen->page()->width(), SettingsScreen::kPageWidth);
        }
    }
}

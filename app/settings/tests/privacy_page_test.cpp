// The "Privacy" page against a real stand-in: the status and the three switches save at once and
// always show what the profile holds.
#include "settings/privacy_page.h"
#include "settings/tests/settings_world.h"
#include "widgets/switch_button.h"
#include "widgets/switch_row.h"

#include <QAbstractButton>
#include <QTest>

using df::PrivacyPage;

namespace {

// Clicks the controls of the privacy page and follows each change through the state to the saved
// profile and back to the controls. SetUp puts the page into the window of SettingsWorld. The
// helpers then give two views, what the controls show and what the stored profile holds, and the
// tests compare them after saves that succeed and saves that fail.
class PrivacyPageTest : public df::testing::SettingsWorld
{
protected:
    void SetUp() override
    {
        SettingsWorld::SetUp();
        page = new PrivacyPage(state);
        layout->addWidget(page);
        window.show();
        df::testing::settle();
    }

    // Gives -1 when no segment is checked. With two checked it records a failure and returns the
    // later one.
    int selectedSegment() const
    {
        int selected = -1;
        for (int i = 0; i < page->segments().size(); ++i)
            if (page->segments().at(i)->isChecked()) {
                EXPECT_EQ(selected, -1) << "one segment at a time";
                selected = i;
            }
        return selected;
    }

    QList<bool> switchesShown() const
    {
        QList<bool> shown;
        for (const df::SwitchRow *row : page->switches())
            shown << row->control()->isChecked();
        return shown;
    }

    // The order must match the page's rows, because the lists are compared entry by entry and the
    // tests index both with the same row number.
    QList<bool> switchesStored() const
    {
        return { stored().shareOnline(), stored().privatePreview(), stored().paused() };
    }

    PrivacyPage *page = nullptr;
};

} // namespace

TEST_F(PrivacyPageTest, EachChoiceIsSavedAtOnceUnderItsKey)
{
    EXPECT_EQ(selectedSegment(), 0) << "online";
    EXPECT_EQ(switchesShown(), switchesStored());
    QStringList titles;
    for (const df::SwitchRow *row : page->switches())
        titles << row->title();
    EXPECT_EQ(titles,
              QStringList({ QStringLiteral("Show when I'm online"),
                            QStringLiteral("Hide message text on desktop"),
                            QStringLiteral("Pause sharing") }));

    struct Case
    {
        int segment; // -1: a switch instead
        int row;
        const char *key;
    };
    // The rows run in order on one page. It starts at segment 0, so 2 and then 1 are both real
    // changes, and the second "paused" click takes back the first.
    const Case cases[] = {
        { 2, -1, "availability" },   { 1, -1, "availability" }, { -1, 0, "shareOnline" },
        { -1, 1, "privatePreview" }, { -1, 2, "paused" },       { -1, 2, "paused" },
    };
    for (const Case &c : cases) {
        // Counted before the click, so that before + 1 below means exactly one save came from this
        // click.
        const size_t before = profileSaves().size();
        if (c.segment >= 0) {
            QTest::mouseClick(page->segments().at(c.segment), Qt::LeftButton);
        } else {
            const bool was = page->switches().at(c.row)->value();
            QTest::mouseClick(page->switches().at(c.row)->control(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return switchesStored().at(c.row) != was; })) << c.key;
        }
        ASSERT_TRUE(waitFor([&] { return profileSaves().size() == before + 1; })) << c.key;
        // The save having gone out does not mean the page has caught up; this gives it time to do
        // so before the controls are read.
        df::testing::settle();
        const df::Json body = profileSaves().back();
        EXPECT_TRUE(body.contains(c.key)) << c.key;
        if (c.segment >= 0) {
            const QString value
                = QString::fromLatin1(PrivacyPage::availabilities().at(c.segment).value);
            EXPECT_EQ(QString::fromStdString(body.value(c.key, std::string())), value);
            ASSERT_TRUE(waitFor([&] { return stored().status() == value; }));
            df::testing::settle();
            EXPECT_EQ(selectedSegment(), c.segment);
        }
        EXPECT_EQ(switchesShown(), switchesStored()) << c.key;
        EXPECT_TRUE(area->current().isEmpty()) << "these saves say nothing";
    }
    df::testing::Themed themed;
    df::testing::shoot(window, QStringLiteral("privacy-page"), { 1280, 720 });
}

TEST_F(PrivacyPageTest, AFailedSaveLeavesEveryControlAtTheStoredValue)
{
    const int segmentBefore = selectedSegment();
    const QList<bool> before = switchesShown();
    failProfileSaves("Sharing settings are resting.");
    QTest::mouseClick(page->segments().at(2), Qt::LeftButton);
    // Read straight after the click, before any answer: a control follows the store and does not
    // run ahead of it.
    EXPECT_EQ(selectedSegment(), segmentBefore) << "nothing moves before it is stored";
    ASSERT_TRUE(waitFor([&] { return !state.error().isEmpty(); }));
    df::testing::settle();
    EXPECT_EQ(selectedSegment(), segmentBefore);
    for (int row = 0; row < 3; ++row) {
        // Without this, the wait below would be met at once by the error left from the control
        // before.
        state.clearError();
        QTest::mouseClick(page->switches().at(row)->control(), Qt::LeftButton);
        EXPECT_EQ(switchesShown(), before) << row;
        ASSERT_TRUE(waitFor([&] { return !state.error().isEmpty(); })) << row;
        df::testing::settle();
        EXPECT_EQ(switchesShown(), before) << row;
    }
    EXPECT_EQ(state.error(), QStringLiteral("Sharing settings are resting."));
    EXPECT_EQ(switchesStored(), before);
    EXPECT_EQ(stored().status(), QStringLiteral("online"));
}

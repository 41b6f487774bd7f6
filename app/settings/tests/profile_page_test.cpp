// The "You" page against a real stand-in: what a name may be, the mood, the birthday and its
// time zone, failed saves, and typing while the state keeps notifying.
#include "settings/name_rule.h"
#include "settings/profile_page.h"
#include "settings/tests/name_samples.h"
#include "settings/tests/settings_world.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <df_core/text.h>

using df::ProfilePage;
using df::testing::kFace;
using df::testing::kFamily;
using df::testing::repeated;

namespace {

// Types, picks and clicks on the profile page as a user would, then checks the sentence shown, the
// profile the state holds and the bodies of the saves sent. SetUp puts the page into the window of
// SettingsWorld, and the helpers work its fields. Saves finish later than the click, so a test
// first waits, for a message where the control gives one and otherwise for the stored value or the
// error, and only then compares. The zone table at the start needs no page.
class ProfilePageTest : public df::testing::SettingsWorld
{
protected:
    void SetUp() override
    {
        SettingsWorld::SetUp();
        page = new ProfilePage(state);
        layout->addWidget(page);
        window.show();
        df::testing::settle();
    }

    // Setting the index in code does not emit activated, the signal QComboBox keeps for a user's
    // pick, so it is sent by hand once the box shows the new entry.
    void chooseMood(int index)
    {
        page->moodBox()->setCurrentIndex(index);
        Q_EMIT page->moodBox()->activated(index);
    }

    // Entry 0 of both boxes means nothing chosen, so an index equals its month or day: 2 and 29
    // are February 29.
    void chooseBirthday(int month, int day)
    {
        page->monthBox()->setCurrentIndex(month);
        page->dayBox()->setCurrentIndex(day);
    }

    // The user types `text` over the field and presses Enter.
    void enterName(const QString &text)
    {
        // With everything selected, the insert replaces the old name, and an empty text simply
        // clears the field. Inserting also puts the text through the field's length limit, as a
        // paste would.
        page->nameField()->selectAll();
        page->nameField()->insert(text);
        QTest::keyClick(page->nameField(), Qt::Key_Return);
    }

    ProfilePage *page = nullptr;
};

} // namespace

TEST(ZoneForOffset, NamesTheZoneFromTheOffsetToUtc)
{
    struct Case
    {
        int minutes;
        const char *zone;
    };
    // The Etc names carry the opposite sign to the offset: 60 minutes ahead of UTC is Etc/GMT-1,
    // and 8 hours behind is Etc/GMT+8. Of the offsets here that are not whole hours, only +5:30
    // has a zone of its own; the others fall back to UTC. The function takes seconds, hence the
    // factor 60.
    const Case cases[] = {
        { 0, "UTC" },
        { 5 * 60 + 30, "Asia/Kolkata" },
        { 5 * 60 + 45, "UTC" },
        { -(3 * 60 + 30), "UTC" },
        { -(5 * 60 + 30), "UTC" },
        { 9 * 60 + 30, "UTC" },
        { 60, "Etc/GMT-1" },
        { 2 * 60, "Etc/GMT-2" },
        { -8 * 60, "Etc/GMT+8" },
        { 14 * 60, "Etc/GMT-14" },
        { -12 * 60, "Etc/GMT+12" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::zoneForOffset(c.minutes * 60), QString::fromLatin1(c.zone)) << c.minutes;
}

TEST_F(ProfilePageTest, EveryZoneNameIsOneTheStandInAccepts)
{
    for (const int minutes :
         { 0, 5 * 60 + 30, 5 * 60 + 45, -(3 * 60 + 30), 60, -8 * 60, 14 * 60 }) {
        const QString zone = df::zoneForOffset(minutes * 60);
        const bool saved = df::testing::await(
            state.saveProfile(df::Json { { "birthdayMonth", 3 },
                                         { "birthdayDay", 9 },
                                         { "birthdayTimeZone", zone.toStdString() } }));
        EXPECT_TRUE(saved) << zone.toStdString() << ": " << state.error().toStdString();
    }
}

TEST_F(ProfilePageTest, TheBirthdayButtonWaitsForADayTheMonthHas)
{
    struct Case
    {
        int month;
        int day;
        bool enabled;
    };
    // No year is asked for, so February 29 is allowed while February 30 is not. A 0 in either box
    // keeps the button disabled.
    const Case cases[] = {
        { 2, 29, true }, { 2, 30, false }, { 4, 31, false }, { 4, 30, true }, { 0, 12, false },
        { 7, 0, false }, { 0, 0, false },  { 12, 31, true }, { 1, 31, true }, { 11, 31, false },
    };
    for (const Case &c : cases) {
        chooseBirthday(c.month, c.day);
        EXPECT_EQ(page->birthdayButton()->isEnabled(), c.enabled) << c.month << "/" << c.day;
    }

    // February 29 is saved with the device's zone, read when saving. A run under
    // TZ=Asia/Kolkata expects that zone by name.
    const QString expectedZone = qEnvironmentVariable(
        "DF_EXPECTED_ZONE", df::zoneForOffset(QDateTime::currentDateTime().offsetFromUtc()));
    chooseBirthday(2, 29);
    page->birthdayButton()->click();
    // Waits for the save to end; the requests and the stored profile are read after it.
    EXPECT_EQ(nextMessage(), ProfilePage::kBirthdaySaved);
    const std::vector<df::Json> saves = profileSaves();
    // One save in all, so going through the table above sent nothing.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().value("birthdayMonth", 0), 2);
    EXPECT_EQ(saves.back().value("birthdayDay", 0), 29);
    EXPECT_EQ(QString::fromStdString(saves.back().value("birthdayTimeZone", std::string())),
              expectedZone);
    EXPECT_EQ(stored().birthdayMonth(), 2);
    EXPECT_EQ(stored().birthdayDay(), 29);
}

TEST_F(ProfilePageTest, ANameIsSavedWholeOrRefusedWithASentence)
{
    const QString control = QStringLiteral("A name cannot hold line breaks, tabs or other control "
                                           "characters.");
    struct Case
    {
        const char *what;
        QString typed;
        std::optional<QString> stored; // none: the stored name stays
        QString message;
    };
    // The pasted 33 families are 363 units and the field keeps 352 of them, 32 whole characters.
    // The tab is refused with a sentence of its own, not with the length rule.
    const Case cases[] = {
        { "empty", QString(), std::nullopt, df::kNameRule },
        { "only spaces", QStringLiteral("   "), std::nullopt, df::kNameRule },
        { "33 letters pasted, cut to 32",
          repeated(QStringLiteral("n"), 33),
          repeated(QStringLiteral("n"), 32),
          ProfilePage::kNameSaved },
        { "32 emoji", repeated(kFace, 32), repeated(kFace, 32), ProfilePage::kNameSaved },
        { "32 families", repeated(kFamily, 32), repeated(kFamily, 32), ProfilePage::kNameSaved },
        { "33 families pasted, cut to 32",
          repeated(kFamily, 33),
          repeated(kFamily, 32),
          ProfilePage::kNameSaved },
        { "a tab inside", QStringLiteral("Ana\tMaria"), std::nullopt, control },
        { "trimmed",
          QStringLiteral("  Ana Maria  "),
          QStringLiteral("Ana Maria"),
          ProfilePage::kNameSaved },
    };
    for (const Case &c : cases) {
        // Taken anew in each round, because a name saved by one row is still stored when the next
        // begins; a refused row must leave exactly that one.
        const QString before = stored().name();
        const size_t savesBefore = profileSaves().size();
        enterName(c.typed);
        EXPECT_EQ(nextMessage(), c.message) << c.what;
        const QString after = stored().name();
        EXPECT_EQ(after, c.stored.value_or(before)) << c.what;
        EXPECT_FALSE(!after.isEmpty() && after.back().isHighSurrogate()) << c.what;
        // Refused here: nothing reached the relay.
        EXPECT_EQ(profileSaves().size(), savesBefore + (c.stored ? 1 : 0)) << c.what;
        if (c.stored) {
            const df::Json body = profileSaves().back();
            EXPECT_EQ(QString::fromStdString(body.value("name", std::string())), *c.stored);
            // A name saved from this page goes out together with the mark that it was chosen.
            EXPECT_TRUE(body.value("nameChosen", false)) << c.what;
        }
    }
    // The "Save" button does what Enter does.
    page->nameField()->setText(QStringLiteral("Ana B"));
    df::testing::buttonNamed(page, QStringLiteral("Save"))->click();
    EXPECT_EQ(nextMessage(), ProfilePage::kNameSaved);
    EXPECT_EQ(stored().name(), QStringLiteral("Ana B"));
}

TEST_F(ProfilePageTest, AMoodChoiceSavesAtOnceAndTheBoxShowsTheStoredMood)
{
    EXPECT_EQ(page->moodBox()->currentText(), QStringLiteral("😌 Default"));
    chooseMood(1);
    // Mood saves show no message, so the test waits for the stored value instead.
    ASSERT_TRUE(waitFor([&] { return stored().moodKey() == QLatin1String("happy"); }));
    ASSERT_EQ(profileSaves().size(), 1u);
    EXPECT_EQ(profileSaves().back().value("mood", std::string()), "happy");
    EXPECT_EQ(page->moodBox()->currentText(), QStringLiteral("😊 Happy"));

    // A failed save says nothing here and the stored mood shows again.
    failProfileSaves("The relay is resting.");
    chooseMood(3);
    ASSERT_TRUE(waitFor([&] { return !state.error().isEmpty(); }));
    // The error is set before the page has necessarily reacted; this lets the box return to the
    // stored mood.
    df::testing::settle();
    EXPECT_EQ(state.error(), QStringLiteral("The relay is resting."));
    EXPECT_EQ(page->moodBox()->currentText(), QStringLiteral("😊 Happy"));
    EXPECT_EQ(stored().moodKey(), QStringLiteral("happy"));
    EXPECT_TRUE(area->current().isEmpty());

    // The name shows the relay's own message.
    enterName(QStringLiteral("Ana Lopez"));
    // Unlike the mood, a name that fails to save is answered in the message area, with the relay's
    // own text.
    EXPECT_EQ(nextMessage(), QStringLiteral("The relay is resting."));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Ana Lopez")) << "the typed name stays";
    EXPECT_EQ(stored().name(), QStringLiteral("Ana"));

    // A mood this page does not know shows as the default, and nothing is saved for it.
    standin.clearFaults();
    // Saved through the state, since the page's box has no such mood to pick.
    ASSERT_TRUE(df::testing::await(state.saveProfile(df::Json { { "mood", "grumpy" } })));
    // Counted after that save, so a further one could come only from building or showing the page
    // below.
    const size_t saves = profileSaves().size();
    // A second page, built when the unknown mood is already stored, so its very first display is
    // what gets checked.
    ProfilePage fresh(state);
    fresh.show();
    df::testing::settle();
    EXPECT_EQ(fresh.moodBox()->currentText(), QStringLiteral("😌 Default"));
    EXPECT_EQ(stored().moodKey(), QStringLiteral("grumpy"));
    EXPECT_EQ(profileSaves().size(), saves);
}

TEST_F(ProfilePageTest, TypingSurvivesTheStatesNotifications)
{
    QLineEdit *field = page->nameField();
    field->setFocus();
    field->selectAll();
    field->insert(QStringLiteral("Ana Mar"));
    // Placed inside the text on purpose: setting a QLineEdit's text again moves the cursor to the
    // end, so position 3 shows that the field was not rewritten even with equal text.
    field->setCursorPosition(3);
    page->moodBox()->showPopup();
    df::testing::settle();
    const auto syncs = [&] {
        int count = 0;
        for (const auto &r : standin.requests())
            count += r.path == QLatin1String("/functions/v1/relay/v2/sync");
        return count;
    };
    for (int tick = 0; tick < 5; ++tick) {
        const int before = syncs();
        // Makes the next sync due. The wait after it proves that one ran in this round, so the
        // checks cannot pass merely because nothing happened.
        clock.advance(df::AppState::kSyncPause);
        ASSERT_TRUE(waitFor([&] { return syncs() > before; })) << tick;
        // Sent by hand as well, so the page is notified in each round whether or not the sync
        // brought anything new.
        Q_EMIT state.changed();
        df::testing::settle();
    }
    EXPECT_EQ(field->text(), QStringLiteral("Ana Mar"));
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_TRUE(page->moodBox()->view()->isVisible()) << "the open drop-down stays open";
    page->moodBox()->hidePopup();
}

TEST_F(ProfilePageTest, ThePageStartsFromTheStoredProfile)
{
    df::testing::Themed themed;
    // Fills the boxes for the pictures and enables the button, without saving.
    chooseBirthday(6, 14);
    df::testing::shoot(window, QStringLiteral("profile-page"), { 1280, 720 });
    df::testing::shoot(window, QStringLiteral("profile-page-narrow"), { 380, 720 });
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Ana"));
    EXPECT_TRUE(page->birthdayButton()->isEnabled());
}

// The About page on its own: the update card or the store's sentence, the questions, the intro
// button and the links, opened through a fake opener.
#include "settings/about_page.h"
#include "settings/expandable.h"
#include "settings/tests/settings_world.h"
#include "updates/update_settings_card.h"
#include "widgets/settings_card.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using df::AboutPage;

namespace {

// Drives the About page with a fake updater and a fake URL opener that the fixture owns, so the
// tests press the page's real buttons and then read what the fakes recorded. Each test builds its
// page through makePage, which wires those fakes in, and finds widgets by type or by label. The
// pages are locals of the tests, so they are gone before the fixture's members that they point to.
class AboutPageTest : public ::testing::Test
{
protected:
    // With `withIntro` false, showIntro stays null, which stands for an app that offers no intro.
    // The width of 680 is the same as SettingsScreen::kPageWidth.
    std::unique_ptr<AboutPage> makePage(bool tablet, bool withIntro = true)
    {
        AboutPage::Inputs inputs { .updates = updater.updates,
                                   .tablet = tablet,
                                   .urls = &opener,
                                   .showIntro = nullptr,
                                   .siteHost = QStringLiteral("site.example.org"),
                                   .supportAddress = QStringLiteral("help@example.org") };
        if (withIntro)
            inputs.showIntro = [this](QWidget *context) -> QCoro::Task<> {
                // Keeps the widget the page hands over, so a test can check both how often the
                // action ran and over which widget.
                introShownOver << context;
                // Makes the lambda a coroutine; without it the body would have to return a Task
                // itself.
                co_return;
            };
        auto page = std::make_unique<AboutPage>(std::move(inputs));
        page->resize(680, 1400);
        page->show();
        df::testing::settle();
        return page;
    }

    static QList<df::Expandable *> sections(const QWidget *page)
    {
        // Searches the whole tree below the page. The tests index this list by question number, so
        // it has to come in the order of AboutPage::questions().
        return page->findChildren<df::Expandable *>();
    }

    df::testing::IdleUpdates updater { QStringLiteral("1.4.2") };
    df::testing::FakeUrlOpener opener;
    QList<QWidget *> introShownOver;
};

} // namespace

TEST_F(AboutPageTest, TheNineQuestionsStartClosedAndOpenOneByOne)
{
    auto page = makePage(false);
    const QList<df::Expandable *> shown = sections(page.get());
    // Fatal on purpose: the clicks below reach up to index 8 and would run past a shorter list.
    ASSERT_EQ(shown.size(), 9);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown.at(i)->title(), AboutPage::questions().at(i).question);
        EXPECT_FALSE(shown.at(i)->isOpen()) << i;
    }
    // Reads the state anew on each call and lists the indices in ascending order, so the order of
    // the clicks does not show in the result.
    const auto openOnes = [&] {
        QList<int> open;
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (shown.at(i)->isOpen())
                open << int(i);
        return open;
    };
    // Section 6 is pressed first and again last, so it opens and closes; 8 and 0 are pressed once
    // and stay open. That leaves 0 and 8, and shows that opening one section does not close
    // another.
    QTest::mouseClick(shown.at(6)->header(), Qt::LeftButton);
    QTest::mouseClick(shown.at(8)->header(), Qt::LeftButton);
    QTest::mouseClick(shown.at(0)->header(), Qt::LeftButton);
    QTest::mouseClick(shown.at(6)->header(), Qt::LeftButton);
    EXPECT_EQ(openOnes(), (QList<int> { 0, 8 }));

    // Each answer shows under its own question, in plain grey text.
    QTest::mouseClick(shown.at(6)->header(), Qt::LeftButton);
    struct Case
    {
        // Position in `shown`, which the loop above matched to the same position in the table of
        // questions.
        int index;
        const char *answer;
    };
    const Case answers[] = {
        { 6,
          "Open the Studio and choose Make with AI. Describe your character, copy the ready-made "
          "prompt into any AI image tool, then upload the picture it makes. We tidy it up so it "
          "moves nicely." },
        { 8,
          "Keep the app running to receive messages. Messages sent while you are offline wait "
          "until you reconnect. Everything travels over HTTPS, and moments between friends are "
          "end-to-end encrypted once both of you have set up encryption." },
    };
    for (const Case &c : answers) {
        const QList<QWidget *> contents = shown.at(c.index)->contents();
        ASSERT_EQ(contents.size(), 1) << c.index;
        auto *label = qobject_cast<QLabel *>(contents.first());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.answer));
        // Plain text keeps Qt from guessing at markup in the answer, as a label's automatic format
        // would.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->property("variant").toString(), QStringLiteral("muted"));
    }
}

TEST_F(AboutPageTest, TheLinksOpenTheirExactAddressesThroughTheOpener)
{
    auto page = makePage(false);
    // The contact label carries the support address from the inputs, so it changes with them.
    const QStringList labels { QStringLiteral("Privacy"),
                               QStringLiteral("Terms"),
                               QStringLiteral("Contact: help@example.org") };
    for (const QString &label : labels) {
        QAbstractButton *link = df::testing::buttonNamed(page.get(), label);
        ASSERT_TRUE(link) << label.toStdString();
        EXPECT_EQ(link->text(), label);
        link->click();
    }
    // Compares the order as well as the addresses: one entry for each click, with the host and the
    // mail address taken from the inputs.
    EXPECT_EQ(opener.opened,
              QStringList({ QStringLiteral("https://site.example.org/privacy.html"),
                            QStringLiteral("https://site.example.org/terms.html"),
                            QStringLiteral("mailto:help@example.org") }));

    // Without an opener the links stay quiet.
    AboutPage quiet({ .updates = updater.updates, .urls = nullptr });
    quiet.show();
    df::testing::buttonNamed(&quiet, QStringLiteral("Terms"))->click();
    EXPECT_EQ(opener.opened.size(), 3);
}

TEST_F(AboutPageTest, ShowTheIntroAgainRunsTheGivenActionOverThePage)
{
    auto page = makePage(false);
    QAbstractButton *intro = df::testing::buttonNamed(page.get(), AboutPage::kShowIntro);
    ASSERT_TRUE(intro);
    EXPECT_FALSE(intro->icon().isNull());
    intro->click();
    intro->click();
    df::testing::settle();
    // Two presses give two entries, so the action can be run again, and both entries are the page
    // itself.
    EXPECT_EQ(introShownOver, (QList<QWidget *> { page.get(), page.get() }));

    // Without an action a press does nothing.
    auto bare = makePage(false, false);
    df::testing::buttonNamed(bare.get(), AboutPage::kShowIntro)->click();
    EXPECT_EQ(introShownOver.size(), 2);
}

TEST_F(AboutPageTest, ATabletShowsTheStoreSentenceInsteadOfTheUpdateButtons)
{
    struct Case
    {
        bool tablet;
        bool storeSentence;
        bool updateCard;
    };
    // The title with the version stays the same in both cases; only the body below it changes.
    for (const Case c : { Case { false, false, true }, Case { true, true, false } }) {
        auto page = makePage(c.tablet);
        df::SettingsCard *card = page->updatesCard();
        EXPECT_EQ(card->title(), QStringLiteral("App updates · 1.4.2"));
        EXPECT_EQ(df::testing::shows(card, AboutPage::kStoreUpdates), c.storeSentence);
        EXPECT_EQ(card->findChild<df::UpdateSettingsCard *>() != nullptr, c.updateCard);
        // A tablet's card may hold no push button at all, which is stricter than the missing check
        // button tested next.
        EXPECT_EQ(card->findChildren<QPushButton *>().isEmpty(), !c.updateCard) << c.tablet;
        EXPECT_EQ(df::testing::buttonNamed(card, df::UpdateSettingsCard::kCheck) != nullptr,
                  c.updateCard);
    }
}

TEST_F(AboutPageTest, TheUpdateCardFollowsTheUpdater)
{
    auto page = makePage(false);
    auto *card = page->findChild<df::UpdateSettingsCard *>();
    ASSERT_TRUE(card);
    // An empty status means that no check has been made, which differs from the "up to date" line
    // that follows a check without a find.
    EXPECT_EQ(card->status(), QString()) << "nothing before the first check";
    updater.setAvailable(QStringLiteral("2.0.0"));
    EXPECT_EQ(card->status(), QStringLiteral("Version 2.0.0 is ready."));
    // No release after a check brings the running version back into the line.
    updater.setAvailable(std::nullopt);
    EXPECT_EQ(card->status(), QStringLiteral("You\u2019re up to date (1.4.2)."));

    // Declared before `window`, so it is destroyed after it.
    df::testing::Themed themed;
    QScrollArea window;
    window.setWidgetResizable(true);
    // The scroll area takes ownership in setWidget, so the unique_ptr has to let go or the page
    // would be deleted twice.
    auto *shown = makePage(false).release();
    window.setWidget(shown);
    // Sections start closed, so one toggle opens each of the first two for the picture.
    for (df::Expandable *section : sections(shown).mid(0, 2))
        section->toggle();
    df::testing::shoot(window, QStringLiteral("about-page-open-questions"), { 720, 1100 });
}

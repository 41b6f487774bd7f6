// The assistant's screen and settings page over a store on the fake clock. Pictures of each
// state go to build/screenshots/ for a human look.
#include "assistant/fennet_chat.h"
#include "assistant/fennet_line.h"
#include "assistant/fennet_screen.h"
#include "assistant/fennet_settings_page.h"
#include "avatars/avatar_sources.h"
#include "tests/bundled_picture.h"
#include "tests/save_shot.h"
#include "tests/themed.h"
#include "widgets/busy_button.h"
#include "widgets/settings_card.h"
#include "widgets/switch_button.h"
#include "widgets/switch_row.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df;
using namespace df::fennet;
using df::testing::await;
using df::testing::settle;

namespace {

class FennetViewsTest : public ::testing::Test
{
protected:
    FennetViewsTest()
        : world(clock)
    {
        AssetPictures::setDefaultLoader(df::testing::bundledPicture);
        world.friends = {
            { QStringLiteral("B1"), QStringLiteral("Bo Berry"), { QStringLiteral("Bobby") } },
            { QStringLiteral("C1"), QStringLiteral("Cato"), {} },
            { QStringLiteral("D1"), QStringLiteral("Dee"), {} },
            { QStringLiteral("E1"), QStringLiteral("Eli Moon"), {} },
            { QStringLiteral("F1"), QStringLiteral("Fay"), {} },
            { QStringLiteral("G1"), QStringLiteral("Gus"), {} },
        };
    }

    ~FennetViewsTest() override
    {
        delete screen;
        AssetPictures::setDefaultLoader({});
    }

    FennetScreen *show(bool hostedConnection, std::function<void()> close = {})
    {
        if (hostedConnection)
            world.settings.values.insert(QStringLiteral("fennet.provider"),
                                         QStringLiteral("hosted"));
        FennetStore &store = world.make();
        await(store.init());
        screen = new FennetScreen(
            store, [this] { return world.friends; }, frames, std::move(close));
        screen->resize(720, 640);
        screen->show();
        settle();
        return screen;
    }

    void pass(Millis step)
    {
        clock.advance(step);
        settle();
    }

    void submit(const QString &text)
    {
        QLineEdit *input = screen->chat()->input();
        input->setText(text);
        QTest::keyClick(input, Qt::Key_Return);
        settle();
    }

    void picture(QWidget *widget, const QString &name)
    {
        settle();
        df::testing::saveShot(*widget, name);
    }

    FennetStore &store() { return *world.store; }

    df::testing::Themed themed;
    df::testing::FakeClock clock;
    kit::FrameClock frames { clock };
    fennet::testing::FennetWorld world;
    FennetScreen *screen = nullptr;
};

TEST_F(FennetViewsTest, SetupKeepsItsChoicesAndGivesWayToTheChat)
{
    show(false);
    ASSERT_EQ(screen->current(), screen->setup());
    FennetSetup *setup = screen->setup();
    EXPECT_EQ(setup->hint()->text(), keyHint(FennetProviderKind::openai));
    EXPECT_EQ(setup->modelField()->placeholderText(), QStringLiteral("gpt-4o-mini"));
    EXPECT_EQ(setup->keyField()->echoMode(), QLineEdit::Password);

    // A too short key shows why; the fields keep their text when another provider is chosen.
    setup->keyField()->setText(QStringLiteral("sk-short"));
    setup->modelField()->setText(QStringLiteral("my-model"));
    QTest::mouseClick(setup->providerChips()[1], Qt::LeftButton);
    EXPECT_EQ(setup->chosen(), FennetProviderKind::anthropic);
    EXPECT_TRUE(setup->providerChips()[1]->isChecked());
    EXPECT_FALSE(setup->providerChips()[0]->isChecked());
    EXPECT_EQ(setup->hint()->text(), keyHint(FennetProviderKind::anthropic));
    EXPECT_EQ(setup->keyField()->text(), QStringLiteral("sk-short"));
    QTest::mouseClick(setup->testButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(setup->statusLabel()->text(), QStringLiteral("Paste the whole key (no spaces)."));
    EXPECT_TRUE(setup->statusLabel()->isVisible());
    picture(screen, QStringLiteral("fennet_setup"));

    // While the key is tested the button waits; a working key empties the field.
    setup->keyField()->setText(QStringLiteral("sk-ant-0123456789"));
    QTest::mouseClick(setup->testButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(setup->testButton()->isEnabled());
    EXPECT_EQ(setup->statusLabel()->text(), QStringLiteral("Testing your key…"));
    pass(Millis(1000));
    EXPECT_EQ(world.provider.requests.last().model, QStringLiteral("my-model"));
    EXPECT_EQ(screen->current(), screen->chat());
    EXPECT_TRUE(setup->keyField()->text().isEmpty());
    EXPECT_EQ(screen->chat()->subtitle()->text(), QStringLiteral("Chat"));
}

TEST_F(FennetViewsTest, TheChatShowsBubblesNotesAndTheAllowance)
{
    show(true);
    FennetChat *chat = screen->chat();
    EXPECT_TRUE(chat->emptyHint()->isVisible());
    EXPECT_EQ(chat->subtitle()->text(), QStringLiteral("Chat"));

    // Blank lines do nothing; a line typed while a reply waits stays in the field.
    submit(QStringLiteral("   "));
    EXPECT_TRUE(store().messages().isEmpty());
    world.provider.reply = { QStringLiteral("Hi there, friend!"), 7 };
    submit(QStringLiteral("<i>hello</i>"));
    EXPECT_TRUE(chat->input()->text().isEmpty());
    EXPECT_TRUE(chat->progress()->isVisible());
    EXPECT_FALSE(chat->sendButton()->isEnabled());
    submit(QStringLiteral("one more"));
    EXPECT_EQ(chat->input()->text(), QStringLiteral("one more"));
    pass(Millis(1000));
    EXPECT_FALSE(chat->progress()->isVisible());
    EXPECT_EQ(chat->subtitle()->text(), QStringLiteral("Chat · 7 messages left today"));

    // Outside text shows as it was written, never as markup.
    const QList<FennetLine *> lines = chat->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->textLabel()->text(), QStringLiteral("<i>hello</i>"));
    EXPECT_EQ(lines[1]->textLabel()->text(), QStringLiteral("Hi there, friend!"));
    for (FennetLine *line : lines)
        EXPECT_EQ(line->textLabel()->textFormat(), Qt::PlainText);
    world.provider.failure = QStringLiteral("Fennet needs a little rest. Try again in a moment 💤");
    chat->input()->clear();
    submit(QStringLiteral("and now?"));
    pass(Millis(1000));
    ASSERT_EQ(chat->lines().size(), 4);
    EXPECT_EQ(chat->lines()[3]->textLabel()->text(), *world.provider.failure);
    EXPECT_FALSE(chat->emptyHint()->isVisible());
    picture(screen, QStringLiteral("fennet_chat_bubbles"));
}

// Each answer slides the list to its end on the frame clock, and the clock rests after.
TEST_F(FennetViewsTest, EachAnswerSlidesTheListToItsEnd)
{
    show(true);
    FennetChat *chat = screen->chat();
    QScrollBar *bar = chat->findChild<QScrollArea *>()->verticalScrollBar();
    world.provider.reply
        = { QStringLiteral("Sure, and here is a longer answer to fill a line."), 50 };
    for (int i = 0; i < 8; ++i) {
        submit(QStringLiteral("line %1").arg(i));
        pass(Millis(1000));
    }
    // The last answer came in at the end of that wait: its slide runs on from there.
    EXPECT_LT(bar->value(), bar->maximum());
    pass(Millis(250));
    ASSERT_GT(bar->maximum(), 0) << "the list must overflow to scroll";
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(frames.isTicking());
}

TEST_F(FennetViewsTest, TheAllowanceCountsMessagesInTheSingularForOne)
{
    show(true);
    FennetChat *chat = screen->chat();
    const std::pair<qint64, const char *> cases[] = {
        { 2, "Chat · 2 messages left today" },
        { 1, "Chat · 1 message left today" },
        { 0, "Chat · 0 messages left today" },
    };
    for (const auto &[remaining, subtitle] : cases) {
        world.provider.reply = { QStringLiteral("Sure."), remaining };
        submit(QStringLiteral("once more"));
        pass(Millis(1000));
        EXPECT_EQ(chat->subtitle()->text(), QString::fromUtf8(subtitle)) << remaining;
    }
}

TEST_F(FennetViewsTest, AtShowsTheFirstFiveFriendsAsChips)
{
    show(true);
    FennetChat *chat = screen->chat();
    const auto labels = [chat] {
        QStringList shown;
        for (QPushButton *chip : chat->chips()) {
            if (!chip->isHidden())
                shown << chip->text();
        }
        return shown;
    };
    chat->input()->setText(QStringLiteral("@"));
    EXPECT_EQ(labels(),
              (QStringList { QStringLiteral("@Bo"),
                             QStringLiteral("@Cato"),
                             QStringLiteral("@Dee"),
                             QStringLiteral("@Eli"),
                             QStringLiteral("@Fay") }));
    picture(screen, QStringLiteral("fennet_chips"));
    chat->input()->setText(QStringLiteral("@BOB"));
    EXPECT_EQ(labels(), QStringList { QStringLiteral("@Bo") });
    chat->input()->setText(QStringLiteral("@g"));
    EXPECT_EQ(labels(), QStringList { QStringLiteral("@Gus") });
    chat->input()->setText(QStringLiteral("@Gus hi"));
    EXPECT_TRUE(labels().isEmpty());
    chat->input()->setText(QStringLiteral("hi @"));
    EXPECT_TRUE(labels().isEmpty());

    chat->input()->setText(QStringLiteral("@e"));
    QTest::mouseClick(chat->chips().first(), Qt::LeftButton);
    EXPECT_EQ(chat->input()->text(), QStringLiteral("@Eli "));
    EXPECT_EQ(chat->input()->cursorPosition(), 5);
    EXPECT_TRUE(labels().isEmpty());
}

TEST_F(FennetViewsTest, ADraftCardSendsWhatTheUserEdited)
{
    show(true);
    FennetChat *chat = screen->chat();
    world.provider.reply = { QStringLiteral("I miss you so much, Bo!"), std::nullopt };
    submit(QStringLiteral("tell @Bo I miss them"));
    pass(Millis(1000));
    ASSERT_EQ(chat->lines().size(), 2);
    FennetLine *card = chat->lines()[1];
    ASSERT_TRUE(card->draftField());
    EXPECT_EQ(card->draftField()->toPlainText(), QStringLiteral("I miss you so much, Bo!"));
    EXPECT_EQ(card->sendButton()->text(), QStringLiteral("Send to Bo"));

    // The field holds the direct limit, counted as the store counts it.
    int notices = 0;
    QObject::connect(&store(), &FennetStore::changed, [&notices] { ++notices; });
    card->draftField()->setPlainText(QString(130, QLatin1Char('x')));
    EXPECT_EQ(card->draftField()->toPlainText().size(), 120);
    card->draftField()->setPlainText(QStringLiteral("I miss you! Movie night soon? 🍿"));
    EXPECT_EQ(store().messages()[1].text, QStringLiteral("I miss you! Movie night soon? 🍿"));
    EXPECT_EQ(notices, 0);
    picture(screen, QStringLiteral("fennet_draft_open"));

    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    pass(Millis(500));
    ASSERT_EQ(world.sends.sent.size(), 1);
    EXPECT_EQ(world.sends.sent.first().second,
              QStringLiteral("I miss you! Movie night soon? 🍿"));
    // The same card, closed now.
    ASSERT_EQ(chat->lines()[1], card);
    EXPECT_FALSE(card->draftField()->isVisibleTo(card));
    EXPECT_EQ(card->stateLabel()->text(), QStringLiteral("Sent ✓"));
    EXPECT_EQ(card->textLabel()->text(), QStringLiteral("I miss you! Movie night soon? 🍿"));
    EXPECT_EQ(chat->lines().last()->textLabel()->text(), QStringLiteral("Sent to Bo Berry ✓"));
    picture(screen, QStringLiteral("fennet_draft_sent"));
}

TEST_F(FennetViewsTest, AnOpenDraftKeepsItsFieldWhenOldLinesLeave)
{
    QList<FennetMessage> stored;
    for (int i = 0; i < 38; ++i)
        stored << FennetMessage { QStringLiteral("l%1").arg(i),
                                  QStringLiteral("user"),
                                  QStringLiteral("line %1").arg(i),
                                  clock.now() };
    stored << FennetMessage { QStringLiteral("draft1"),    QStringLiteral("fennet"),
                              QStringLiteral("Hey Cato!"), clock.now(),
                              QStringLiteral("C1"),        QStringLiteral("Cato"),
                              QStringLiteral("open") };
    world.history.stored.insert(QStringLiteral("U1"), stored);
    show(true);
    FennetChat *chat = screen->chat();
    FennetLine *card = chat->lines().last();
    card->draftField()->setPlainText(QStringLiteral("Hey Cato, typed by me"));
    submit(QStringLiteral("/help"));
    const QList<FennetLine *> lines = chat->lines();
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.first()->textLabel()->text(), QStringLiteral("line 1"));
    EXPECT_EQ(lines[37], card);
    EXPECT_EQ(card->messageId(), QStringLiteral("draft1"));
    EXPECT_EQ(card->draftField()->toPlainText(), QStringLiteral("Hey Cato, typed by me"));
}

TEST_F(FennetViewsTest, HeaderButtons)
{
    QStringList happened;
    show(true, [&happened, this] {
        happened << (store().enabled() ? QStringLiteral("close while on")
                                       : QStringLiteral("close while off"));
    });
    FennetChat *chat = screen->chat();
    submit(QStringLiteral("/help"));
    ASSERT_TRUE(chat->headerButton(QStringLiteral("Close")));
    QTest::mouseClick(chat->headerButton(QStringLiteral("Clear Fennet memory")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store().messages().isEmpty());
    EXPECT_FALSE(world.history.stored.contains(QStringLiteral("U1")));
    QTest::mouseClick(chat->headerButton(
                          QStringLiteral("Turn Fennet off (clicking yourself then opens the app)")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(happened, QStringList { QStringLiteral("close while on") });
    EXPECT_FALSE(store().enabled());
    for (QToolButton *button : chat->findChildren<QToolButton *>())
        EXPECT_EQ(button->accessibleName(), button->toolTip());

    // The home screen's chat has no close button.
    delete screen;
    screen = nullptr;
    show(true);
    EXPECT_FALSE(screen->chat()->headerButton(QStringLiteral("Close")));
}

// The mode menu, the header and the settings page name each mode in words.
TEST_F(FennetViewsTest, ModesShowTheirLabelsNotTheirCommands)
{
    show(true);
    FennetChat *chat = screen->chat();
    QToolButton *modeButton = chat->headerButton(QStringLiteral("Mode"));
    ASSERT_TRUE(modeButton);
    ASSERT_TRUE(chat->modeMenu());
    QStringList entries;
    for (QAction *action : chat->modeMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries,
              (QStringList {
                  QStringLiteral("Chat: Friendly chat and feelings advice"),
                  QStringLiteral("Boyfriend advice: You're a boyfriend: what a girlfriend usually "
                                 "appreciates"),
                  QStringLiteral("Girlfriend advice: You're a girlfriend: what a boyfriend "
                                 "usually appreciates") }));
    // The empty chat's hint offers a mode by the menu's label, not by its command.
    const QString hint = chat->emptyHint()->text();
    EXPECT_TRUE(hint.contains(QStringLiteral("“Girlfriend advice” from the Mode menu")))
        << hint.toStdString();
    EXPECT_FALSE(hint.contains(u'/')) << hint.toStdString();

    struct Case
    {
        const char *typed;
        QString header;
        QString said; // Fennet's answer to the command
    };
    const Case cases[] = {
        { "/bf-advice",
          QStringLiteral("Boyfriend advice"),
          QStringLiteral("Boyfriend advice on! You're a boyfriend: what a girlfriend usually "
                         "appreciates 💗 Tell me what's happening.") },
        { "/gf-advice",
          QStringLiteral("Girlfriend advice"),
          QStringLiteral("Girlfriend advice on! You're a girlfriend: what a boyfriend usually "
                         "appreciates 💗 Tell me what's happening.") },
        { "/chat", QStringLiteral("Chat"), QStringLiteral("Back to normal chat! 🐾") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        submit(QString::fromUtf8(c.typed));
        bool headerShown = false;
        for (QLabel *label : chat->findChildren<QLabel *>())
            headerShown = headerShown || label->text() == c.header;
        EXPECT_TRUE(headerShown);
        ASSERT_FALSE(store().messages().isEmpty());
        EXPECT_EQ(store().messages().last().text, c.said);
    }
}

TEST_F(FennetViewsTest, TheSettingsPageFollowsTheStore)
{
    world.vault.keys.insert(FennetProviderKind::openai, QStringLiteral("sk-0123456789abc"));
    world.settings.values.insert(QStringLiteral("fennet.provider"), QStringLiteral("openai"));
    world.settings.values.insert(QStringLiteral("fennet.model"), QStringLiteral("gpt-4o-mini"));
    show(false);
    ASSERT_EQ(screen->current(), screen->chat());
    submit(QStringLiteral("/help"));

    auto dialog = df::testing::start(screen->chat()->openSettings());
    settle();
    QDialog *open = screen->findChild<QDialog *>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Fennet settings"));
    FennetSettingsPage *page = open->findChild<FennetSettingsPage *>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->connectionLabel()->text(),
              QStringLiteral("ChatGPT with your own key · gpt-4o-mini"));
    EXPECT_EQ(page->modeLabel()->text(), modeDescription(FennetMode::chat));
    open->resize(560, open->sizeHint().height());
    picture(open, QStringLiteral("fennet_settings"));

    page->modeChoice()->setCurrentIndex(2);
    Q_EMIT page->modeChoice()->activated(2);
    settle();
    EXPECT_EQ(store().mode(), FennetMode::gf);
    EXPECT_EQ(page->modeLabel()->text(), modeDescription(FennetMode::gf));

    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store().messages().isEmpty());

    QTest::mouseClick(page->disconnectButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->connectionLabel()->text(), QStringLiteral("Not set up yet"));
    EXPECT_TRUE(page->disconnectButton()->isHidden());
    EXPECT_TRUE(world.vault.keys.isEmpty());
    EXPECT_EQ(screen->current(), screen->setup());

    // Off hides the second card at once; the dialog stays until "Done".
    page->enabledRow()->control()->click();
    settle();
    EXPECT_FALSE(store().enabled());
    EXPECT_TRUE(page->connectionCard()->isHidden());
    EXPECT_FALSE(dialog->done);
    QPushButton *done = nullptr;
    for (QPushButton *button : open->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Done"))
            done = button;
    }
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    df::testing::finish(dialog);
}

TEST_F(FennetViewsTest, ConnectionTexts)
{
    struct Row
    {
        const char *what;
        QMap<QString, QString> settings;
        bool key;
        QString text;
    };
    const Row rows[] = {
        { "nothing", {}, false, QStringLiteral("Not set up yet") },
        { "free",
          { { QStringLiteral("fennet.provider"), QStringLiteral("hosted") } },
          false,
          QStringLiteral("Free Fennet (your Dovel Fennet account)") },
        { "own key without its key",
          { { QStringLiteral("fennet.provider"), QStringLiteral("gemini") } },
          false,
          QStringLiteral("Not set up yet") },
        { "own key, empty model",
          { { QStringLiteral("fennet.provider"), QStringLiteral("gemini") },
            { QStringLiteral("fennet.model"), QString() } },
          true,
          QStringLiteral("Gemini with your own key · ") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fennet::testing::FennetWorld w(clock);
        w.settings.values = row.settings;
        if (row.key)
            w.vault.keys.insert(FennetProviderKind::gemini, QStringLiteral("AIza0123456789"));
        FennetStore &s = w.make();
        await(s.init());
        EXPECT_EQ(FennetSettingsPage::connectionText(s), row.text);
    }
}

} // namespace

// The cards of due reminders and the result line, over a central state on the fake network:
// what each card shows and whose character, how many cards show, the notice, and the layer that
// lets clicks through everywhere but the stack. Screenshots go to build/screenshots/.

#include "avatars/avatar_sources.h"
#include "avatars/character_view.h"
#include "frame/preferences.h"
#include "reminders/reminder_popups.h"
#include "state/tests/fake_state.h"
#include "tests/bundled_picture.h"
#include "tests/save_shot.h"
#include "tests/themed.h"

#include <QLayout>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <df_motion/kit/emoji_pictures.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;

// Feeds reminders into a real reminder centre running over the fake state, then reads back what
// the popup stack shows. Tests that look only at cards build the stack directly, while those that
// need positions, clicks or screenshots go through showLayer(), which puts the layer over a page
// in a window. Nothing moves until the fake clock is advanced and queued work has run, so each
// step is "add, advance, look". A snapshot must be loaded before the centre starts wherever a test
// expects a character or a sender's name on a card.
class Popups : public testing::FakeState
{
protected:
    Popups()
    {
        AssetPictures::setDefaultLoader(testing::bundledPicture);
        world["connections"].push_back(
            testing::person(QStringLiteral("C1"), QStringLiteral("Cyd")));
        // The "<" would start a tag if a title were read as rich text; the nickname case below
        // expects it to come through unchanged.
        world["nicknames"] = { { "C1", "Cydney <3" } };
        window.resize(900, 640);
        // The rule matches by object name, so it colours the page alone and not the layer stacked
        // over it.
        window.setStyleSheet(QStringLiteral("QWidget#page { background: #FAF7F1; }"));
        page->setObjectName(QStringLiteral("page"));
        page->setGeometry(window.rect());
    }

    // The default loader outlives a single test, so it is put back to an empty one here.
    ~Popups() override { AssetPictures::setDefaultLoader({}); }

    // Reminders that fell due at once, in this order.
    void fallDue(const QList<Reminder> &reminders)
    {
        for (const Reminder &reminder : reminders)
            center.add(reminder);
        // The step lets the timers of due reminders fire, and drain() finishes the work they queue
        // before a test looks at the cards.
        clock.advance(1s);
        drain();
    }

    static Reminder own(const QString &id, const QString &text)
    {
        // No sender is what makes a reminder the user's own. The fixed time is one the fake clock
        // has reached by the end of the second that fallDue() adds.
        return { id, text, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), std::nullopt };
    }

    QStringList cardTexts(const ReminderPopups &popups) const
    {
        QStringList out;
        for (ReminderCard *card : popups.cards())
            out << card->reminder().text;
        return out;
    }

    // Signed in, the centre started, and its layer over the window's page.
    ReminderLayer *showLayer()
    {
        startReady();
        center.start();
        // The window owns the layer. As a child made after the page, it is stacked above it.
        auto *layer = new ReminderLayer(center, *state, emoji, &window);
        layer->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
        return layer;
    }

    void shoot(const QString &name)
    {
        QCoreApplication::processEvents();
        testing::saveShot(window, name);
    }

    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    ReminderCenter center { prefs, *state, clock };
    kit::EmojiPictures emoji;
    // Declared after the centre and the pictures, so it is destroyed before them: a layer inside
    // it never outlives what it was built on.
    QWidget window;
    QWidget *page = new QWidget(&window);
};

TEST_F(Popups, FiveDueShowThreeAndAnsweringOneBringsTheFourth)
{
    startReady();
    center.start();
    ReminderPopups popups(center, *state, emoji);
    fallDue({ own("me-1", "One"),
              own("me-2", "Two"),
              own("me-3", "Three"),
              own("me-4", "Four"),
              own("me-5", "Five") });
    ASSERT_EQ(cardTexts(popups), (QStringList { "One", "Two", "Three" }));
    // Kept to compare pointers after the click. Only entries 0 and 2 are used again, since the
    // card at 1 belongs to the reminder being answered.
    const QList<ReminderCard *> before = popups.cards();

    popups.cards()[1]->doneButton()->click();
    EXPECT_EQ(cardTexts(popups), (QStringList { "One", "Three", "Four" }));
    EXPECT_EQ(popups.cards()[0], before[0]) << "a card that stays is kept, not made anew";
    EXPECT_EQ(popups.cards()[1], before[2]);

    popups.cards()[0]->snoozeButton()->click();
    EXPECT_EQ(cardTexts(popups), (QStringList { "Three", "Four", "Five" }));
    // Of the five, "Two" is done and three are on cards, so the one left in mine() is the snoozed
    // "One", moved back among those that wait.
    EXPECT_EQ(center.mine().size(), 1) << "the snoozed one waits again";

    // The state's every-second notice leaves the cards alone.
    const QList<ReminderCard *> kept = popups.cards();
    clock.advance(AppState::kSyncPause);
    drain();
    // Comparing pointers and not texts also catches a stack that was rebuilt with equal cards.
    EXPECT_EQ(popups.cards(), kept);
}

struct CardCase
{
    // Labels the trace and also ends the reminder's id, as in "r-friend", so no two cases share an
    // id.
    const char *name;
    std::optional<QString> from;
    QString title;
    QString personId; // whose character shows
};

TEST_F(Popups, ACardShowsWhoItIsFromWaving)
{
    startReady();
    center.start();
    ReminderPopups popups(center, *state, emoji);
    const CardCase cases[] = {
        { "own", std::nullopt, "⏰ Reminder", testing::kMe },
        { "friend", QStringLiteral("B1"), "⏰ Reminder from Bea", "B1" },
        { "friendIdInOtherCase", QStringLiteral("b1"), "⏰ Reminder from Bea", "B1" },
        { "nicknameShownAsTyped", QStringLiteral("C1"), "⏰ Reminder from Cydney <3", "C1" },
        // A sender the state does not know: the user's own character, and no name to give.
        { "unknownSender", QStringLiteral("Z9"), "⏰ Reminder", testing::kMe },
    };
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.name);
        fallDue({ { QStringLiteral("r-") + QLatin1String(c.name),
                    QStringLiteral("Stretch"),
                    clock.now(),
                    c.from } });
        ASSERT_EQ(popups.cards().size(), 1);
        ReminderCard *card = popups.cards().first();
        EXPECT_EQ(card->title(), c.title);
        ASSERT_NE(card->person(), nullptr);
        // For the sender "b1" this is "B1": the card takes the person as the state spells them,
        // not the id the reminder came with.
        EXPECT_EQ(card->person()->profile().id(), c.personId);
        ASSERT_TRUE(card->person()->state().gesture);
        EXPECT_EQ(card->person()->state().gesture->id, QStringLiteral("wave"));
        EXPECT_FALSE(card->person()->state().still);
        EXPECT_FALSE(card->person()->state().mirror);
        // Its box in the middle of the 64 × 72 person box at the card's top left, with room
        // round it on the card.
        popups.show();
        CharacterView *person = card->person();
        EXPECT_EQ(person->parentWidget(), card);
        // The widget is larger than the figure by its contents margins, so they come off before
        // comparing. What is left fills the 64 pixels of width and 69 of the 72 in height, the 3
        // spare ones being shared above and below.
        EXPECT_EQ(person->geometry().marginsRemoved(person->contentsMargins()),
                  QRect(10, 11, 64, 69));
        EXPECT_GT(person->contentsMargins().left(), 0);
        EXPECT_FALSE(person->isHidden());
        // One stack serves all the cases, so each must answer its reminder, or the next would find
        // two cards and fail the size check.
        center.done(card->reminder());
    }
}

TEST_F(Popups, WithoutASnapshotACardShowsNoCharacter)
{
    // The state is never made ready here. The user's own reminder still rings, but person() is
    // null, so code that uses a card's character has to check for that.
    center.start();
    ReminderPopups popups(center, *state, emoji);
    fallDue({ own("me-1", "Tea") });
    ASSERT_EQ(popups.cards().size(), 1);
    EXPECT_EQ(popups.cards().first()->person(), nullptr);
    EXPECT_EQ(popups.cards().first()->title(), QStringLiteral("⏰ Reminder"));
}

TEST_F(Popups, LongTextShowsThreeLinesAndAnEllipsis)
{
    startReady();
    center.start();
    ReminderPopups popups(center, *state, emoji);
    const QString text = QStringLiteral("Bring <b>the</b> blue folder to the office, the one with "
                                        "the tickets, the passports, the insurance papers and the "
                                        "letter from the bank about the new account");
    fallDue({ own("me-1", text) });
    const QStringList lines = popups.cards().first()->textLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << lines.last().toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Bring <b>the</b>"))) << "plain text";
}

TEST_F(Popups, TheNoticeShowsAloneAndGoesAfterFourSeconds)
{
    startReady();
    center.start();
    ReminderPopups popups(center, *state, emoji);
    EXPECT_FALSE(popups.showsAnything());
    // The line names no time. The command still returns true, and what it leaves to show is a
    // notice and not a card.
    ASSERT_TRUE(testing::run(center.command(QStringLiteral("/remind <i>stretch</i>"))));
    EXPECT_TRUE(popups.cards().isEmpty());
    EXPECT_TRUE(popups.notice());
    EXPECT_TRUE(popups.showsAnything());
    // One millisecond short of the limit, then the last one: 3999 + 1 = 4000 ms, which pins the
    // end of the notice exactly.
    clock.advance(3999ms);
    EXPECT_TRUE(popups.notice());
    clock.advance(1ms);
    EXPECT_FALSE(popups.notice());
    EXPECT_FALSE(popups.showsAnything());
}

TEST_F(Popups, TheLayerTakesClicksOnlyOnTheStack)
{
    testing::Themed themed;
    ReminderLayer *layer = showLayer();
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents)) << "nothing to show";

    fallDue({ own("me-1", "Stretch"), own("me-2", "Water the plants") });
    ASSERT_TRUE(testing::run(center.command(QStringLiteral("/remind in 10 minutes call mom"))));
    QCoreApplication::processEvents();
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The cards' right edges sit 20 pixels from the window's edge, and take their clicks.
    ReminderPopups *popups = layer->popups();
    for (ReminderCard *card : popups->cards()) {
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With a layer
        // 900 wide the card's last column must be 879: 900 - 1 - 879 = 20.
        const QRect at(card->mapTo(layer, QPoint(0, 0)), card->size());
        EXPECT_EQ(layer->width() - 1 - at.right(), 20);
        // childAt() gives the deepest widget under the point, and isAncestorOf() is false for the
        // card itself, so the hit must be on something inside the card.
        EXPECT_TRUE(
            card->isAncestorOf(window.childAt(card->doneButton()->mapTo(&window, QPoint(5, 5)))));
    }
    // The layer covers the whole window and no longer ignores the mouse as a whole, so finding the
    // page here means the empty part of the layer is left out of hit tests.
    EXPECT_EQ(window.childAt(QPoint(100, 100)), page) << "the app below takes these clicks";
    shoot(QStringLiteral("reminder-cards"));

    // Answering takes the reminder out of due(), so the second call gets the next one and both
    // cards go.
    center.done(center.due().first());
    center.done(center.due().first());
    // A longer line wraps inside its dark label.
    ASSERT_TRUE(testing::run(center.command(QStringLiteral("/remind stretch"))));
    shoot(QStringLiteral("reminder-notice"));
    clock.advance(4s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A reminder full of emoji sequences: the card measures and draws them from the pictures it is
// handed, never asking Qt to lay one out, and cuts its text at three lines as before.
TEST_F(Popups, ACardsEmojiAreDrawnFromThePicturesItIsHanded)
{
    testing::Themed themed;
    ReminderLayer *layer = showLayer();
    const QString text = QString::fromUtf8(
        "Kiss 👩‍❤️‍💋‍👨 fire ❤️‍🔥 flags 🇩🇪🇯🇵🇧🇷 tones "
        "👍🏻👋🏽🙌🏿 "
        "family 👨‍👩‍👧‍👦 and a long tail of words after them all");
    fallDue({ own("me-1", text) });
    ASSERT_EQ(layer->popups()->cards().size(), 1);
    // Each grab paints the whole layer again. The counts checked below therefore also show that
    // repeated painting makes no further pictures.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        layer->grab();
    }
    const QStringList lines = layer->popups()->cards().first()->textLines();
    ASSERT_EQ(lines.size(), 3);
    // A set, because a picture is made once however often it is drawn; its size is what
    // picturesMade() has to equal.
    QSet<QString> shown;
    const QString all = lines.join(QString());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, all);
    // Walks the text one visible character at a time, [start, end), until the finder returns -1.
    // The three flags in a row come out as three characters, and the family, joined from several
    // code points, as one.
    for (qsizetype start = 0, end = characters.toNextBoundary(); end != -1;
         start = end, end = characters.toNextBoundary()) {
        if (kit::isEmojiPicture(all.mid(start, end - start)))
            shown << all.mid(start, end - start);
    }
    // The text holds nine: the kiss, the burning heart, three flags, three toned hands and the
    // family. The check leaves room for one to fall past the cut.
    EXPECT_GE(shown.size(), 8);
    EXPECT_EQ(emoji.layoutsMade(), 0) << "laid out by Qt";
    EXPECT_EQ(emoji.picturesMade(), shown.size()) << "each drawn once from its picture";
    // The first line must be an exact start of the text that ends at a space, so the wrap fell
    // between words and the space itself was dropped.
    EXPECT_TRUE(text.startsWith(lines[0] + QLatin1Char(' '))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("…")));
    shoot(QStringLiteral("reminder-card-emoji"));
}

TEST_F(Popups, AStackOfFriendsAndOwnRemindersForALook)
{
    testing::Themed themed;
    ReminderLayer *layer = showLayer();
    // Four are due and three fit, so "Not shown yet" stays off the stack; the notice from the
    // command below joins the cards in the picture.
    fallDue({ { QStringLiteral("r-1"), QStringLiteral("Water"), clock.now(), QStringLiteral("B1") },
              own("me-1",
                  "Stretch your back and roll your shoulders, then drink a glass of "
                  "water and look out of the window for a minute or two before going on"),
              { QStringLiteral("r-2"), QStringLiteral("Call"), clock.now(), QStringLiteral("C1") },
              own("me-2", "Not shown yet") });
    ASSERT_TRUE(testing::run(center.command(QStringLiteral("/remind at 3 pm call mom"))));
    ASSERT_EQ(layer->popups()->cards().size(), 3);
    shoot(QStringLiteral("reminder-stack"));
}

} // namespace
} // namespace df

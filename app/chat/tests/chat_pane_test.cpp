// The chat pane on the fake network and clock: what it shows, what each tap and Enter does, and
// that it keeps the user's place while the state notifies.
#include "avatars/character_view.h"
#include "chat/chat_header.h"
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "chat/gesture_stage.h"
#include "chat_pane_fixture.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "widgets/switch_button.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <df_motion/testing/recording_paint_device.h>

namespace df {
namespace {

using namespace testing;

// The labels in the grid's own order, so comparing them with a list checks the order as well as
// the content.
QStringList labelsOf(TileGrid *grid)
{
    QStringList labels;
    for (Tile *tile : grid->tiles())
        labels << tile->spec().label;
    return labels;
}

// Delivers the key press straight to the widget, so the caller needs neither focus nor an active
// window. The event is handled before this returns, but what it starts may still need a drain.
void pressEnter(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST_F(Chat, HeaderTilesAndControlsFollowTheFriend)
{
    struct Case
    {
        const char *name;
        bool partner;
        bool online;
        bool sendLater;
    };
    // The two cases differ in every flag, so a value left over from the first would fail the
    // second.
    for (const Case &c : { Case { "a friend, online, no sending later", false, true, false },
                           Case { "the partner, offline, sending later", true, false, true } }) {
        SCOPED_TRACE(c.name);
        // The world is filled before the state is made and the pane opened, because the checks
        // below run without a tick.
        world["connections"] = { bea(c.online) };
        // Emptied on each turn so that a partner preference cannot carry over from another case.
        world["chatPreferences"] = Json::array();
        if (c.partner)
            world["chatPreferences"].push_back(
                { { "kind", "friend" }, { "target", "b1" }, { "partner", true } });
        state = makeState();
        // The sending services are handed in only for the second case; without them the pane has
        // neither the chip nor the strip, and both accessors return null.
        ChatPane &chat = open(c.sendLater ? withSends() : ChatServices {});

        EXPECT_EQ(chat.header()->nameLabel()->text(), QStringLiteral("Bea"));
        EXPECT_EQ(chat.header()->statusLabel()->text(),
                  c.online ? QStringLiteral("Online")
                           : QStringLiteral("Offline · resting until they open Dovel Fennet"));
        EXPECT_EQ(chat.header()->partnerSwitch()->isChecked(), c.partner);
        EXPECT_EQ(chat.header()->pinButton()->toolTip(), QStringLiteral("Pin"));
        EXPECT_EQ(chat.header()->moreButton()->toolTip(), QStringLiteral("More"));
        const QColor accent = c.partner ? QColor(0xFFD1364B) : QColor(0xFF79618A);
        EXPECT_EQ(chat.accent(), accent);
        EXPECT_EQ(chat.tabs()->tabTextColor(0), accent);

        EXPECT_EQ(chat.sendLaterChip() != nullptr, c.sendLater);
        EXPECT_EQ(chat.plannedStrip() != nullptr, c.sendLater);
        EXPECT_EQ(chat.previewChip()->text(), QStringLiteral("Preview"));

        // The partner's list is the friend's list with Kiss put first, which is why the first tile
        // is the one looked at below.
        const QStringList greetings = c.partner ? QStringList { QStringLiteral("Kiss"),
                                                                QStringLiteral("Wave"),
                                                                QStringLiteral("Hug"),
                                                                QStringLiteral("Cookie") }
                                                : QStringList { QStringLiteral("Wave"),
                                                                QStringLiteral("Hug"),
                                                                QStringLiteral("Cookie") };
        EXPECT_EQ(labelsOf(chat.greetings()), greetings);
        // For the partner the first tile is Kiss, highlighted and in the accent red; for a friend
        // it is Wave in the plain text colour.
        const TileSpec first = chat.greetings()->tiles().first()->spec();
        EXPECT_EQ(first.highlighted, c.partner);
        EXPECT_EQ(first.colour, c.partner ? QColor(0xFFD1364B) : QColor(0xFF463C48));
        EXPECT_EQ(labelsOf(chat.sparks()),
                  QStringList({ QStringLiteral("Stars"), QStringLiteral("Rain") }));
        // Unlike the greetings, where only the first tile is checked, each spark takes the accent
        // and the highlight.
        for (Tile *tile : chat.sparks()->tiles()) {
            EXPECT_EQ(tile->spec().colour, accent);
            EXPECT_EQ(tile->spec().highlighted, c.partner);
        }
        // The window goes before the next turn assigns a new state.
        host.reset();
    }
}

// A sent moment reads as gesture, spark and words joined by bars, with a dash where there is no
// spark: "wave|-|hi there" is a plain wave with a line.
TEST_F(Chat, EnterSendsAWaveWithTheTrimmedLineOnly)
{
    ChatPane &chat = open();
    struct Case
    {
        const char *typed;
        const char *sent; // "" for nothing
        const char *left;
    };
    // Blank input sends nothing and stays as typed, spaces included. "  hi there " goes out as "hi
    // there" and leaves the field empty.
    for (const Case &c : { Case { "   ", "", "   " },
                           Case { "", "", "" },
                           Case { "  hi there ", "wave|-|hi there", "" } }) {
        SCOPED_TRACE(c.typed);
        // Forgetting the earlier requests makes sentMoments report this turn alone.
        network.requests.clear();
        chat.composer()->setText(QString::fromUtf8(c.typed));
        pressEnter(chat.composer());
        drain();
        EXPECT_EQ(sentMoments().join(u','), QString::fromUtf8(c.sent));
        EXPECT_EQ(chat.composer()->text(), QString::fromUtf8(c.left));
    }

    // A failed send keeps the line and shows the relay's words in the error strip.
    network.requests.clear();
    // The relay refuses from here on. The request is still made, so one sent moment is expected
    // below although the send fails.
    handlers[QStringLiteral("POST v2/moments")] = [](const FakeRequest &) {
        return Answer::failure(403, QStringLiteral("You are not friends."));
    };
    chat.composer()->setText(QStringLiteral("still here"));
    pressEnter(chat.composer());
    drain();
    EXPECT_EQ(sentMoments().size(), 1);
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("still here"));
    EXPECT_TRUE(chat.errorStrip()->isVisible());
    EXPECT_EQ(chat.errorStrip()->text(), QStringLiteral("You are not friends."));
}

// Lines that begin with the reminder command are taken by the reminder centre; others go to the
// friend as usual. The composer is emptied either way.
TEST_F(Chat, AReminderLineGoesToTheReminderCentreInsteadOfTheFriend)
{
    QTemporaryDir dir;
    // The preferences live in a temporary folder, so each run starts without reminders from an
    // earlier one.
    Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    ReminderCenter reminders(prefs, *state, clock);
    ChatPane &chat = open({ .reminders = &reminders });
    reminders.start();
    struct Case
    {
        const char *typed;
        const char *sent; // "" for nothing
        const char *notice; // "" for none
    };
    // The first line sets a reminder, the second lacks a time and gets the hint, and the third
    // only mentions the command in the middle, so it goes out as a wave.
    for (const Case &c : { Case { "/remind in 5 min tea", "", "⏰ Reminder set for 9:05 am: Tea" },
                           Case { "/remind tea",
                                  "",
                                  "Say when, like \"/reminder in 10 minutes stretch\" or "
                                  "\"/reminder at 3 pm call mom\"." },
                           Case { "see /remindme later", "wave|-|see /remindme later", "" } }) {
        SCOPED_TRACE(c.typed);
        network.requests.clear();
        // Lets the notice of the previous turn run out; otherwise the third case, which expects
        // none, would still find the hint.
        clock.advance(ReminderCenter::kNoticeStays);
        chat.composer()->setText(QString::fromUtf8(c.typed));
        pressEnter(chat.composer());
        drain();
        EXPECT_EQ(sentMoments().join(u','), QString::fromUtf8(c.sent));
        EXPECT_EQ(chat.composer()->text(), QString()) << "the line was taken";
        EXPECT_EQ(reminders.notice().value_or(QString()), QString::fromUtf8(c.notice));
    }
    // Only the first line made a reminder; the one without a time left nothing behind.
    ASSERT_EQ(reminders.mine().size(), 1);
    EXPECT_EQ(reminders.mine().first().text, QStringLiteral("Tea"));
}

// One send is held at the relay while a second is tried by Enter and by a tile, the two ways a
// greeting leaves the pane here.
TEST_F(Chat, NothingSendsWhileBusy)
{
    ChatPane &chat = open();
    // The answer is kept back until releaseOldest, which holds the state busy for the checks in
    // between.
    holdNext(QStringLiteral("POST v2/moments"));
    chat.composer()->setText(QStringLiteral("first"));
    tileNamed(chat.greetings(), QStringLiteral("Hug"))->click();
    drain();
    ASSERT_TRUE(state->busy());
    // The block covers both grids, not just the one whose tile was tapped.
    for (TileGrid *grid : { chat.greetings(), chat.sparks() })
        for (Tile *tile : grid->tiles())
            EXPECT_FALSE(tile->isEnabled()) << tile->spec().label.toStdString();
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("first")) << "cleared only on success";

    chat.composer()->setText(QStringLiteral("second"));
    pressEnter(chat.composer());
    tileNamed(chat.greetings(), QStringLiteral("Wave"))->click();
    drain();
    // Only the Hug went out. Enter and the tap on the disabled Wave added no request, and the
    // refused line is still in the field.
    EXPECT_EQ(sentMoments(), QStringList { QStringLiteral("hug|-|first") });
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("second"));

    // The answer ends the send; the tiles come back and the notice names the friend.
    network.releaseOldest(Answer::json(Json::object()));
    drain();
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(tileNamed(chat.greetings(), QStringLiteral("Wave"))->isEnabled());
    EXPECT_TRUE(chat.noticeStrip()->isVisible());
    EXPECT_EQ(chat.noticeStrip()->text(), QStringLiteral("Sent to Bea."));
}

// The limit counts characters as a reader sees them, not UTF-16 units. A thumb with a skin tone
// takes four units, so a full line of them is 480 units long.
TEST_F(Chat, TheComposerHoldsAtMost120Characters)
{
    ChatPane &chat = open();
    struct Case
    {
        const char *name;
        QString unit; // one user-perceived character
    };
    // The units are one, four, four and two UTF-16 units long, so a limit counted in units would
    // cut the last three cases short.
    for (const Case &c : { Case { "letters", QStringLiteral("a") },
                           Case { "emoji with a skin tone", QStringLiteral("👍🏽") },
                           Case { "flags", QStringLiteral("🇳🇴") },
                           Case { "a letter with a combining mark", QStringLiteral("e\u0301") } }) {
        SCOPED_TRACE(c.name);
        QLineEdit *composer = chat.composer();
        composer->clear();
        // Ten more than fit are inserted at once, as a paste would do, and the surplus is dropped
        // at a whole character.
        composer->insert(c.unit.repeated(130));
        EXPECT_EQ(composer->text(), c.unit.repeated(120));

        // Typing into a full line in the middle keeps what stood after the cursor.
        composer->setText(c.unit.repeated(118) + QStringLiteral("Z"));
        // The cursor counts UTF-16 units, so ten characters in is ten times the unit's size: 40
        // for the thumb, 20 for the letter with its mark.
        composer->setCursorPosition(int(c.unit.size() * 10));
        // The line holds 118 units and the Z, 119 characters, so there is room for one more: x
        // goes in, y is dropped, and the Z at the end stays.
        composer->insert(QStringLiteral("xy"));
        EXPECT_EQ(composer->text(),
                  c.unit.repeated(10) + QStringLiteral("x") + c.unit.repeated(108)
                      + QStringLiteral("Z"));
    }
}

TEST_F(Chat, TypedTextFocusAndScrollSurviveSyncTicksAndANewMoment)
{
    // Every third moment, beginning with the first, is the user's own, so both sides of the
    // conversation are filled.
    for (int i = 0; i < 30; ++i)
        addMoment(QStringLiteral("m%1").arg(i),
                  i % 3 ? QStringLiteral("B1") : kMe,
                  {},
                  QStringLiteral("moment number %1").arg(i));
    // A window this low cannot show thirty bubbles, which gives the list something to scroll.
    ChatPane &chat = open({}, { 900, 640 });
    // hasFocus is true only in an active window, so the window is made active before the focus
    // checks.
    host->activateWindow();
    QApplication::setActiveWindow(host.get());
    drain();
    QScrollBar *bar = chat.conversation()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must scroll for this test";
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the newest";

    chat.composer()->setText(QStringLiteral("a draft"));
    chat.composer()->setFocus();
    // Three characters from position 2 of "a draft" are "dra"; rewriting the text during a sync
    // would lose this selection.
    chat.composer()->setSelection(2, 3);
    // The pointers are kept, so the comparisons below prove that the same widgets live on, not
    // just that equal ones were built.
    const QList<Bubble *> before = chat.conversation()->bubbles();
    ASSERT_EQ(before.size(), 30);

    // Each turn brings the pane up to date in three ways, by a sync, by the signal and by handing
    // in the friend again, and none of them may disturb the user.
    for (int i = 0; i < 30; ++i) {
        tick();
        Q_EMIT state->changed(); // as the state does when anything changed
        chat.setFriend(*state->personById(QStringLiteral("B1"))); // as the home screen may
    }
    drain();
    EXPECT_EQ(chat.conversation()->bubbles(), before);
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("a draft"));
    EXPECT_EQ(chat.composer()->selectedText(), QStringLiteral("dra"));
    EXPECT_TRUE(chat.composer()->hasFocus());
    EXPECT_EQ(bar->value(), bar->maximum());

    // At the bottom, a new moment keeps the newest in view.
    addMoment(QStringLiteral("new1"), QStringLiteral("B1"), {}, QStringLiteral("fresh"));
    tick();
    QList<Bubble *> after = chat.conversation()->bubbles();
    ASSERT_EQ(after.size(), 31);
    // The new moment is added behind the thirty old bubbles, which are reused rather than rebuilt.
    EXPECT_EQ(after.mid(0, 30), before);
    EXPECT_EQ(after.last()->content().text, QStringLiteral("fresh"));
    EXPECT_EQ(bar->value(), bar->maximum());
    // The moment came after the pane opened, so its mark is new to the stage and its sender acts
    // it out.
    EXPECT_EQ(chat.stage()->playingSender(), QStringLiteral("B1"));
    chat.setFriend(*state->personById(QStringLiteral("B1")));
    EXPECT_EQ(chat.stage()->playingSender(), QStringLiteral("B1")) << "the same friend plays on";

    // Scrolled up, it stays put.
    bar->setValue(bar->maximum() / 3);
    // Read back from the bar after the move. Being off the bottom now, the view must leave this
    // value alone when the range grows.
    const int kept = bar->value();
    addMoment(QStringLiteral("new2"), kMe, {}, QStringLiteral("fresher"));
    tick();
    EXPECT_EQ(chat.conversation()->bubbles().size(), 32);
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("a draft"));
    EXPECT_TRUE(chat.composer()->hasFocus());
}

// What came while the app was closed is already in the conversation when the chat opens; its
// replay still acts each moment out, the chat's newest one included.
TEST_F(Chat, AReplayedMissedMomentPlaysOnTheStage)
{
    // The user's mark is set back before the moments are added, so that both count as missed, as
    // the check after opening confirms.
    marks[kMe] = at(-7200);
    addMoment(QStringLiteral("m1"), QStringLiteral("B1"), {}, {}, "hug");
    addMoment(QStringLiteral("m2"), QStringLiteral("B1"), {}, {}, "wave");
    ChatPane &chat = open();
    ASSERT_EQ(state->missedFrom(QStringLiteral("B1")).size(), 2);
    // The stage takes whatever is fresh at its creation as already seen.
    EXPECT_FALSE(chat.stage()->playingGesture()) << "opening plays nothing";

    // The replay is started without waiting for it, because it pauses between the moments until
    // the fake clock is moved.
    auto replay = start(state->playMissed(QStringLiteral("B1")));
    drain();
    EXPECT_EQ(chat.stage()->playingSender(), QStringLiteral("B1"));
    ASSERT_TRUE(chat.stage()->playingGesture());
    EXPECT_EQ(chat.stage()->playingGesture()->id, QStringLiteral("hug"));

    // One gap brings the second moment and the end of the replay, since there are only two.
    clock.advance(AppState::kReplayGap);
    drain();
    ASSERT_TRUE(replay->done);
    ASSERT_TRUE(chat.stage()->playingGesture());
    EXPECT_EQ(chat.stage()->playingGesture()->id, QStringLiteral("wave"))
        << "the newest at opening plays when it is replayed";

    // A sync after the replay brings nothing new: the play ends on its own.
    tick();
    // The wave started at the current clock time, so a whole play length ends it. Had the tick
    // counted as news, the play would have begun again, though at this same moment.
    clock.advance(GestureStage::kPlay);
    drain();
    EXPECT_FALSE(chat.stage()->playingGesture());
}

// A bubble's height must follow from its own width. Taken from the wider column, it would be too
// small for the lines the words really wrap into.
TEST_F(Chat, BubblesAreTallEnoughForTheirWrappedLines)
{
    const QString words = QStringLiteral("a line long enough to wrap more than once in a bubble ");
    addMoment(QStringLiteral("m1"), QStringLiteral("B1"), {}, words.repeated(3).trimmed());
    addMoment(QStringLiteral("m2"), kMe, QStringLiteral("stars"), words.trimmed());
    addMoment(QStringLiteral("m3"), kMe, {}, QStringLiteral("short"));
    // The wide pane has room for a bubble at its widest, 420; in the narrow one the pane itself
    // sets the limit.
    for (const int width : { 1000, 380 }) {
        SCOPED_TRACE(width);
        ChatPane &chat = open({}, { width, 1000 });
        for (Bubble *bubble : chat.conversation()->bubbles()) {
            EXPECT_LE(bubble->width(), 420);
            // The layout is asked what its content needs at the width the bubble really got, so
            // the check holds for whatever way the words wrap.
            EXPECT_GE(bubble->height(), bubble->layout()->totalHeightForWidth(bubble->width()))
                << bubble->content().text.toStdString();
        }
        const QList<Bubble *> bubbles = chat.conversation()->bubbles();
        // The exact width is expected only in the wide pane, where three repeats of the words fill
        // the bubble to its limit.
        EXPECT_EQ(bubbles[0]->width(), width > 500 ? 420 : bubbles[0]->width());
        EXPECT_LT(bubbles[2]->width(), 200) << "a short moment takes a small bubble";
        // Both positions are measured within a row. The user's bubble stands after the row's
        // stretch and the friend's before it.
        EXPECT_GT(bubbles[2]->x(), bubbles[0]->x()) << "own moments on the right";
        // The pane goes before the state is replaced for the next width.
        host.reset();
        state = makeState();
    }
}

// A friend's words full of emoji sequences cost a fresh decode of every colour glyph each time
// they are laid out: each bubble lays its words out once for its width, and moments that arrive
// later do not lay the earlier ones out again.
TEST_F(Chat, EachBubbleLaysItsWordsOutOnceWhileMomentsArrive)
{
    QString families;
    // Every third sequence is a flag and the others are families: 40 flags and 80 families, each
    // one made of several code points.
    for (int i = 0; i < 120; ++i)
        families += QString::fromUtf8(i % 3 ? "👨‍👩‍👧‍👦" : "🇩🇪");
    for (int i = 0; i < 6; ++i)
        addMoment(QStringLiteral("m%1").arg(i), QStringLiteral("B1"), {}, families);
    ChatPane &chat = open({}, { 900, 640 });
    // Reads the layout count of each bubble's words, in the order of the conversation.
    const auto layoutsOf = [&chat] {
        QList<int> made;
        for (const Bubble *bubble : chat.conversation()->bubbles())
            made << bubble->textLine()->layoutsMade();
        return made;
    };
    // Counted once the pane is open; each count must already stand at one, so opening itself lays
    // nothing out twice.
    const QList<int> opened = layoutsOf();
    ASSERT_EQ(opened.size(), 6);
    for (const int made : opened)
        EXPECT_EQ(made, 1);

    // The moments come one per sync, so the list grows six times and an earlier bubble has six
    // chances to be laid out again.
    for (int i = 6; i < 12; ++i) {
        addMoment(QStringLiteral("m%1").arg(i), QStringLiteral("B1"), {}, families);
        tick();
        // Repaints at once rather than when the event loop gets to it, so layouts made while
        // painting are counted too.
        chat.conversation()->viewport()->repaint();
    }
    const QList<int> after = layoutsOf();
    ASSERT_EQ(after.size(), 12);
    EXPECT_EQ(after.mid(0, 6), opened) << "the earlier bubbles were not laid out again";
    for (const int made : after.mid(6))
        EXPECT_EQ(made, 1);
}

// The pane is deleted while something it started is still open. The late answer must find no pane
// to report to, and nothing may show in its place.
TEST_F(Chat, AResultAfterThePaneWentChangesNothing)
{
    struct Case
    {
        const char *name;
        bool held; // the send is held at the relay
        bool slowPlan; // the plan answers a second later
        bool dateOpen; // the day picker is open
    };
    // Each case leaves one thing unfinished: a request at the relay, a plan that answers after
    // 1000 ms, or an open day picker.
    for (const Case &c : { Case { "a send", true, false, false },
                           Case { "a plan", false, true, false },
                           Case { "a picked day", false, false, true } }) {
        SCOPED_TRACE(c.name);
        state = makeState();
        // The list of plans outlives a turn, so it is emptied for the count at the end.
        sends.planned.clear();
        sends.answerDelay = Millis(c.slowPlan ? 1000 : 0);
        ChatPane &chat = open(withSends());
        chat.composer()->setText(QStringLiteral("bye"));
        // With a time chosen, the tap on Stars below makes a plan instead of sending at once.
        if (c.slowPlan) {
            ASSERT_TRUE(choose(localNow().addDays(1)));
        }
        // Held before the tap, so the request that the tap makes is the one kept back.
        if (c.held)
            holdNext(QStringLiteral("POST v2/moments"));
        if (c.dateOpen) {
            chat.sendLaterChip()->click();
            drain();
            ASSERT_TRUE(shown<DatePicker>(&chat));
        } else {
            tapSpark("Stars");
        }

        // Only the pane is deleted; its window stays, so the last checks can look through it for
        // leftovers.
        delete pane.data();
        if (c.held)
            network.releaseOldest(Answer::json(Json::object()));
        // Goes past the 1000 ms of the slow plan, so its answer comes when the pane is already
        // gone.
        clock.advance(Millis(1500));
        drain();
        // Neither a message on show nor one in the queue: the result is not reported elsewhere
        // either.
        EXPECT_EQ(messages->current(), QString());
        EXPECT_EQ(messages->waiting(), 0);
        EXPECT_EQ(sends.planned.size(), c.slowPlan ? 1 : 0) << "the store still plans it";
        // The day picker must have gone with the pane instead of staying open in the window.
        EXPECT_FALSE(shown<QDialog>(host.get()));
        host.reset();
    }
}

// Fills the pane so that each kind of text shows at the same time, then finds each label by its
// words and reads the size of its font.
TEST_F(Chat, TextsAreAsLargeAsTheirPixelSizes)
{
    // Sizes given in points would come out a third larger than the app's pixel sizes.
    addMoment(QStringLiteral("m1"),
              QStringLiteral("B1"),
              QStringLiteral("stars"),
              QStringLiteral("Look up"));
    addMoment(QStringLiteral("m2"), kMe, {}, QStringLiteral("Mine"));
    // One plan is enough to bring up the strip and its title.
    sends.planned = { { QStringLiteral("p1"),
                        QStringLiteral("B1"),
                        QStringLiteral("rain"),
                        {},
                        localNow().addDays(2) } };
    ChatPane &chat = open(withSends());
    // A send that succeeds brings up the notice line, and the error is raised after it, so both
    // strips show together.
    run(state->send(*state->personById(QStringLiteral("B1")),
                    *state->catalogue().gesture(QStringLiteral("hug"))));
    state->showError(QStringLiteral("The relay could not be reached."));
    drain();
    // Makes a matcher for one exact text. The time line is matched by its ending instead, as its
    // beginning depends on the clock.
    const auto is = [](const char *text) {
        return [text](const QString &shown) { return shown == QString::fromUtf8(text); };
    };
    struct Case
    {
        const char *what;
        std::function<bool(const QString &)> match;
        int pixels;
    };
    const Case cases[] = {
        { "the friend's name", is("Bea"), 22 },
        { "the status line", is("Online"), 12 },
        { "the partner label", is("♡ Partner"), 13 },
        { "the error line", is("The relay could not be reached."), 13 },
        { "the notice line", is("Sent to Bea."), 13 },
        { "the planned strip's title", is("Planned:"), 13 },
        { "a bubble's spark line", is("✧ Stars"), 11 },
        { "a bubble's words", is("Look up"), 14 },
        { "a bubble's time line",
          [](const QString &shown) { return shown.endsWith(QStringLiteral(" · Sent ✓")); },
          10 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Looks through the labels on show only, so a hidden one with the same words cannot stand
        // in.
        QLabel *label = labelWhere(&chat, c.match);
        ASSERT_TRUE(label);
        // QFontInfo tells the size really used, so a size set in points is compared in pixels as
        // well.
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), c.pixels);
    }
    // A tile paints its label itself.
    for (Tile *tile : chat.greetings()->tiles()) {
        SCOPED_TRACE(tile->spec().label.toStdString());
        // The tile is drawn into a device that records each paint call, as there is no label
        // widget to ask for the font.
        df::testing::RecordingPaintDevice device(tile->size());
        tile->render(&device);
        int labels = 0;
        for (const df::testing::PaintOp &op : device.ops())
            if (op.kind == df::testing::PaintOp::Kind::Text && op.text == tile->spec().label) {
                ++labels;
                EXPECT_EQ(QFontInfo(op.font).pixelSize(), 12);
            }
        // Exactly one match is required; with none, the size check in the loop would be skipped
        // and the test would pass without testing anything.
        EXPECT_EQ(labels, 1);
    }
}

// Whatever the user has set in the pane (words, tab, preview, chosen time) stays when the friend
// changes; what belongs to the friend (name, bubbles, play) does not.
TEST_F(Chat, AnotherFriendInTheSamePaneKeepsTheInputs)
{
    // The second friend is in the world before the pane opens, so personById can find him later.
    world["connections"].push_back(person(QStringLiteral("B2"), QStringLiteral("Ben")));
    addMoment(QStringLiteral("m1"), QStringLiteral("B1"));
    ChatPane &chat = open(withSends());
    chat.composer()->setText(QStringLiteral("typed"));
    chat.tabs()->setCurrentIndex(1);
    chat.previewChip()->click();
    ASSERT_TRUE(choose(localNow().addDays(2)));
    // This moment comes after opening, so it plays and leaves a gesture running for the change of
    // friend to stop.
    addMoment(QStringLiteral("m2"), QStringLiteral("B1"));
    tick();
    ASSERT_TRUE(chat.stage()->playingGesture());

    // Set before the friend changes, to see that the setting reaches the stage and holds for the
    // next friend.
    chat.setReduceMotion(true);
    chat.setFriend(*state->personById(QStringLiteral("B2")));
    EXPECT_EQ(chat.header()->nameLabel()->text(), QStringLiteral("Ben"));
    EXPECT_TRUE(chat.stage()->friendView()->state().still);
    // Another friend's id makes the stage drop the play at once, without waiting for its timer.
    EXPECT_FALSE(chat.stage()->playingGesture());
    // Both moments are Bea's; Ben has none, so none of her bubbles may be left.
    EXPECT_TRUE(chat.conversation()->bubbles().isEmpty());
    EXPECT_EQ(chat.composer()->text(), QStringLiteral("typed"));
    EXPECT_EQ(chat.tabs()->currentIndex(), 1);
    EXPECT_TRUE(chat.previewing());
    EXPECT_TRUE(chat.chosenTime().has_value());
}

} // namespace
} // namespace df

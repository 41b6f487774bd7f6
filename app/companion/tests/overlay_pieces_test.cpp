// The pieces the desktop overlay puts round a character, over a central state on the fake network
// and the fake clock: hug back (one hug for a double press, pressable again after a refusal, a
// failure or a throw, each press ending only itself), the missed badge's words, the bubble's
// button, a friend's quick menu and the assistant's card; and the floating panel's sums.

#include "assistant/fennet_screen.h"
#include "companion/hug_backs.h"
#include "companion/overlay_pieces.h"
#include "companion/panel_geometry.h"
#include "state/tests/fake_state.h"
#include "widgets/laid_out_label.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <df_core/async.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::run;

// The tests press for this friend. The first test also asks after "b1" and expects the same
// answer, so the case of an id must not matter when a press is looked up.
const QString kBea = QStringLiteral("B1");

class HugBackTest : public testing::FakeState
{
protected:
    HugBackTest() { answerWithWorld(QStringLiteral("POST v2/moments")); }

    // The lookup is dereferenced unchecked, so the fake world has to hold this friend by then; the
    // tests call startReady first.
    api::Profile bea() const { return *state->personById(kBea); }
    // Counts POSTs that reached the fake network, whatever their gesture or answer. A refused hug
    // counts, and a wave would too.
    size_t hugs() const { return network.to(QStringLiteral("v2/moments"), "POST").size(); }

    // Built on first use and then kept for the rest of the test. A test can therefore put another
    // state in place first, as the one without a hug in its catalogue does; built in the
    // constructor, it would have been given the earlier state.
    HugBacks &backs()
    {
        if (!made)
            made = std::make_unique<HugBacks>(*state, clock);
        return *made;
    }

    // As a member of the derived class this is destroyed before the inherited state and clock that
    // it was given.
    std::unique_ptr<HugBacks> made;
};

TEST_F(HugBackTest, TwoQuickPressesSendOneHugWithItsOwnMessage)
{
    startReady();
    // Holding the answer keeps the first send in flight, so the second press arrives while the
    // first is unfinished.
    holdNext(QStringLiteral("POST v2/moments"));
    // The presses are detached because running one to its end here would wait for an answer that
    // is released further down.
    detach(backs().press(bea()), QStringLiteral("first"));
    detach(backs().press(bea()), QStringLiteral("second"));
    drain();
    EXPECT_TRUE(backs().sent(QStringLiteral("b1")));
    network.releaseOldest(testing::Answer::json(world));
    drain();
    // An assertion rather than an expectation: the next line reads the last request, which must
    // exist.
    ASSERT_EQ(hugs(), 1u);
    const Json body = *network.to(QStringLiteral("v2/moments")).back().body;
    EXPECT_EQ(body["gesture"], "hug");
    EXPECT_EQ(body["text"], "Sending you a hug");

    // The fake clock has not moved since the answer was released, so the end of the send is time
    // 0: at 11,999 ms the button is still sent, and at 12,000 ms it is free.
    clock.advance(11999ms);
    EXPECT_TRUE(backs().sent(kBea)) << "12 s from the end of the send";
    clock.advance(1ms);
    EXPECT_FALSE(backs().sent(kBea));
}

TEST_F(HugBackTest, ARefusedOrFailedSendIsPressableAgainAtOnce)
{
    startReady();
    handlers[QStringLiteral("POST v2/moments")] = [](const testing::FakeRequest &) {
        return testing::Answer::failure(500, QStringLiteral("Nope."));
    };
    run(backs().press(bea()));
    EXPECT_FALSE(backs().sent(kBea));
    EXPECT_EQ(state->error(), QStringLiteral("Nope."));

    // Busy with another send: refused without a request.
    handlers.erase(QStringLiteral("POST v2/moments"));
    answerWithWorld(QStringLiteral("POST v2/moments"));
    holdNext(QStringLiteral("POST v2/moments"));
    // The lambda captures nothing and takes the profile and gesture by value, so they live in the
    // coroutine's own frame while the send is suspended. Captures would live in the lambda object
    // instead.
    auto other = [](AppState &s, api::Profile to, Gesture g) -> QCoro::Task<> {
        co_await s.send(std::move(to), std::move(g));
    };
    detach(other(*state, bea(), *state->catalogue().gesture(QStringLiteral("wave"))),
           QStringLiteral("other"));
    drain();
    // This press runs to its end although the wave's answer is still held, so it is turned down at
    // once rather than queued behind the other send.
    run(backs().press(bea()));
    EXPECT_FALSE(backs().sent(kBea));
    // Lets the held wave finish before the fixture is torn down.
    network.releaseOldest(testing::Answer::json(world));
    drain();
}

TEST_F(HugBackTest, ASendThatThrowsDoesNotLeaveTheButtonSent)
{
    startReady();
    // The state passes on any failure that is not the relay's own.
    int tries = 0;
    // The third argument takes the place of the state's own send. The co_return after the throw is
    // unreachable but needed: it makes the lambda a coroutine, so the exception comes out when the
    // task is awaited, not when the lambda is called.
    HugBacks throwing(*state, clock, [&](api::Profile, Gesture) -> QCoro::Task<bool> {
        ++tries;
        throw std::runtime_error("out of memory");
        co_return true;
    });
    int changes = 0;
    QObject::connect(&throwing, &HugBacks::changed, [&] { ++changes; });
    EXPECT_NO_THROW(run(throwing.press(bea())));
    EXPECT_FALSE(throwing.sent(kBea)) << "pressable again at once";
    // One failed press signals twice: when the button turns to sent and when it turns back.
    EXPECT_EQ(changes, 2);
    run(throwing.press(bea()));
    // A second try shows that the later press reached the sender and was not swallowed as a double
    // press.
    EXPECT_EQ(tries, 2);
}

TEST_F(HugBackTest, AnEarlierPressesTimeDoesNotEndALaterOne)
{
    startReady();
    // The first press is refused; the second, 3 s later, goes out and counts its own 12 s.
    handlers[QStringLiteral("POST v2/moments")] = [](const testing::FakeRequest &) {
        return testing::Answer::failure(500, QStringLiteral("Nope."));
    };
    run(backs().press(bea()));
    ASSERT_FALSE(backs().sent(kBea));
    answerWithWorld(QStringLiteral("POST v2/moments"));
    clock.advance(3s);
    run(backs().press(bea()));
    ASSERT_TRUE(backs().sent(kBea));
    clock.advance(10s); // 13 s: past 12 s from the first press
    EXPECT_TRUE(backs().sent(kBea)) << "the refused press has no time to run out";
    clock.advance(2s); // 15 s
    EXPECT_FALSE(backs().sent(kBea));
    // Two requests, because the refused press also reached the network before it was answered with
    // 500.
    EXPECT_EQ(hugs(), 2u);

    // After its time the button is pressable again and sends anew.
    run(backs().press(bea()));
    EXPECT_EQ(hugs(), 3u);
}

TEST_F(HugBackTest, NoHugInTheCatalogueSendsNothing)
{
    // The state is replaced before startReady and before the first call of backs(), so the
    // HugBacks under test is built over the catalogue that has just a wave.
    state = makeState(Catalogue::fromJson(
        R"({"gestures": [{"id": "wave", "title": "Wave", "message": "Hi"}], "sparks": []})"));
    startReady();
    run(backs().press(bea()));
    EXPECT_FALSE(backs().sent(kBea));
    EXPECT_EQ(hugs(), 0u);
}

TEST(MissedBadge, CountsWhatWasSentWhileAway)
{
    EXPECT_EQ(missedTip(1), QStringLiteral("1 thing sent while you were away"));
    EXPECT_EQ(missedTip(4), QStringLiteral("4 things sent while you were away"));
    MissedBadge badge;
    badge.setCount(4);
    EXPECT_FALSE(badge.isHidden());
    EXPECT_TRUE(badge.toolTip().contains(QStringLiteral("4 things sent while you were away")));
    // Zero hides the badge rather than showing an empty count.
    badge.setCount(0);
    EXPECT_TRUE(badge.isHidden());
}

TEST(SpeechBubble, TheButtonSendsOnlyWhilePressableAndTheWordsStayLiteral)
{
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    SpeechBubble bubble { frames };
    int pressed = 0;
    bubble.onHugBack = [&] { ++pressed; };
    // The last argument of set has three cases: false shows a button ready to press, true shows it
    // as sent, and nullopt shows none.
    bubble.set(QStringLiteral("<b>x</b> & Tom & Jerry"), 180, false);
    EXPECT_EQ(bubble.label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bubble.label()->text(), QStringLiteral("<b>x</b> & Tom & Jerry"));
    // Mouse events pass through the words to the widget beneath, so the label does not take clicks
    // meant for the bubble.
    EXPECT_TRUE(bubble.label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The bubble is not shown in this test, so isVisible would be false for its children whatever
    // their own setting; isHidden tells whether the button itself was hidden.
    ASSERT_FALSE(bubble.hugButton()->isHidden());
    EXPECT_EQ(bubble.hugButton()->text(), SpeechBubble::kHugBack);
    EXPECT_EQ(bubble.hugButton()->accessibleName(), QStringLiteral("Hug back"));
    bubble.hugButton()->click();
    EXPECT_EQ(pressed, 1);

    bubble.set(bubble.text(), 180, true);
    EXPECT_EQ(bubble.hugButton()->text(), SpeechBubble::kHugSent);
    EXPECT_EQ(bubble.hugButton()->accessibleName(), QStringLiteral("Hug sent"));
    bubble.hugButton()->click();
    EXPECT_EQ(pressed, 1) << "a sent button does nothing";

    bubble.set(bubble.text(), 180, std::nullopt);
    EXPECT_TRUE(bubble.hugButton()->isHidden());
}

// The button's fill moves from ready to sent on the frame clock, and stops there.
TEST(SpeechBubble, TheHugButtonTakesItsNewFillOnTheFrameClock)
{
    // The fills are read as text out of the button's style sheet, so these must match its spelling
    // of the colours, lower case included.
    const QString ready = QStringLiteral("#8e5bc8");
    const QString sent = QStringLiteral("#3f9e6a");
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    SpeechBubble bubble { frames };
    const auto fill = [&bubble] { return bubble.hugButton()->styleSheet(); };
    bubble.set(QStringLiteral("hi"), 180, false);
    EXPECT_TRUE(fill().contains(ready));

    bubble.set(QStringLiteral("hi"), 180, true);
    EXPECT_TRUE(fill().contains(ready)) << "it starts from the fill it had";
    // At 90 ms the fill is neither end colour, so it is on its way; at 90 + 120 = 210 ms it has
    // arrived.
    clock.advance(90ms);
    EXPECT_FALSE(fill().contains(ready)) << fill().toStdString();
    EXPECT_FALSE(fill().contains(sent)) << fill().toStdString();
    clock.advance(120ms);
    EXPECT_TRUE(fill().contains(sent)) << fill().toStdString();
    // No timer may be left once the fill has settled, or an idle bubble would go on waking the
    // application.
    EXPECT_EQ(clock.activeTimers(), 0);

    // With reduced motion the change shows at once.
    frames.setReducesMotion(true);
    // The clock is not advanced after this call, so the ready fill has to be in place when set
    // returns.
    bubble.set(QStringLiteral("hi"), 180, false);
    EXPECT_TRUE(fill().contains(ready)) << fill().toStdString();
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(SpeechBubble, ALongTextIsCutToThreeLines)
{
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    SpeechBubble bubble { frames };
    // Each four letters become three and a space, giving 100 short words, far more than three
    // lines of a 180 px bubble can hold.
    bubble.set(
        QString(400, QLatin1Char('a')).replace(QStringLiteral("aaaa"), QStringLiteral("aaa ")),
        180,
        std::nullopt);
    const QStringList lines = bubble.label()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
}

// The separator goes between copies and not after the last: "x" three times with "-" gives
// "x-x-x". So 8501 emoji get 8500 joiners and form one unbroken chain.
QString bubbleProbe(const QString &piece, int times, const QString &between = {})
{
    QStringList pieces;
    for (int i = 0; i < times; ++i)
        pieces << piece;
    return pieces.join(between);
}

// What a prober sent a friend: a thousand letters under four accents each, and eight and a half
// thousand emoji joined into one character, which held the app for 15 s and 92 s. The bubble
// shows three lines that fit, in whole code points, and no more of the text than they can hold.
TEST(SpeechBubble, AFriendsHostileTextShowsInThreeLinesThatFit)
{
    const QString rows[] = {
        bubbleProbe(QStringLiteral("a\u0301\u0301\u0301\u0301"), 1000),
        bubbleProbe(QString::fromUcs4(U"\U0001F600", 1), 8501, QStringLiteral("\u200D")),
        bubbleProbe(QStringLiteral("word "), 20000),
        bubbleProbe(QString::fromUtf8("👨‍👩‍👧‍👦🇩🇪👍🏽 a "), 30),
    };
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    for (const QString &text : rows) {
        SpeechBubble bubble { frames };
        bubble.set(text, 180, std::nullopt);
        // Measured with the label's own font, so the widths below are those of the text as it is
        // drawn.
        const QFontMetrics metrics(bubble.label()->font());
        const QString shown = bubble.label()->text();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 3);
        EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…"))) << lines.back().size();
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), 180 - 2 * 8);
        // A cut inside a surrogate pair would leave half an emoji and make the string invalid.
        EXPECT_TRUE(QStringView(shown).isValidUtf16());
        // Width alone does not bound the length, since stacked accents and joined emoji add little
        // or none. The cap is 3 * 362 = 1086 UTF-16 units, against 100,000 in the row of words.
        EXPECT_LE(shown.size(), 3 * (2 * 180 + 2));
        EXPECT_EQ(bubble.text(), text) << "the whole text stays for assistive technology";
    }
}

// A moment full of flags, toned hands and families: the bubble lays its lines out once, however
// often the overlay paints it.
TEST(SpeechBubble, AFriendsEmojiAreLaidOutOnce)
{
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    SpeechBubble bubble { frames };
    const QString text
        = bubbleProbe(QString::fromUtf8("🇩🇪👍🏽👨‍👩‍👧‍👦"), 40);
    bubble.set(text, 220, std::nullopt);
    // Setting the same text and width again must not cause a second layout.
    bubble.set(text, 220, std::nullopt);
    // Grabbing renders the bubble into a pixmap, which makes it paint without being on screen.
    for (int i = 0; i < 3; ++i)
        bubble.grab();
    const auto *label = qobject_cast<const LaidOutLabel *>(bubble.label());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->layoutsMade(), 1);
    EXPECT_EQ(label->text().split(QLatin1Char('\n')).size(), 3);
}

TEST(QuickMenu, OffersWaveHugAndChatWithTheNameAsItIs)
{
    // The caller owns the menu it gets back.
    std::unique_ptr<QMenu> menu(quickMenuFor(QStringLiteral("Tom & Jerry <b>")));
    QStringList items;
    QStringList values;
    for (QAction *action : menu->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        values << action->data().toString();
    }
    // A menu reads one "&" as a shortcut mark; doubled, it shows one.
    EXPECT_EQ(items,
              QStringList({ QStringLiteral("Wave to Tom && Jerry <b>"),
                            QStringLiteral("Send a hug ♡"),
                            QStringLiteral("-"),
                            QStringLiteral("Open chat") }));
    // The data of an action names the choice apart from its wording; the separator carries none
    // and reads as empty.
    EXPECT_EQ(
        values,
        QStringList(
            { QStringLiteral("wave"), QStringLiteral("hug"), QString(), QStringLiteral("open") }));
    // Qt derives the icon text from the action's text with the shortcut marks removed, so the
    // doubled "&" comes out single, as a user sees it.
    EXPECT_EQ(menu->actions()[0]->iconText(), QStringLiteral("Wave to Tom & Jerry <b>"));
}

class FennetCard : public testing::FakeState
{
protected:
    // Has to stay declared before the reference below, which is bound by calling make() on it;
    // members are initialised in order of declaration.
    fennet::testing::FennetWorld fennetWorld { clock };
    FennetStore &fennet = fennetWorld.make();
};

TEST_F(FennetCard, TheCloseCornerShowsOnlyUntilTheAssistantIsSetUp)
{
    startReady();
    run(fennet.init());
    int closes = 0;
    kit::FrameClock frames { clock };
    FennetPanel panel(fennet, *state, frames, nullptr, [&] { ++closes; });
    panel.resize(380, 480);
    panel.show();
    ASSERT_FALSE(fennet.isSetUp());
    EXPECT_FALSE(panel.closeCorner()->isHidden());
    // QRect's right() is the last pixel inside, left + width - 1, so a gap of 4 in a width of 380
    // gives 375.
    EXPECT_EQ(panel.closeCorner()->geometry().right(), 380 - 4 - 1);
    EXPECT_EQ(panel.closeCorner()->geometry().top(), 4);
    panel.closeCorner()->click();
    EXPECT_EQ(closes, 1);

    // The panel is not told about the set-up by the test; it has to follow the store and hide the
    // corner by itself.
    run(fennet.connectHosted());
    ASSERT_TRUE(fennet.isSetUp());
    EXPECT_TRUE(panel.closeCorner()->isHidden());
}

// One row of a table: a rectangle, the offset applied to it and the result. The offset shifts the
// panel in the moves and changes its size in the resizes.
struct PanelMove
{
    const char *what;
    QRectF from;
    QPointF by;
    QRectF to;
};

TEST(PanelGeometry, FirstPlaceMovesAndResizes)
{
    // The panel is centred: (1920 - 1100) / 2 = 410 and (1040 - 780) / 2 = 130.
    EXPECT_EQ(panel::place({ 0, 0, 1920, 1040 }), QRectF(410, 130, 1100, 780));
    // The width fits, but 780 does not fit into 680, and the height comes down to 640.
    EXPECT_EQ(panel::place({ 0, 40, 1280, 680 }).size(), QSizeF(1100, 640));
    EXPECT_EQ(panel::place({ 0, 0, 600, 400 }), QRectF(0, 0, 600, 400)) << "a small area is filled";

    const QSizeF overlay { 1920, 1080 };
    // Limits are set by what stays in view. Far left, -980 + 1100 leaves 120 px; far right, 1920 -
    // 120 = 1800. Downwards, 1080 - 1046 leaves 34 px of the panel's top to drag it back by.
    const PanelMove moves[] = {
        { "far left keeps 120 px",
          { 410, 130, 1100, 780 },
          { -5000, 0 },
          { -980, 130, 1100, 780 } },
        { "far right keeps 120 px",
          { 410, 130, 1100, 780 },
          { 5000, 0 },
          { 1800, 130, 1100, 780 } },
        { "up stops at the top", { 410, 130, 1100, 780 }, { 0, -500 }, { 410, 0, 1100, 780 } },
        { "down keeps the title bar",
          { 410, 130, 1100, 780 },
          { 0, 5000 },
          { 410, 1046, 1100, 780 } },
        { "within bounds", { 410, 130, 1100, 780 }, { 10, 10 }, { 420, 140, 1100, 780 } },
    };
    for (const PanelMove &m : moves)
        EXPECT_EQ(panel::moved(m.from, m.by, overlay), m.to) << m.what;

    // The top left corner stays put. Shrinking by 900 would give 200 x -120 and is raised to 720 x
    // 520; growing stops at 410 + 1510 = 1920 and 130 + 950 = 1080. In the last row the minimum
    // wins over the edge: 1500 + 720 = 2220 lies past the overlay's right.
    const PanelMove resizes[] = {
        { "never below 720 x 520",
          { 410, 130, 1100, 780 },
          { -900, -900 },
          { 410, 130, 720, 520 } },
        { "never past the right and bottom",
          { 410, 130, 1100, 780 },
          { 900, 900 },
          { 410, 130, 1510, 950 } },
        { "720 x 520 always allowed",
          { 1500, 700, 720, 520 },
          { 100, 100 },
          { 1500, 700, 720, 520 } },
    };
    for (const PanelMove &r : resizes)
        EXPECT_EQ(panel::resized(r.from, r.by, overlay), r.to) << r.what;
}

TEST(PanelGeometry, MaximiseFillsTheWorkAreaAndComesBack)
{
    const QRectF work { 0, 0, 1920, 1040 };
    std::optional<QRectF> last;
    const QRectF moved { 100, 100, 900, 600 };
    // The first toggle stores the current rectangle in last and returns the work area. The second
    // finds the panel equal to the work area and returns what was stored; that comparison tells
    // the two directions apart, with no flag passed.
    const QRectF big = panel::maximiseToggled(moved, work, last);
    EXPECT_EQ(big, work) << "the work area, not the whole overlay";
    EXPECT_EQ(panel::maximiseToggled(big, work, last), moved);
    EXPECT_EQ(last, moved) << "restoring keeps what was remembered";

    std::optional<QRectF> none;
    // With the panel already equal to the work area this counts as restoring, but nothing was
    // remembered, so the result is place(work), here 410, 130 and 1100 x 780.
    EXPECT_EQ(panel::maximiseToggled(work, work, none), panel::place(work))
        << "a panel moved to exactly the work area goes to the first place";
}

} // namespace
} // namespace df

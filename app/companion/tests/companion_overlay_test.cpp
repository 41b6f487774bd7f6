// The overlay widget over a central state on the fake network, a controller on a recording
// window host and the fake clocks: characters kept across changes and nothing painted for a
// change that moves nothing, taps (chat, replay, the assistant), the badge, dragging with the
// 5 s settle and the spot stored, the quick menu without a nested loop, what takes clicks, the
// chat, cards and bubbles as they show clear of one another, and the pictures people wear.

#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "avatars/character_view.h"
#include "companion/companion_overlay.h"
#include "companion/mini_chat.h"
#include "companion/overlay_pieces.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/tests/recording_host.h"
#include "frame/preferences.h"
#include "reminders/reminder_popups.h"
#include "reminders/reminders.h"
#include "state/tests/fake_state.h"
#include "tests/themed.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolTip>
#include <df_build/paths.h>
#include <df_core/async.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::run;

// Adds the overlay and what it needs to the fake state. A test first changes the world, marks,
// handlers or catalogue, then calls open(), which signs in and builds the overlay from them. After
// that it moves the fake clock and calls settle() before looking at the result.
class Overlay : public testing::FakeState
{
protected:
    Overlay()
    {
        // The loader is shared by the whole process, so the destructor takes it away again. A file
        // that cannot be opened gives no picture instead of an empty one.
        AssetPictures::setDefaultLoader([](const QString &key) -> std::optional<QByteArray> {
            QFile file(df::paths::bundleData() + QStringLiteral("/") + key);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return file.readAll();
        });
        answerWithWorld(QStringLiteral("POST v2/moments"));
        controller.setTrayAvailable(true);
        // Joins Bea, who is B1 in the fake world, so with the user's own character three are
        // shown.
        world["connections"].push_back(
            testing::person(QStringLiteral("C1"), QStringLiteral("Cyd")));
    }

    ~Overlay() override
    {
        // The overlay was built on references to the members below, and this body runs before they
        // are destroyed. A test that gives the overlay a local parent must take it back first, or
        // the parent would delete it too.
        delete overlay;
        AssetPictures::setDefaultLoader({});
    }

    // Signed in, floating over a laid-out overlay, the overlay widget in the window.
    CompanionOverlay &open(QWidget *parent = nullptr)
    {
        // The order matters: the reminders are built on the state, which a test may have replaced
        // before this call, and the overlay is built on the reminders. The close request makes the
        // companion float, because the fixture has a tray.
        startReady();
        run(fennet.init());
        reminders = std::make_unique<ReminderCenter>(prefs, *state, clock);
        run(controller.closeRequested());
        run(controller.apply(DesiredOverlay { false }));
        overlay = new CompanionOverlay(
            { *reminders, controller, *state, device, feed, fennet, clock, frames }, parent);
        // The same size as the screen, so that positions in the layout and in the widget agree
        // until the view shrinks.
        overlay->resize(1920, 1080);
        overlay->show();
        settle();
        return *overlay;
    }

    // The relay lists and serves a picture worn by the signed-in user.
    void wearMyPicture()
    {
        // A round face on a transparent ground, so the picture has an outline of its own to show.
        QImage mine(256, 256, QImage::Format_ARGB32);
        mine.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&mine);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0xE0, 0x70, 0x20));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(28, 28, 200, 200));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(80, 90, 30, 30));
            p.drawEllipse(QRectF(146, 90, 30, 30));
        }
        // Filled through a buffer that is closed at the end of its block; the handler below then
        // keeps its own copy of the bytes.
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            mine.save(&buffer, "PNG");
        }
        // The list names one picture, "main", for ME alone, so nobody else wears one. The picture
        // itself is served under the lower-case id.
        handlers[QStringLiteral("GET v2/avatars")] = [](const testing::FakeRequest &) {
            return testing::Answer::json(Json { { "ME", { { "main", "h1" } } } });
        };
        handlers[QStringLiteral("GET v2/avatar/me/main")] = [png](const testing::FakeRequest &) {
            return testing::Answer { 200, png };
        };
    }

    // Opened, then placed on a painted desk the size of the screen, as the app's layers are.
    void openOnDesk(QWidget &desk)
    {
        // open() shows the overlay without a parent, and setParent hides a widget, so callers have
        // to show it again. They also have to unparent it before the desk goes out of scope.
        desk.resize(1920, 1080);
        desk.setObjectName(QStringLiteral("desk"));
        desk.setStyleSheet(QStringLiteral("QWidget#desk { background: #3A6EA5; }"));
        open();
        overlay->setParent(&desk);
        overlay->move(0, 0);
    }

    // Handling events can start new tasks, so tasks are drained both before and after.
    void settle()
    {
        drain();
        QCoreApplication::processEvents();
        drain();
    }

    // Points into the overlay's present layout, so copy what you need before anything lays it out
    // again. Null when nobody with that id is shown.
    const OverlayCharacter *shown(const QString &id) const
    {
        for (const OverlayCharacter &c : overlay->layout().characters)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    // The app's look: the overlay's windows take the app's style sheet.
    testing::Themed themed;
    // Each test gets a fresh preferences file, so a spot stored by one test is not seen by
    // another.
    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    DevicePrefs device { prefs };
    CompanionFeed feed { clock };
    kit::FrameClock frames { clock };
    testing::RecordingHost host;
    MotionBudget budget { clock };
    CompanionController controller { host, clock, budget };
    fennet::testing::FennetWorld fennetWorld { clock };
    // Refers to a store made by the world above, which therefore has to be declared first.
    FennetStore &fennet = fennetWorld.make();
    std::unique_ptr<ReminderCenter> reminders;
    CompanionOverlay *overlay = nullptr;
};

// Follows one friend's view through the click area, the shrunken window, a run of changes and a
// gesture. The same pointer is expected all the way, since a new view would restart her movement.
TEST_F(Overlay, CharactersKeepTheirViewsAndAChangeThatMovesNothingPaintsNothing)
{
    open();
    ASSERT_EQ(overlay->layout().characters.size(), 3) << "Bea, Cyd and me";
    CharacterView *bea = overlay->characterView(QStringLiteral("B1"));
    ASSERT_TRUE(bea);
    ASSERT_TRUE(controller.hasHitTest());
    const QPointF onBea = shown(QStringLiteral("B1"))->hit.center();
    EXPECT_TRUE(controller.takesClicksAt(onBea));
    EXPECT_FALSE(controller.takesClicksAt({ 900, 300 })) << "empty overlay lets clicks through";
    // Until this has passed, the window still covers the whole overlay.
    clock.advance(1500ms); // the controller shrinks the window after a while
    settle();
    // The layout's view may reach past the screen, so it is clipped before it is compared with
    // what the controller holds.
    ASSERT_TRUE(overlay->layout().view && controller.view());
    EXPECT_TRUE(
        controller.view()->contains(overlay->layout().view->intersected(QRectF(0, 0, 1920, 1080))))
        << "handed over";

    // Lets movement left over from opening finish, so that it is not counted as a paint below.
    clock.advance(1min);
    // The characters' own idle motion runs on real time: at rest, only what the changes do
    // paints, however slow the machine.
    MotionBudget::instance().setPaused(true);
    // The budget is shared by the process, and a failed ASSERT returns early; the guard resumes it
    // in either case.
    const auto resume = qScopeGuard([] { MotionBudget::instance().setPaused(false); });
    settle();
    // The baseline: thirty rounds of two signals each must leave this number as it is.
    const int paints = overlay->paints();
    for (int i = 0; i < 30; ++i) {
        Q_EMIT state->changed();
        Q_EMIT device.changed();
        settle();
    }
    EXPECT_EQ(overlay->characterView(QStringLiteral("B1")), bea) << "kept, not made anew";
    EXPECT_EQ(overlay->paints(), paints);

    // A wave from Bea: she acts it out, comes out from the edge and says it.
    feed.add(QStringLiteral("b1"), *state->catalogue().gesture(QStringLiteral("wave")), {});
    // The feed was given "b1" and the bubble is found under "B1", so letter case in an id must not
    // matter.
    settle();
    EXPECT_EQ(overlay->characterView(QStringLiteral("B1")), bea);
    EXPECT_EQ(bea->state().gesture->id, QStringLiteral("wave"));
    ASSERT_TRUE(overlay->bubble(QStringLiteral("B1")));
    EXPECT_EQ(overlay->bubble(QStringLiteral("B1"))->text(), QStringLiteral("Hello there!"));
    EXPECT_FALSE(overlay->bubble(QStringLiteral("B1"))->hugButton()->isHidden());
}

// Decides whose words a bubble shows: a friend's are replaced while the private preview is on, and
// the user's own are shown as written. Without words the gesture's message is used, and without
// that there is no bubble.
TEST_F(Overlay, BubblesFollowThePrivatePreviewAndTheGesturesMessage)
{
    world["profile"]["privatePreview"] = true;
    // Brings its own catalogue because it needs a gesture with an empty message, hush. It is made
    // after the profile is changed and before open() uses it.
    state = makeState(Catalogue::fromJson(R"({"gestures": [
        {"id": "wave", "title": "Wave", "message": "Hello there!"},
        {"id": "hush", "title": "Hush", "message": ""},
        {"id": "hug", "title": "Hug", "message": "Sending you a hug"}], "sparks": []})"));
    open();
    const Gesture wave = *state->catalogue().gesture(QStringLiteral("wave"));
    const Gesture hush = *state->catalogue().gesture(QStringLiteral("hush"));
    // Both waves carry words, so the fixed text in Bea's bubble can come only from the preview
    // setting.
    feed.add(QStringLiteral("B1"), wave, QStringLiteral("my secret words"));
    feed.add(testing::kMe, wave, QStringLiteral("what I sent"));
    settle();
    ASSERT_TRUE(overlay->bubble(QStringLiteral("B1")));
    EXPECT_EQ(overlay->bubble(QStringLiteral("B1"))->text(),
              QStringLiteral("A little moment for you"));
    ASSERT_TRUE(overlay->bubble(testing::kMe));
    EXPECT_EQ(overlay->bubble(testing::kMe)->text(), QStringLiteral("what I sent"));
    EXPECT_TRUE(overlay->bubble(testing::kMe)->hugButton()->isHidden()) << "no hug back for mine";

    world["profile"]["privatePreview"] = false;
    // Gives the state time to take up the changed profile before the next wave arrives.
    clock.advance(1s);
    settle();
    feed.add(QStringLiteral("B1"), wave, QString());
    settle();
    EXPECT_EQ(overlay->bubble(QStringLiteral("B1"))->text(), QStringLiteral("Hello there!"))
        << "no words: the gesture's message";
    // Follows directly on a wave that did show a bubble, so the old bubble has to go as well.
    feed.add(QStringLiteral("B1"), hush, QString());
    settle();
    EXPECT_FALSE(overlay->bubble(QStringLiteral("B1"))) << "no words, no message: no bubble";
    // Each character brings one click box and a hug-back button one more, so equal numbers mean
    // that no button's box was left behind.
    EXPECT_EQ(overlay->layout().hits.size(), overlay->layout().characters.size())
        << "and no hug-back box";
}

TEST_F(Overlay, WithoutAHugGestureNoBubbleOffersHugBack)
{
    // Only wave is known, so a hug-back button would have nothing to send.
    state = makeState(Catalogue::fromJson(
        R"({"gestures": [{"id": "wave", "title": "Wave", "message": "Hi"}], "sparks": []})"));
    open();
    feed.add(QStringLiteral("B1"),
             *state->catalogue().gesture(QStringLiteral("wave")),
             QStringLiteral("hello"));
    settle();
    ASSERT_TRUE(overlay->bubble(QStringLiteral("B1")));
    // isHidden looks at the button's own flag; isVisible would also be false merely because a
    // parent is hidden.
    EXPECT_TRUE(overlay->bubble(QStringLiteral("B1"))->hugButton()->isHidden());
}

// Goes through a tap's outcomes in turn, each starting from what the tap before it left behind, so
// the steps cannot be reordered freely.
TEST_F(Overlay, TapsOpenTheChatTheAssistantOrTheApp)
{
    open();
    // Given in lower case, while the chat is named with the id as the state spells it.
    overlay->tap(QStringLiteral("b1"));
    ASSERT_TRUE(overlay->chat());
    EXPECT_EQ(overlay->chat()->objectName(), QStringLiteral("chat-B1"));
    // The chat lies outside the characters' boxes, so it needs its own place in the click area or
    // the pointer would fall through it.
    EXPECT_TRUE(controller.takesClicksAt(overlay->layout().chat->center()));
    overlay->tap(QStringLiteral("C1"));
    settle();
    EXPECT_EQ(overlay->chat()->objectName(), QStringLiteral("chat-C1")) << "another friend's chat";
    // The same friend again closes the chat, where another friend's tap replaced it.
    overlay->tap(QStringLiteral("C1"));
    settle();
    EXPECT_FALSE(overlay->chat());

    // The own character switches the assistant's panel: the first tap opens it and the second
    // closes it.
    overlay->tap(testing::kMe);
    EXPECT_TRUE(controller.fennetOpen());
    settle();
    EXPECT_TRUE(overlay->fennetPanel());
    overlay->tap(testing::kMe);
    EXPECT_FALSE(controller.fennetOpen());

    // The assistant is closed at this point, so the tap below can only act on its being turned
    // off.
    run(fennet.setEnabled(false));
    overlay->tap(testing::kMe);
    settle();
    EXPECT_TRUE(controller.panelOpen()) << "without the assistant, the own character opens the app";
}

// Missed moments change what a tap does: the first one plays them and clears the badge, and only
// the next opens the chat.
TEST_F(Overlay, MissedMomentsShowABadgeAndATapReplaysThem)
{
    // Four moments from Bea at times 1000 to 1003, all later than the mark of 10, so all four
    // count as missed.
    for (int i = 0; i < 4; ++i)
        world["moments"].push_back(testing::moment(QStringLiteral("M%1").arg(i),
                                                   QStringLiteral("B1"),
                                                   testing::kMe,
                                                   1000 + i,
                                                   QString(),
                                                   QStringLiteral("while away %1").arg(i)));
    marks[testing::kMe] = 10; // the last moment seen is older than these
    open();
    ASSERT_EQ(state->missedFrom(QStringLiteral("B1")).size(), 4);
    MissedBadge *badge = overlay->badge(QStringLiteral("B1"));
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_TRUE(badge->toolTip().contains(QStringLiteral("4 things sent while you were away")));
    // Bea peeks, partly off the edge: the badge sits on what shows of her, where the window
    // takes the pointer.
    const OverlayCharacter *bea = shown(QStringLiteral("B1"));
    ASSERT_TRUE(bea && bea->peeking);
    const QPoint onBadge = badge->geometry().center();
    // The badge is placed in the widget's coordinates and the hit box in the overlay's; adding
    // origin() brings the two together.
    EXPECT_TRUE(bea->hit.contains(QRectF(badge->geometry()).translated(overlay->origin())))
        << "badge at " << badge->y() << " + " << overlay->origin().y() << ", shown from "
        << bea->hit.top();
    EXPECT_TRUE(controller.takesClicksAt(QPointF(onBadge) + overlay->origin()));
    // The pointer resting on the badge shows that tooltip, though the badge lets clicks through
    // to the character: the event goes where the application sends it.
    QWidget *under = overlay->childAt(onBadge);
    // childAt passes over children that let the mouse through and gives null when nothing else is
    // there; the overlay itself then receives the event.
    QWidget *receiver = under ? under : overlay;
    // Carries the position twice, in the receiver's coordinates and on the screen, as a real
    // tooltip event does.
    QHelpEvent resting(
        QEvent::ToolTip, receiver->mapFrom(overlay, onBadge), overlay->mapToGlobal(onBadge));
    QApplication::sendEvent(receiver, &resting);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("4 things sent while you were away")))
        << QToolTip::text().toStdString();
    // The tooltip belongs to the whole application, so it is put away before the test goes on.
    QToolTip::hideText();

    overlay->tap(QStringLiteral("B1"));
    settle();
    EXPECT_FALSE(overlay->chat()) << "a replay, not the chat";
    EXPECT_TRUE(state->missedFrom(QStringLiteral("B1")).isEmpty());
    // The badge may be gone or only hidden; either will do.
    EXPECT_FALSE(overlay->badge(QStringLiteral("B1"))
                 && !overlay->badge(QStringLiteral("B1"))->isHidden());
    overlay->tap(QStringLiteral("B1"));
    EXPECT_TRUE(overlay->chat()) << "the next tap opens the chat";
}

// A drop has two outcomes: far from the edges the character stands upright for five seconds before
// it is docked, while close to an edge it is docked straight away. The stored spot shows which one
// happened.
TEST_F(Overlay, ADroppedCharacterWaitsFiveSecondsMidScreenAndSnapsAtOnceNearAnEdge)
{
    open();
    // A copy, because dragging changes the layout it was read from.
    const QRectF start = shown(QStringLiteral("B1"))->box;
    overlay->startDrag(QStringLiteral("B1"));
    EXPECT_TRUE(controller.interacting());
    overlay->dragBy({ 10, 0 });
    // dragBy takes an offset from the present place, so successive calls add up.
    EXPECT_EQ(shown(QStringLiteral("B1"))->box.topLeft(), start.topLeft() + QPointF(10, 0));
    overlay->dragBy({ -400, -200 }); // mid-screen, nearest the bottom edge
    overlay->drop();
    settle();
    EXPECT_FALSE(controller.interacting());
    // No view means the window is not shrunk.
    EXPECT_FALSE(overlay->layout().view) << "the whole overlay while it waits";
    EXPECT_EQ(shown(QStringLiteral("B1"))->quarterTurns, 0) << "upright where it was dropped";
    // One millisecond short of five seconds must store nothing; the single one that follows
    // completes the wait.
    clock.advance(4999ms);
    settle();
    EXPECT_FALSE(device.settings().spotOf(QStringLiteral("B1")));
    clock.advance(1ms);
    settle();
    ASSERT_TRUE(device.settings().spotOf(QStringLiteral("B1")));
    EXPECT_EQ(device.settings().spotOf(QStringLiteral("B1"))->edge(), DockEdge::bottom);
    EXPECT_TRUE(overlay->moving()) << "it glides to its edge";
    EXPECT_TRUE(overlay->layout().view);

    // Dropped 20 px from the left edge: on its side at once.
    overlay->startDrag(QStringLiteral("C1"));
    const QRectF c = shown(QStringLiteral("C1"))->box;
    // The offset is the wanted corner less the present one, which puts the box exactly at (20,
    // 400).
    overlay->dragBy(QPointF(20, 400) - c.topLeft());
    overlay->drop();
    settle();
    ASSERT_TRUE(device.settings().spotOf(QStringLiteral("C1")));
    EXPECT_EQ(device.settings().spotOf(QStringLiteral("C1"))->edge(), DockEdge::left);
    // One quarter turn is how a character stands at the left edge, against none for Bea waiting
    // upright.
    EXPECT_EQ(shown(QStringLiteral("C1"))->quarterTurns, 1);
}

// The first drop would settle at 5 s. Bea is picked up at 3 s and held until 6 s, so a settle that
// had not been cancelled would have stored a spot by then.
TEST_F(Overlay, PickingUpAWaitingCharacterCancelsItsSettle)
{
    open();
    overlay->startDrag(QStringLiteral("B1"));
    overlay->dragBy({ -600, -500 });
    overlay->drop();
    clock.advance(3s);
    overlay->startDrag(QStringLiteral("B1"));
    clock.advance(3s);
    settle();
    EXPECT_FALSE(device.settings().spotOf(QStringLiteral("B1"))) << "the first settle is off";
    overlay->drop();
    // The wait starts afresh with the second drop, so the full five seconds are needed again.
    clock.advance(5s);
    settle();
    EXPECT_TRUE(device.settings().spotOf(QStringLiteral("B1")));
}

// Runs the menu as a task beside the test, which can then look at it, choose an item and close it
// from the same thread.
TEST_F(Overlay, TheQuickMenuSendsAHugWithoutANestedLoop)
{
    open();
    bool finished = false;
    // Takes the overlay and the flag by reference, so both must live until the task ends. The flag
    // turns true only once quickMenu has finished, not when the menu appears.
    auto running = [](CompanionOverlay &o, bool &done) -> QCoro::Task<> {
        co_await o.quickMenu(QStringLiteral("B1"), QPoint(100, 100));
        done = true;
    };
    // Started without waiting for it; awaiting here would block until somebody closed the menu.
    detach(running(*overlay, finished), QStringLiteral("menu"));
    settle();
    EXPECT_TRUE(overlay->menuOpen());
    EXPECT_TRUE(controller.interacting());
    EXPECT_FALSE(controller.view()) << "the whole overlay while the menu shows";
    auto *menu = qobject_cast<QMenu *>(overlay->shownMenu());
    ASSERT_TRUE(menu) << "shown, and this test still runs: no nested loop";
    QStringList items;
    // Separators are left out, so the list holds just what a person can choose.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items,
              (QStringList { QStringLiteral("Wave to Bea"),
                             QStringLiteral("Send a hug ♡"),
                             QStringLiteral("Open chat") }));
    // The index counts separators too; the hug is the second entry because none comes before it.
    menu->actions()[1]->trigger();
    // Triggering an action from code does not close the menu, and the task is still waiting for
    // that.
    menu->close();
    settle();
    EXPECT_TRUE(finished);
    const auto sends = network.to(QStringLiteral("v2/moments"), "POST");
    // Exactly one: choosing and then closing must not send twice.
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends.back().body->at("gesture"), "hug");
    EXPECT_FALSE(overlay->menuOpen());
    EXPECT_FALSE(controller.interacting());
}

// Sets up a busy desktop with friends on different edges, a missed moment, two bubbles and an open
// chat, and saves it as a picture. The checks are few; the layout itself is for the eye.
TEST_F(Overlay, ASheetOfTheDesktopForAPersonToLookAt)
{
    for (const char *id : { "D1", "E1", "F1" })
        world["connections"].push_back(testing::person(
            QString::fromLatin1(id), QStringLiteral("Friend %1").arg(QLatin1String(id))));
    world["moments"].push_back(testing::moment(QStringLiteral("M1"),
                                               QStringLiteral("E1"),
                                               testing::kMe,
                                               1000,
                                               QString(),
                                               QStringLiteral("x")));
    marks[testing::kMe] = 10;
    // Stored before the overlay is made, so D1 starts at the left edge and has nothing to glide
    // to.
    device.update(
        device.settings().withSpot(QStringLiteral("D1"), DockPlacement(DockEdge::left, 0.4)));
    QWidget desk;
    openOnDesk(desk);
    feed.add(QStringLiteral("B1"),
             *state->catalogue().gesture(QStringLiteral("hug")),
             QStringLiteral("thinking of you"));
    // An ampersand and a tag in the words, to show that the label keeps them unchanged.
    feed.add(QStringLiteral("D1"),
             *state->catalogue().gesture(QStringLiteral("wave")),
             QStringLiteral("Tom & Jerry <b>x</b>"));
    overlay->tap(QStringLiteral("C1"));
    desk.show();
    overlay->show();
    settle();
    // Longer than the 1.5 s after which the window is seen shrunk in the first test.
    clock.advance(2s);
    settle();
    // The window covers only the view now; the content is shifted by its corner.
    overlay->move(overlay->origin().toPoint());
    const QString shots = df::paths::screenshots();
    QDir().mkpath(shots);
    EXPECT_TRUE(desk.grab().save(shots + QStringLiteral("/overlay-desktop.png")));
    ASSERT_TRUE(overlay->bubble(QStringLiteral("D1")));
    EXPECT_EQ(overlay->bubble(QStringLiteral("D1"))->label()->text(),
              QStringLiteral("Tom & Jerry <b>x</b>"));
    // The desk is a local and would delete its children; the fixture deletes the overlay itself.
    overlay->setParent(nullptr);
}

// What shows on the overlay widget, each named, in the widget's pixels: the chat, each reminder
// card and the notice, each bubble's words and hug-back button.
QList<QPair<QString, QRect>> shownPieces(const CompanionOverlay &overlay)
{
    // Measures the real widgets instead of the planned layout, so a widget that outgrew its place
    // shows up as an overlap.
    QList<QPair<QString, QRect>> pieces;
    // Skips what is missing or not on screen, which is why the caller also checks how many pieces
    // it got.
    const auto add = [&](const QString &name, const QWidget *w) {
        if (w && w->isVisible())
            pieces.append({ name, QRect(w->mapTo(&overlay, QPoint()), w->size()) });
    };
    add(QStringLiteral("chat"), overlay.chat());
    if (ReminderPopups *popups = overlay.popups()) {
        for (ReminderCard *card : popups->cards())
            add(QStringLiteral("card ") + card->reminder().text, card);
        // Whatever sits directly in the pop-ups and is not a card counts as the notice, so another
        // direct child would change the count.
        for (QWidget *w : popups->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<ReminderCard *>(w))
                add(QStringLiteral("notice"), w);
    }
    for (const OverlayBubble &b : overlay.layout().bubbles) {
        if (SpeechBubble *bubble = overlay.bubble(b.id)) {
            add(QStringLiteral("words of ") + b.id, bubble->label());
            add(QStringLiteral("hug back of ") + b.id, bubble->hugButton());
        }
    }
    return pieces;
}

// Opens the chat with D1 at each of the four edges while a reminder, a notice and three bubbles
// compete for the room, and requires that no two pieces overlap. One overlay serves all four
// rounds, so each also tests the move from the edge before.
TEST_F(Overlay, TheChatCardsAndBubblesShowClearOfOneAnotherWithTheChatAtEachEdge)
{
    // Eight gestures: more chips than one line of the chat holds.
    state = makeState(Catalogue::fromJson(R"({"gestures": [
        {"id": "wave", "title": "Wave", "message": "Hello there!"},
        {"id": "hug", "title": "Hug", "message": "Sending you a hug"},
        {"id": "cookie", "title": "Cookie", "message": "A cookie for you"},
        {"id": "highfive", "title": "High five", "message": "Up high!"},
        {"id": "thinking", "title": "Thinking of you", "message": "Thinking of you"},
        {"id": "night", "title": "Good night", "message": "Sleep well"},
        {"id": "coffee", "title": "Coffee break?", "message": "Coffee?"},
        {"id": "cake", "title": "Tea & cake", "message": "Tea time"}], "sparks": []})"));
    for (const char *id : { "D1", "E1" })
        world["connections"].push_back(testing::person(
            QString::fromLatin1(id), QStringLiteral("Friend %1").arg(QLatin1String(id))));
    struct EdgeCase
    {
        const char *name;
        DockPlacement spot; // of Dee, whose chat is open
    };
    const EdgeCase cases[] = {
        { "bottom", DockPlacement(DockEdge::bottom, 0.5) },
        { "top", DockPlacement(DockEdge::top, 0.45) },
        { "left", DockPlacement(DockEdge::left, 0.6) },
        { "right", DockPlacement(DockEdge::right, 0.9) },
    };
    QWidget desk;
    openOnDesk(desk);
    desk.show();
    overlay->show();
    const Gesture hug = *state->catalogue().gesture(QStringLiteral("hug"));
    // Due a second ago, so its card shows from the first round on.
    reminders->add({ QStringLiteral("R1"),
                     QStringLiteral("Stretch your legs and drink some water"),
                     clock.now().addSecs(-1),
                     std::nullopt });
    for (const EdgeCase &c : cases) {
        // Puts the edge's name into each failure message within this round.
        SCOPED_TRACE(c.name);
        device.update(device.settings().withSpot(QStringLiteral("D1"), c.spot));
        for (const QString &id : { QStringLiteral("B1"), QStringLiteral("D1"), testing::kMe })
            feed.add(id, hug, QStringLiteral("thinking of you, always"), 1min);
        // A tap on the friend whose chat is open would close it, so only the first round needs
        // one.
        if (overlay->chatWith() != QStringLiteral("D1"))
            overlay->tap(QStringLiteral("D1"));
        // A notice long enough to wrap: the pop-ups are laid out at the size they show.
        run(reminders->command(QStringLiteral(
            "/remind in 10 minutes call the bakery about the cake and the candles for Saturday")));
        settle();
        clock.advance(1s); // Dee glides to her new edge
        settle();
        ASSERT_TRUE(overlay->chat() && overlay->popups());
        // Each round's command adds a reminder ten minutes ahead, and the rounds together advance
        // only a few seconds, so the first one remains the only one due.
        ASSERT_EQ(reminders->due().size(), 1);
        ASSERT_TRUE(reminders->notice());

        const QList<QPair<QString, QRect>> pieces = shownPieces(*overlay);
        // Eight in all. The own bubble has words but no hug-back button, hence three bubbles and
        // two hugs; a missing piece must fail here, or the overlap check below would pass too
        // easily.
        ASSERT_EQ(pieces.size(), 1 + 2 + 3 + 2) << "chat, card and notice, three bubbles, two hugs";
        // Starting j after i compares each pair once: 28 pairs for eight pieces.
        for (int i = 0; i < pieces.size(); ++i)
            for (int j = i + 1; j < pieces.size(); ++j)
                EXPECT_FALSE(pieces[i].second.intersects(pieces[j].second))
                    << pieces[i].first.toStdString() << " covers " << pieces[j].first.toStdString();

        // Moved into the overlay's coordinates, the ones the layout uses.
        const QRectF popups = QRectF(overlay->popups()->geometry()).translated(overlay->origin());
        // Within a pixel: the widgets stand on whole pixels.
        EXPECT_TRUE(overlay->layout().popups->adjusted(-1, -1, 1, 1).contains(popups))
            << "the pop-ups reach past their place, " << popups.height() << " px high";

        // The gestures wrap inside the card, within its rounded border.
        MiniChat *chat = overlay->chat();
        ASSERT_EQ(chat->chips().size(), 8);
        // Leaves 8 px free at the left, right and bottom.
        const QRect inside = chat->rect().adjusted(8, 0, -8, -8);
        for (QPushButton *chip : chat->chips()) {
            ASSERT_TRUE(chip->isVisible()) << chip->text().toStdString();
            EXPECT_TRUE(inside.contains(QRect(chip->mapTo(chat, QPoint()), chip->size())))
                << chip->text().toStdString() << " runs past the card";
        }
        EXPECT_TRUE(chat->input()->isVisible());

        // The widget now covers just the view, so it is moved to the view's corner to appear in
        // the right spot in the picture.
        overlay->move(overlay->origin().toPoint());
        const QString shots = df::paths::screenshots();
        QDir().mkpath(shots);
        EXPECT_TRUE(desk.grab().save(shots + QStringLiteral("/overlay-chat-") + c.name
                                     + QStringLiteral(".png")));
        // Back to the corner, so the next round starts from the same position as the first.
        overlay->move(0, 0);
    }
    overlay->setParent(nullptr);
}

// A picture from the relay replaces the drawn character, and taking it off brings the drawn one
// back on the same view.
TEST_F(Overlay, TheOwnCharacterAndFriendsWearThePicturesFriendsSee)
{
    wearMyPicture();
    // Asks the state for its relay at each call, so the store can be made before open() signs in.
    AvatarStore avatars { [this] { return state->relay(); }, clock };
    // Declared after the store, so the widgets under it are gone before the store is.
    QWidget root;
    AvatarScope::provide(&root, &avatars);
    openOnDesk(root);
    root.show();
    overlay->show();
    // The overlay already shows by now, so the picture has to reach views that were made without
    // it.
    run(avatars.refresh());
    ASSERT_TRUE(avatars.hasMain(testing::kMe));
    settle();
    settle();

    CharacterView *me = overlay->characterView(testing::kMe);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->shows(), CharacterView::Shows::uploaded) << "the picture friends see";
    // The list served above names nobody but the user.
    EXPECT_NE(overlay->characterView(QStringLiteral("B1"))->shows(), CharacterView::Shows::uploaded)
        << "Bea wears none";

    const QString shots = df::paths::screenshots();
    QDir().mkpath(shots);
    EXPECT_TRUE(root.grab().save(shots + QStringLiteral("/overlay-own-picture.png")));

    // Taking it off leaves the drawn character.
    handlers[QStringLiteral("GET v2/avatars")]
        = [](const testing::FakeRequest &) { return testing::Answer::json(Json::object()); };
    // The relay's new answer, an empty list, counts only once the store has asked again.
    run(avatars.refresh());
    settle();
    // Read through the pointer taken earlier: the view is kept and only what it shows changes.
    EXPECT_EQ(me->shows(), CharacterView::Shows::drawn);
    overlay->setParent(nullptr);
}

// Differs from the test before in that the overlay has its parent from the start and is shown
// once, inside open(). A view that looked for the store only when moved or shown again would pass
// there and fail here.
TEST_F(Overlay, TheOwnPictureShowsOnAnOverlayMadeUnderTheAppAndShownOnce)
{
    // As the app builds it: the store is provided above, the overlay is placed under it before
    // it first shows, and it is never moved or shown again.
    wearMyPicture();
    AvatarStore avatars { [this] { return state->relay(); }, clock };
    QWidget root;
    AvatarScope::provide(&root, &avatars);
    root.resize(1920, 1080);
    root.show();
    // Comes after the store is provided and the root is shown, so the overlay can find the store
    // on its first show.
    open(&root);
    run(avatars.refresh());
    settle();
    settle();

    CharacterView *me = overlay->characterView(testing::kMe);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->shows(), CharacterView::Shows::uploaded);
    // Handed back to the fixture, which deletes it, before the root is destroyed.
    overlay->setParent(nullptr);
}

// Qt hides a widget's children along with it, but not the character views, which are not the
// overlay's children. The overlay has to pass on both hiding and showing, or they would go on
// animating unseen.
TEST_F(Overlay, AHiddenOverlayHidesItsCharactersSoNoneAnimates)
{
    open();
    CharacterView *bea = overlay->characterView(QStringLiteral("B1"));
    ASSERT_TRUE(bea);
    EXPECT_TRUE(bea->isVisible());
    overlay->hide();
    EXPECT_FALSE(bea->isVisible()) << "the character is not the overlay's child: hidden with it";
    overlay->show();
    EXPECT_TRUE(bea->isVisible());
}

// Deletes the overlay while a dropped character still waits, the moment when a timer or a callback
// could outlast it.
TEST_F(Overlay, LeavingClearsTheHitTestAndDropsWaitingSettles)
{
    open();
    overlay->startDrag(QStringLiteral("B1"));
    overlay->dragBy({ -600, -500 });
    overlay->drop();
    delete overlay;
    // The fixture's destructor deletes this pointer as well, and deleting null does nothing.
    overlay = nullptr;
    // The controller lives on, so it must not keep a click test that reaches into the deleted
    // overlay.
    EXPECT_FALSE(controller.hasHitTest());
    EXPECT_FALSE(controller.interacting());
    // Past the five seconds, so a settle that was still waiting would run now and store a spot.
    clock.advance(6s);
    settle();
    EXPECT_FALSE(device.settings().spotOf(QStringLiteral("B1")));
}

} // namespace
} // namespace df

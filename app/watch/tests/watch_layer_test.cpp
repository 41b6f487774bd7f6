// The watch layer over a centre with its rooms faked: the newest invitation's card (its line, its
// host, its buttons while busy, clicks beside it reaching the app), a card that comes in anew for
// another party, the error toast, and the theatre giving way to the mini controls while floating.

#include "centre_fixture.h"
#include "paint_log.h"
#include "tests/themed.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/watch_invite_card.h"
#include "watch/watch_layer.h"
#include "watch/watch_mini.h"
#include "watch/watch_screen.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <df_build/paths.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>

namespace df {
namespace {

using testing::Centre;
using testing::drain;
using testing::kMe;
using testing::kP1;
using testing::kP2;
using testing::partyJson;
using testing::runOn;
using testing::settle;
using namespace std::chrono_literals;

class WatchLayerTest : public Centre
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    void invite(const QString &party, const QString &host, const QStringList &members = {})
    {
        Json made = partyJson(party, host, QStringLiteral("invited"));
        for (const QString &id : members)
            made["members"].push_back({ { "id", id.toStdString() } });
        world["watchParties"].push_back(made);
        nextSnapshot();
    }

    void makeLayer()
    {
        window.resize(1000, 700);
        layer = new WatchLayer(*centre, *state, frames, &window);
        layer->setGeometry(window.rect());
        window.show();
    }

    kit::FrameClock frames { clock };
    QWidget window;
    WatchLayer *layer = nullptr;
};

TEST_F(WatchLayerTest, TheNewestInvitationShowsAsACardAndOnlyTheCardTakesClicks)
{
    world["connections"].push_back(testing::person(QStringLiteral("B2"), QStringLiteral("Cal")));
    ready();
    makeLayer();
    EXPECT_FALSE(layer->showsAnything());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The host, the user (in lower case) and two more: the long line, counting the two.
    invite(kP1, QStringLiteral("B1"), { QStringLiteral("B1"), kMe.toLower(), "B2", "C9" });
    WatchInviteCard *card = layer->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->line(), "Bea wants to watch something with you and 2 more");
    EXPECT_TRUE(card->showsHost());
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock.advance(900ms); // the entrance ends
    EXPECT_NEAR(card->entrance(), 1.0, 1e-6);
    const QRect where = card->geometry();
    EXPECT_EQ(where.left(), 20);
    EXPECT_EQ(layer->height() - where.bottom() - 1, 20);
    EXPECT_EQ(where.width(), 340);
    for (QPushButton *button : { card->joinButton(), card->cameraButton(), card->notNowButton() }) {
        const QRect inCard(button->mapTo(card, QPoint()), button->size());
        EXPECT_TRUE(card->rect().contains(inCard)) << button->text().toStdString();
    }
    EXPECT_TRUE(layer->mask().contains(where.center()));
    EXPECT_FALSE(layer->mask().contains(QPoint(600, 300))) << "a click beside reaches the app";

    // Joining is waited for: Join and With camera wait, Not now does not.
    holdNext(QStringLiteral("POST v2/watch/") + kP1.toLower() + QStringLiteral("/respond"));
    card->joinButton()->click();
    drain();
    ASSERT_TRUE(centre->busy());
    EXPECT_FALSE(card->joinButton()->isEnabled());
    EXPECT_FALSE(card->cameraButton()->isEnabled());
    EXPECT_TRUE(card->notNowButton()->isEnabled());
}

TEST_F(WatchLayerTest, AnUnknownHostIsAFriendAndNotNowBringsTheNextCardInAnew)
{
    ready();
    makeLayer();
    invite(kP2, QStringLiteral("Z9"));
    invite(kP1, QStringLiteral("B1"));
    QPointer<WatchInviteCard> first = layer->card();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->party().id, kP1) << "the one the relay listed last";
    EXPECT_EQ(first->line(), "Bea wants to watch something with you");

    first->notNowButton()->click();
    drain();
    WatchInviteCard *next = layer->card();
    ASSERT_TRUE(next);
    EXPECT_NE(next, first.data());
    EXPECT_EQ(next->party().id, kP2);
    EXPECT_LT(next->entrance(), 0.5) << "a different invitation animates in anew";
    EXPECT_GT(next->drop(), 20);
    EXPECT_EQ(next->line(), "A friend wants to watch something with you");
    EXPECT_FALSE(next->showsHost()) << "only the popcorn";
}

TEST_F(WatchLayerTest, TheErrorToastShowsOverEverythingAndATapClearsIt)
{
    ready();
    makeLayer();
    respondFailure = testing::Answer::failure(409, QStringLiteral("This watch party is full."));
    invite(kP1, QStringLiteral("B1"));
    layer->card()->joinButton()->click();
    pass(200ms);
    QLabel *toast = layer->toast();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->text().startsWith("🍿 ")) << toast->text().toStdString();
    EXPECT_EQ(toast->textFormat(), Qt::PlainText);
    EXPECT_TRUE(layer->mask().contains(toast->geometry().center()));
    EXPECT_EQ(toast->geometry().top(), 16);
    EXPECT_NEAR(toast->geometry().center().x(), layer->width() / 2, 1);

    QTest::mouseClick(toast, Qt::LeftButton);
    EXPECT_FALSE(centre->error());
    EXPECT_FALSE(layer->toast());
    ASSERT_TRUE(layer->card()) << "the invitation is still there";

    // Over the theatre too.
    respondFailure.reset();
    layer->card()->joinButton()->click();
    pass(500ms);
    ASSERT_TRUE(layer->theatre());
    EXPECT_FALSE(layer->card()) << "no card while a room is open";
    EXPECT_TRUE(layer->mask().isEmpty()) << "the theatre takes the whole layer";
}

// A toast says its piece and goes: the room the relay lists no more, over the page beneath, does
// not stay there for minutes, and a newer error is shown for its own full time.
TEST_F(WatchLayerTest, TheErrorToastGoesAwayByItself)
{
    ready();
    makeLayer();
    openRoom();
    // The relay stops listing the party, two snapshots in a row.
    clock.advance(21s);
    world["watchParties"] = Json::array();
    nextSnapshot();
    nextSnapshot();
    ASSERT_FALSE(centre->room());
    ASSERT_EQ(centre->error(), testing::kNoLongerIn);
    ASSERT_TRUE(layer->toast());
    EXPECT_EQ(layer->toast()->text(), QStringLiteral("🍿 ") + testing::kNoLongerIn);
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(window.grab().save(paths::screenshots() + QStringLiteral("/watch-toast.png")));
    clock.advance(WatchLayer::kToastShown - 1s);
    drain();
    EXPECT_TRUE(layer->toast()) << "long enough to read";

    // A newer error starts the time afresh.
    respondFailure = testing::Answer::failure(409, QStringLiteral("This watch party is full."));
    invite(kP2, QStringLiteral("B1"));
    ASSERT_TRUE(layer->card());
    layer->card()->joinButton()->click();
    pass(200ms);
    ASSERT_EQ(centre->error(), QStringLiteral("This watch party is full."));
    clock.advance(WatchLayer::kToastShown - 1s);
    drain();
    ASSERT_TRUE(layer->toast());
    clock.advance(2s);
    drain();
    EXPECT_FALSE(layer->toast());
    EXPECT_FALSE(centre->error());
    EXPECT_TRUE(layer->card()) << "the invitation stays";
    EXPECT_TRUE(window.grab().save(paths::screenshots() + QStringLiteral("/watch-toast-gone.png")));
}

// A room started or joined with the camera on opens all the same where no camera opens, and the
// theatre says why nobody sees the person, as it says every other failure of the room; a camera
// that opens says nothing.
TEST_F(WatchLayerTest, ACameraAskedForThatDoesNotOpenIsToldOverTheTheatre)
{
    ready();
    makeLayer();
    struct Case
    {
        const char *name;
        bool join; // from an invitation, else a start
        bool noCamera;
    };
    for (const Case &c : { Case { "a start with the camera", false, true },
                           Case { "a join with the camera", true, true },
                           Case { "a camera that opens", false, false } }) {
        SCOPED_TRACE(c.name);
        shapeRoom = [&c](WatchRoom::Parts &parts) {
            static_cast<testing::FakeCall &>(*parts.call).noCamera = c.noCamera;
        };
        if (c.join) {
            invite(kP2, QStringLiteral("B1"));
            ASSERT_TRUE(layer->card());
            layer->card()->cameraButton()->click();
        } else {
            runOn(clock,
                  centre->startWith({ testing::profile(QStringLiteral("B1"), "Bea") }, true));
        }
        pass(500ms);
        ASSERT_TRUE(centre->room());
        ASSERT_EQ(centre->room()->status(), watch::RoomStatus::live);
        ASSERT_TRUE(layer->theatre());
        EXPECT_EQ(centre->room()->avOf(centre->room()->me()).cam, !c.noCamera);
        if (!c.noCamera) {
            EXPECT_FALSE(centre->error());
            EXPECT_FALSE(layer->toast());
        } else {
            EXPECT_FALSE(centre->error()) << "the room opened: no failure";
            EXPECT_EQ(centre->notice(), RoomCall::kNoCamera);
            ASSERT_TRUE(layer->toast());
            EXPECT_EQ(layer->toast()->text(), QStringLiteral("🍿 ") + RoomCall::kNoCamera);
            EXPECT_TRUE(layer->toast()->isVisible());
            EXPECT_TRUE(layer->theatre()->geometry().contains(layer->toast()->geometry()));
            QDir().mkpath(paths::screenshots());
            EXPECT_TRUE(window.grab().save(paths::screenshots()
                                           + QStringLiteral("/watch-no-camera-at-start.png")));
        }
        runOn(clock, centre->leave());
        world["watchParties"] = Json::array();
        nextSnapshot();
        centre->clearError();
    }
}

TEST_F(WatchLayerTest, FloatingSwapsTheTheatreForTheMiniControlsAndLeavingTakesThemAway)
{
    ready();
    makeLayer();
    openRoom();
    QWidget *theatre = layer->theatre();
    ASSERT_TRUE(theatre);
    EXPECT_FALSE(layer->mini());

    runOn(clock, centre->setFloating(true));
    EXPECT_FALSE(layer->theatre());
    ASSERT_TRUE(layer->mini());
    runOn(clock, centre->setFloating(false));
    EXPECT_EQ(layer->theatre(), theatre) << "the same room keeps its theatre";
    EXPECT_FALSE(layer->mini());

    runOn(clock, centre->leave());
    EXPECT_FALSE(layer->theatre());
    EXPECT_FALSE(layer->showsAnything());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WatchLayerTest, TabStaysInsideTheTheatre)
{
    ready();
    makeLayer();
    auto *outside = new QPushButton(QStringLiteral("app"), &window);
    outside->lower();
    openRoom();
    QWidget *theatre = layer->theatre();
    ASSERT_TRUE(theatre);
    auto *one = new QPushButton(QStringLiteral("one"), theatre);
    auto *two = new QPushButton(QStringLiteral("two"), theatre);
    one->show();
    two->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    one->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), one);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(theatre->isAncestorOf(QApplication::focusWidget())) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(theatre->isAncestorOf(QApplication::focusWidget()));
}

// A theatre that stands covers the app: a repaint inside it (here its lights) leaves the app below
// alone. While the theatre fades in, and once the room is gone, the app shows, so it is painted.
TEST_F(WatchLayerTest, TheAppBelowAStandingTheatreIsNotRepaintedWithIt)
{
    ready();
    makeLayer();
    auto *app = new QWidget(&window);
    app->setGeometry(window.rect());
    app->lower();
    app->show();
    testing::PaintLog log(window);
    auto repaintUnder = [&](QWidget &part) {
        log.clear();
        part.update();
        QApplication::processEvents();
        QApplication::processEvents();
        return log.count(app);
    };

    openRoom();
    ASSERT_TRUE(layer->screen());
    ASSERT_TRUE(layer->theatre()->graphicsEffect()) << "it fades in";
    EXPECT_GT(repaintUnder(*layer->screen()->lights()), 0) << "fading in, the app shows through";
    clock.advance(500ms);
    ASSERT_FALSE(layer->theatre()->graphicsEffect()) << "it stands once faded in";
    EXPECT_EQ(repaintUnder(*layer->screen()->lights()), 0);
    EXPECT_EQ(repaintUnder(*layer->screen()->seats()), 0);

    runOn(clock, centre->leave());
    settle();
    ASSERT_FALSE(layer->theatre());
    EXPECT_GT(repaintUnder(*layer), 0) << "with the room gone the app shows again";
}

// The app below, in one plain colour.
class GreenApp : public QWidget
{
public:
    using QWidget::QWidget;
    static constexpr QColor kColour { 0, 255, 0 };

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kColour); }
};

// What the window shows on the screen, not drawn afresh.
QImage onScreen(QWidget &window)
{
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Where `shown` is not `front` blended at `opacity` over `back`; empty if nowhere.
QString offTheBlend(const QImage &shown, const QImage &front, QColor back, double opacity)
{
    if (shown.size() != front.size())
        return QStringLiteral("sizes differ");
    QRect wrong;
    int count = 0;
    const auto off = [&](int seen, int over, int below) {
        return std::abs(seen - (opacity * over + (1 - opacity) * below)) > 12;
    };
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb on = shown.pixel(x, y);
            const QRgb over = front.pixel(x, y);
            if (off(qRed(on), qRed(over), back.red()) || off(qGreen(on), qGreen(over), back.green())
                || off(qBlue(on), qBlue(over), back.blue())) {
                wrong |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels within %2,%3 %4x%5")
        .arg(count)
        .arg(wrong.x())
        .arg(wrong.y())
        .arg(wrong.width())
        .arg(wrong.height());
}

using WatchLayerFade = WatchLayerTest;

// Half way in, the app shows through the whole theatre in the proportion of the fade, as the
// screen shows it: not black where the app was never painted beneath, and no brighter rectangle
// where a light or a seat repainted a few times over the pixels of its last frame. Standing, the
// theatre alone shows.
TEST_F(WatchLayerFade, HalfWayInTheAppShowsThroughTheTheatreEvenly)
{
    // The seated characters move on real time: at rest they cannot move between the picture on
    // the screen and the one drawn afresh, however slow the machine.
    motion::MotionBudget::instance().setPaused(true);
    const auto resume = qScopeGuard([] { motion::MotionBudget::instance().setPaused(false); });
    ready();
    makeLayer();
    auto *app = new GreenApp(&window);
    app->setGeometry(window.rect());
    app->lower();
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    openRoom();
    ASSERT_TRUE(layer->screen());
    QPointer<QGraphicsOpacityEffect> fade
        = qobject_cast<QGraphicsOpacityEffect *>(layer->theatre()->graphicsEffect());
    ASSERT_TRUE(fade);
    // Frame by frame to half way, each frame reaching the screen.
    while (fade && fade->opacity() < 0.5) {
        clock.advance(16ms);
        QApplication::processEvents();
    }
    ASSERT_TRUE(fade) << "still fading";
    const double opacity = fade->opacity();
    // The parts that repaint often repaint only themselves, a few times.
    QWidget *parts[] = { layer->screen()->lights(), layer->screen()->seats() };
    for (int i = 0; i < 3; ++i) {
        for (QWidget *part : parts)
            part->update(QRect(QPoint(), part->size() / 3));
        QApplication::processEvents();
        QApplication::processEvents();
    }
    QImage shown = onScreen(window);
    QDir().mkpath(paths::screenshots());
    shown.save(paths::screenshots() + QStringLiteral("/watch-fade-half.png"));
    // The theatre as it is now, drawn afresh on its own.
    QImage theatre = layer->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(offTheBlend(shown, theatre, GreenApp::kColour, opacity), QString())
        << "at opacity " << opacity;

    clock.advance(500ms);
    QApplication::processEvents();
    ASSERT_FALSE(layer->theatre()->graphicsEffect()) << "it stands";
    for (QWidget *part : parts)
        part->update();
    QApplication::processEvents();
    shown = onScreen(window);
    theatre = layer->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(offTheBlend(shown, theatre, GreenApp::kColour, 1), QString());
    EXPECT_TRUE(layer->screen()->testAttribute(Qt::WA_OpaquePaintEvent))
        << "standing, it covers what is below again";
}

} // namespace
} // namespace df

// The app host in its three forms, over a controller on a recording window host and the fake
// clock: the app's layers live in its frame, the panel's first place, its title bar, moving,
// resizing and maximising through the controller, putting the app away (nothing of it animates)
// and bringing it back with its typed text.

#include "companion/app_host.h"
#include "companion/panel_geometry.h"
#include "desktop/companion_controller.h"
#include "desktop/tests/recording_host.h"
#include "shell/layer_host.h"
#include "tests/themed.h"
#include "widgets/confirm_dialog.h"
#include "widgets/wait_ring.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <df_build/paths.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

namespace df {
namespace {

// Builds the whole widget tree for each test and keeps raw pointers to its parts. The window is
// declared after the clock, frames and controller, so it is destroyed before the things its
// widgets use.
class Host : public ::testing::Test
{
protected:
    Host()
    {
        // With a tray the app can be put away and the companion floats on; without one, closing
        // would mean quitting.
        controller.setTrayAvailable(true);
        window.resize(1920, 1080);
        // The layer host calls this factory to make a layer's widget. Each pointer is kept as it
        // is made, so a layer made a second time would overwrite the first, which the tests can
        // notice.
        layers = new LayerHost(
            [this](const Place &place) -> QWidget * {
                const Layer layer = std::get<Layer>(place);
                // Quitting only counts here, so a test can click the button and go on.
                if (layer == Layer::appHost)
                    return host = new AppHost(controller, [this]() -> QCoro::Task<> {
                               ++quits;
                               co_return;
                           });
                if (layer == Layer::app) {
                    app = new QWidget;
                    typed = new QLineEdit(app);
                    // Driven by the fixture's frame clock, so frames.runningTickers() tells
                    // whether the ring turns.
                    ring = new WaitRing({}, frames, app);
                    return app;
                }
                if (layer == Layer::e2eeGate)
                    return gate = new QWidget;
                return nullptr;
            },
            &window);
        layers->resize(window.size());
        window.show();
        layers->showLayers({ Layer::appHost, Layer::app, Layer::e2eeGate });
    }

    // Floating with the panel open over a laid-out overlay.
    void openPanel()
    {
        // Both tasks run to their end, then the posted layout events are handled, so that geometry
        // can be read afterwards.
        testing::await(controller.openApp());
        testing::await(controller.apply(DesiredOverlay { false }));
        QCoreApplication::processEvents();
    }

    // The app's look, as the program shows the panel.
    testing::Themed themed;
    // First of the clocked members: the frame clock, the budget and the controller are all
    // constructed from it.
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    testing::RecordingHost recording;
    MotionBudget budget { clock };
    CompanionController controller { recording, clock, budget };
    QWidget window;
    LayerHost *layers = nullptr;
    AppHost *host = nullptr;
    QWidget *app = nullptr;
    QWidget *gate = nullptr;
    QLineEdit *typed = nullptr;
    WaitRing *ring = nullptr;
    int quits = 0;
};

TEST_F(Host, TheAppsLayersAndTheEncryptionGateLiveInItsFrame)
{
    ASSERT_TRUE(host && app && gate);
    EXPECT_EQ(app->parentWidget(), host->layerArea());
    EXPECT_EQ(gate->parentWidget(), host->layerArea())
        << "the encryption gate dims the app, never the desktop round a panel";
    EXPECT_EQ(host->form(), AppHost::Form::window);
    EXPECT_FALSE(host->titleBar()->isVisible()) << "no card, no title bar in the window";
    EXPECT_FALSE(host->grip()->isVisible());
    EXPECT_EQ(app->geometry(), QRect(0, 0, 1920, 1080)) << "the app fills the window";
}

// Covers the panel's first rectangle, the layers inside it, the mask, the buttons' names and the
// quit callback, and leaves a picture behind.
TEST_F(Host, ThePanelOpensCentredInTheWorkAreaWithItsTitleBar)
{
    openPanel();
    ASSERT_EQ(host->form(), AppHost::Form::panel);
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller.panelRect());
    // The work area is 1920 by 1040, so a panel of 1100 by 780 starts at (1920 - 1100) / 2 = 410
    // and (1040 - 780) / 2 = 130.
    EXPECT_EQ(*controller.panelRect(), QRectF(410, 130, 1100, 780)) << "stored after the frame";
    EXPECT_EQ(host->frame()->geometry(), QRect(410, 130, 1100, 780));
    EXPECT_TRUE(host->titleBar()->isVisible());
    EXPECT_TRUE(host->grip()->isVisible());
    // The app is 2 px smaller than the frame each way, and the title bar takes 34 more from the
    // height: 780 - 2 - 34 = 744.
    EXPECT_EQ(app->size(), QSize(1098, 780 - 2 - 34)) << "the app below the title bar";
    // Both rectangles are mapped to the window first, so they compare by where they appear,
    // whatever their parents are.
    EXPECT_EQ(QRect(gate->mapTo(&window, QPoint()), gate->size()),
              QRect(app->mapTo(&window, QPoint()), app->size()))
        << "the encryption gate covers the app's frame only";
    // A widget's mask also limits where it receives the mouse. Only the bounding box is compared,
    // so the shape of the corners is left open here.
    EXPECT_EQ(host->mask().boundingRect(), QRect(410, 130, 1100, 780))
        << "clicks beside the panel reach the overlay";

    struct Named
    {
        QString name;
        QString label;
    };
    const QString away = QStringLiteral(
        "Put the app away. Friends keep floating; open it again from the menu-bar or tray icon.");
    EXPECT_EQ(host->quitButton()->objectName(), QStringLiteral("panel-quit"));
    EXPECT_EQ(host->quitButton()->accessibleName(), QStringLiteral("Quit Dovel Fennet"));
    for (const Named &n :
         { Named { QStringLiteral("panel-minimise"), QStringLiteral("Minimise: ") + away },
           Named { QStringLiteral("panel-maximise"),
                   QStringLiteral("Maximise, or back to the last size") },
           Named { QStringLiteral("panel-close"), QStringLiteral("Close: ") + away } }) {
        QToolButton *b = host->button(n.name);
        ASSERT_TRUE(b) << n.name.toStdString();
        EXPECT_EQ(b->accessibleName(), n.label);
        EXPECT_TRUE(b->toolTip().isEmpty()) << "no tooltips";
        EXPECT_EQ(b->size(), QSize(46, 34));
    }
    // The callback counts before it could suspend, so the click has its effect by the time it
    // returns.
    host->quitButton()->click();
    EXPECT_EQ(quits, 1);

    // The name lets the style rule pick this one widget; a plain QWidget rule would colour the
    // children too.
    window.setObjectName(QStringLiteral("desk"));
    window.setStyleSheet(QStringLiteral("QWidget#desk { background: #3A6EA5; }"));
    QDir().mkpath(df::paths::screenshots());
    EXPECT_TRUE(window.grab().save(df::paths::screenshots() + QStringLiteral("/app-panel.png")));
}

// A dialog the app opens in the panel (the recovery key, a confirmation) is centred on the panel,
// wherever it was moved, not on the overlay's window that covers the screen.
TEST_F(Host, ADialogOpenedInThePanelIsCentredOnThePanel)
{
    openPanel();
    ASSERT_EQ(host->form(), AppHost::Form::panel);
    // Moved well off centre on purpose: this panel's middle is near (440, 360) and the window's
    // near (960, 540), so a dialog centred on the window would miss by about 700 px against the 8
    // allowed.
    controller.setPanelRect(QRectF(40, 60, 800, 600));
    QCoreApplication::processEvents();
    // Taken in global coordinates, to compare with the dialog's own frame geometry.
    const QRect panel(host->frame()->mapToGlobal(QPoint()), host->frame()->size());
    ASSERT_EQ(panel.size(), QSize(800, 600));

    auto *dialog = new AlertDialog(QStringLiteral("Your recovery key"), app);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QCoreApplication::processEvents();
    EXPECT_LE((dialog->frameGeometry().center() - panel.center()).manhattanLength(), 8)
        << "centred on the panel";
    EXPECT_TRUE(panel.contains(dialog->frameGeometry()));
    // Closing also deletes the dialog, so it must not be used after this.
    dialog->close();
}

// Reads single pixels from a grab: the desk's colour has to show just inside each corner of the
// card's rectangle, and the app's colour in the middle and along the bottom edge.
TEST_F(Host, TheCardClipsTheAppToItsRoundedCorners)
{
    openPanel();
    QCoreApplication::processEvents();
    const QColor desk(0x3A, 0x6E, 0xA5);
    window.setObjectName(QStringLiteral("desk"));
    window.setStyleSheet(QStringLiteral("QWidget#desk { background: %1; }").arg(desk.name()));
    // An app that paints all of its area, as the real screens do.
    app->setObjectName(QStringLiteral("paintedApp"));
    app->setStyleSheet(QStringLiteral("QWidget#paintedApp { background: #FF00FF; }"));
    app->setAttribute(Qt::WA_StyledBackground);
    // Widget positions serve as pixel positions below, which holds at a device pixel ratio of 1.
    const QImage shot = window.grab().toImage();
    const QRect card = host->frame()->geometry();
    QDir().mkpath(df::paths::screenshots());
    // A strip for a person to look at: the lowest 48 px of the card with 8 px of desk to the left,
    // right and below.
    shot.copy(card.adjusted(-8, card.height() - 48, 8, 8))
        .save(df::paths::screenshots() + QStringLiteral("/app-panel-bottom.png"));
    // With a radius of 12 the arc's centre lies 12 px in from both edges. A point 2 px in from
    // both is about 14.1 px from that centre, so it is outside the curve.
    struct Corner
    {
        const char *name;
        QPoint at;
    };
    // 2 px in from each corner of the rectangle lies outside a 12 px rounding.
    for (const Corner &c : { Corner { "top left", card.topLeft() + QPoint(2, 2) },
                             Corner { "top right", card.topRight() + QPoint(-2, 2) },
                             Corner { "bottom left", card.bottomLeft() + QPoint(2, -2) },
                             Corner { "bottom right", card.bottomRight() + QPoint(-2, -2) } })
        EXPECT_EQ(shot.pixelColor(c.at).name(), desk.name())
            << c.name << ": the desk shows beyond the corner";
    EXPECT_EQ(shot.pixelColor(card.center()).name(), QStringLiteral("#ff00ff")) << "the app inside";
    // At 12 px along and 2 px up the point is 10 px from the arc's centre, inside the curve, so
    // the app must show.
    EXPECT_EQ(shot.pixelColor(card.bottomLeft() + QPoint(12, -2)).name(), QStringLiteral("#ff00ff"))
        << "the app reaches the bottom edge between the corners";
}

TEST_F(Host, MovingResizingAndMaximisingStayWithinTheirBounds)
{
    openPanel();
    QCoreApplication::processEvents();
    host->movePanel({ -5000, -5000 });
    // Far to the left, 120 px of the panel stay in view: its left edge stops at 120 - 1100 = -980.
    // The top stops at 0, which keeps the title bar within reach.
    EXPECT_EQ(*controller.panelRect(), QRectF(120 - 1100, 0, 1100, 780));
    EXPECT_EQ(host->frame()->geometry().topLeft(), QPoint(120 - 1100, 0));
    host->movePanel({ 5000 + 410 - 120 + 1100, 130 });
    // Taking 900 off 1100 by 780 would leave 200 by less than nothing, so both sides stop at their
    // minimum.
    host->resizePanel({ -900, -900 });
    EXPECT_EQ(controller.panelRect()->size(), QSizeF(720, 520));

    // The remembered rectangle is shared by all hosts. Clearing it means that what the second
    // click restores was stored by the first.
    AppHost::lastPanelRect().reset();
    const QRectF before = *controller.panelRect();
    host->button(QStringLiteral("panel-maximise"))->click();
    // The screen is 1080 high and the reserved strip takes 40 of it.
    EXPECT_EQ(*controller.panelRect(), QRectF(0, 0, 1920, 1040)) << "the work area, not the strut";
    host->button(QStringLiteral("panel-maximise"))->click();
    EXPECT_EQ(*controller.panelRect(), before);
}

TEST_F(Host, PuttingTheAppAwayStopsItAndOpeningBringsItBackAsItWas)
{
    openPanel();
    typed->setText(QStringLiteral("half a thought"));
    typed->setFocus();
    ring->setVisible(true);
    QCoreApplication::processEvents();
    ASSERT_GT(frames.runningTickers(), 0) << "the ring turns while the app shows";
    // Becomes null if the widget is destroyed, while app changes if the factory runs again, so
    // comparing the two later catches either.
    const QPointer<QWidget> sameApp = app;

    // Sent to the focused line edit, to show that the shortcut works while the user is typing.
    QTest::keyClick(typed, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(controller.panelOpen()) << "Ctrl+W puts the app away";
    EXPECT_EQ(host->form(), AppHost::Form::away);
    EXPECT_FALSE(app->isVisible());
    EXPECT_EQ(frames.runningTickers(), 0) << "nothing of the app animates while away";
    // The host still lies over the overlay when the app is away, so it has to let the mouse
    // through.
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));

    testing::await(controller.openApp());
    QCoreApplication::processEvents();
    EXPECT_EQ(host->form(), AppHost::Form::panel);
    EXPECT_EQ(app, sameApp.data()) << "never made anew";
    EXPECT_EQ(typed->text(), QStringLiteral("half a thought"));
    EXPECT_EQ(host->frame()->geometry(), QRect(410, 130, 1100, 780)) << "same place and size";
    EXPECT_GT(frames.runningTickers(), 0);

    // The close button must end in the same state as Ctrl+W.
    host->button(QStringLiteral("panel-close"))->click();
    EXPECT_FALSE(controller.panelOpen());
}

} // namespace
} // namespace df

/*
 * Checks three pieces of the shell's widgets on real Qt widgets: stacking of full-size layers, the
 * drawing of the starting spinner, and awaiting a dialog. The layer test drives one host through
 * several showLayers() calls and a resize, and asks the window which widget lies on top. The
 * spinner test grabs the view and measures it by exact pixel colours. The dialog test starts the
 * awaiting task first, then closes or destroys the dialog, and only then finishes the task.
 */
#include "shell/layer_host.h"
#include "starting_view.h"
#include "widgets/dialog_result.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <map>

using df::Layer;

// The maker gives views to three layers only. The test shows two of them, swaps one for the third
// and swaps back, and expects three views in total.
TEST(LayerHost, ShowsTheViewsOfTheGivenLayersInOrderAndHidesTheRest)
{
    QWidget window;
    window.resize(640, 480);
    std::map<Layer, QWidget *> made;
    auto *host = new df::LayerHost(
        [&made](const df::Place &place) -> QWidget * {
            // std::get throws if the place is not a layer, so this also requires that the host
            // asks for nothing else.
            const Layer layer = std::get<Layer>(place);
            if (layer != Layer::app && layer != Layer::e2eeGate && layer != Layer::sparkPlayer)
                return nullptr;
            EXPECT_FALSE(made.count(layer)) << "a layer's view is made once";
            return made[layer] = new QWidget;
        },
        &window);
    host->resize(640, 480);
    window.show();

    host->showLayers({ Layer::appHost, Layer::app, Layer::namePrompt, Layer::e2eeGate });
    EXPECT_EQ(host->shownLayers(), (std::vector<Layer> { Layer::app, Layer::e2eeGate }))
        << "layers without a view are passed over";
    EXPECT_EQ(made.size(), 2u) << "the spark player has not shown yet";
    QWidget *app = made[Layer::app], *gate = made[Layer::e2eeGate];
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(gate->isVisible());
    // childAt() skips hidden widgets and returns the topmost one at the point, so it reveals the
    // stacking order directly.
    EXPECT_EQ(window.childAt(320, 240), gate) << "the later layer lies on top";
    EXPECT_EQ(gate->geometry(), QRect(0, 0, 640, 480));

    host->showLayers({ Layer::app, Layer::sparkPlayer });
    QWidget *spark = made[Layer::sparkPlayer];
    EXPECT_FALSE(gate->isVisible());
    EXPECT_EQ(host->view(Layer::e2eeGate), gate) << "a hidden layer keeps its view";
    EXPECT_EQ(window.childAt(320, 240), spark);

    // The gate is hidden during this resize and must follow it all the same, or it would come back
    // at 640 by 480.
    host->resize(800, 600);
    EXPECT_EQ(spark->geometry(), QRect(0, 0, 800, 600)) << "every layer fills the area";
    EXPECT_EQ(gate->geometry(), QRect(0, 0, 800, 600));
    host->showLayers({ Layer::app, Layer::e2eeGate });
    EXPECT_EQ(window.childAt(320, 240), gate);
    EXPECT_EQ(made.size(), 3u);
}

TEST(StartingView, ARingInTheMiddleOfTheCreamSurface)
{
    df::testing::FakeClock clock;
    df::kit::FrameClock frames { clock };
    df::StartingView view(frames);
    view.resize(1280, 720);
    view.show();
    // The 32-bit RGB format makes pixel() return an alpha of 0xFF, which the exact comparisons
    // with the constants below need.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb track = 0xFFE8DDED, arc = 0xFF79618A, surface = 0xFFFAF7F1;
    QRect ring;
    int arcPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Only unblended pixels match. Smoothed edge pixels are left out of the rectangle,
            // which is one reason the size check allows 4 pixels either way around 44.
            if (p == track || p == arc)
                ring |= QRect(x, y, 1, 1);
            arcPixels += p == arc;
        }
    }
    ASSERT_FALSE(ring.isEmpty()) << "no spinner drawn";
    EXPECT_NEAR(ring.width(), 44, 4);
    EXPECT_NEAR(ring.height(), 44, 4);
    EXPECT_NEAR(ring.center().x(), 640, 2);
    EXPECT_NEAR(ring.center().y(), 360, 2);
    EXPECT_GT(arcPixels, 10) << "the turning arc is drawn";
    EXPECT_EQ(image.pixel(ring.center()), surface) << "a ring, not a disc";
    EXPECT_EQ(image.pixel(20, 20), surface);
}

// A dialog is awaited without a loop of its own: its result once it closes, "rejected" when it
// goes with its parent while open, and it is deleted afterwards either way.
TEST(DialogResult, GivesTheResultOnceTheDialogHasClosed)
{
    for (const bool modal : { true, false }) {
        QWidget parent;
        auto *dialog = new QDialog(&parent);
        dialog->setModal(modal);
        QPointer<QDialog> guard(dialog);
        auto started = df::testing::start(df::dialogResult(dialog));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(started->done);
        // 7 is neither Accepted (1) nor Rejected (0), so the value must have come from this call.
        dialog->done(7);
        df::testing::finish(started);
        EXPECT_EQ(started->value, 7);
        df::testing::waitUntil([&] { return !guard; }, df::testing::kPatienceMs);
        EXPECT_FALSE(guard);
    }

    auto parent = std::make_unique<QWidget>();
    auto *dialog = new QDialog(parent.get());
    dialog->setModal(true);
    auto started = df::testing::start(df::dialogResult(dialog));
    // Deleting the parent destroys the dialog while it is still open; the task must finish all the
    // same and not wait for a close that never comes.
    parent.reset();
    df::testing::finish(started);
    EXPECT_EQ(started->value, int(QDialog::Rejected));
}

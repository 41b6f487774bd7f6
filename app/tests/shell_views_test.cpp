#include "shell/layer_host.h"
#include "starting_view.h"

#include <QImage>
#include <df_testkit/testkit.h>

using df::Layer;

TEST(LayerHost, ShowsTheViewsOfTheGivenLayersInOrderAndHidesTheRest)
{
    QWidget window;
    window.resize(640, 480);
    auto *host = new df::LayerHost(&window);
    host->resize(640, 480);
    auto *app = new QWidget;
    auto *gate = new QWidget;
    auto *spark = new QWidget;
    host->setView(Layer::app, app);
    host->setView(Layer::e2eeGate, gate);
    host->setView(Layer::sparkPlayer, spark);
    window.show();

    host->showLayers({ Layer::appHost, Layer::app, Layer::namePrompt, Layer::e2eeGate });
    EXPECT_EQ(host->shownLayers(), (std::vector<Layer> { Layer::app, Layer::e2eeGate }))
        << "layers without a view are passed over";
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(gate->isVisible());
    EXPECT_FALSE(spark->isVisible());
    EXPECT_EQ(window.childAt(320, 240), gate) << "the later layer lies on top";
    EXPECT_EQ(gate->geometry(), QRect(0, 0, 640, 480));

    host->showLayers({ Layer::app, Layer::sparkPlayer });
    EXPECT_FALSE(gate->isVisible());
    EXPECT_EQ(window.childAt(320, 240), spark);

    host->resize(800, 600);
    EXPECT_EQ(spark->geometry(), QRect(0, 0, 800, 600)) << "every layer fills the area";
}

TEST(StartingView, ARingInTheMiddleOfTheCreamSurface)
{
    df::StartingView view;
    view.resize(1280, 720);
    view.show();
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb track = 0xFFE8DDED, arc = 0xFF79618A, surface = 0xFFFAF7F1;
    QRect ring;
    int arcPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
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

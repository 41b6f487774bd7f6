// The spark layer inside the root view, over a central state on the fake network and the fake
// clock: each queued show plays for its length, ends once, and the layers under it come back.
#include "assistant/fennet_store.h"
#include "avatars/avatar_image.h"
#include "avatars/avatar_store.h"
#include "companion/companion_controller.h"
#include "companion/companion_feed.h"
#include "companion/device_prefs.h"
#include "companion/window_host.h"
#include "encryption/e2ee.h"
#include "reminders/reminders.h"
#include "shell/dovel_fennet_app.h"
#include "shell/layer_host.h"
#include "shell/nav.h"
#include "shell/preferences.h"
#include "shell/screen_registry.h"
#include "shell/theme.h"
#include "sparks/spark_layer.h"
#include "state/tests/fake_state.h"
#include "updates/updater.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <df_motion/kit/frame_clock.h>
#include <df_secure_storage/memory_secure_storage.h>

using namespace std::chrono_literals;

namespace df {
namespace {

class SparkShows : public testing::FakeState
{
protected:
    SparkShows()
    {
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new DovelFennetApp({ reminders,
                                    nullptr,
                                    QString(),
                                    *state,
                                    fennet,
                                    updater,
                                    device,
                                    nav,
                                    avatars,
                                    controller,
                                    feed,
                                    screens,
                                    frames,
                                    QImage(),
                                    clock,
                                    &e2ee },
                                  clock,
                                  &window);
        layout->addWidget(root);
    }

    ~SparkShows() override { e2ee.stop(); }

    void SetUp() override { startReady(); }

    SparkLayer *layer() const
    {
        return qobject_cast<SparkLayer *>(root->layers().view(Layer::sparkPlayer));
    }
    SparkPlayer *player() const { return layer() ? layer()->player() : nullptr; }
    bool shown(Layer which) const
    {
        const std::vector<Layer> &layers = root->layers().shownLayers();
        return std::find(layers.begin(), layers.end(), which) != layers.end();
    }
    Spark spark(const char *id) const { return *state->catalogue().spark(QString::fromUtf8(id)); }
    api::Profile bea() const { return state->personById(QStringLiteral("B1")).value(); }
    // The shows still queued, each as its spark's title and its text.
    QStringList queued() const
    {
        QStringList shows;
        for (const SparkShow &show : state->shows())
            shows << show.spark.title + QLatin1Char('/') + show.text;
        return shows;
    }

    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    FennetStore fennet;
    AvatarStore avatars { [this] { return state->relay(); }, clock };
    Nav nav;
    Updater updater { QStringLiteral("0.1.0"), QStringLiteral("linux") };
    DevicePrefs device;
    CompanionFeed feed { clock };
    ReminderCenter reminders { prefs, *state };
    E2ee e2ee { std::make_shared<testing::MemorySecureStorage>(), clock };
    ScreenRegistry screens = appScreens();
    kit::FrameClock frames { clock };
    QWidget window;
    WindowHost host { &window };
    CompanionController controller { host };
    DovelFennetApp *root = nullptr;
};

// The look of the whole app for the screenshot, put back afterwards.
class Themed
{
public:
    Themed()
        : _app(*qobject_cast<QApplication *>(QCoreApplication::instance()))
        , _sheet(_app.styleSheet())
        , _palette(_app.palette())
    {
        Df::apply(_app);
    }
    ~Themed()
    {
        _app.setStyleSheet(_sheet);
        _app.setPalette(_palette);
    }

private:
    QApplication &_app;
    QString _sheet;
    QPalette _palette;
};

TEST_F(SparkShows, AShowCoversTheAppForItsLengthThenTheGateComesBack)
{
    ASSERT_TRUE(shown(Layer::e2eeGate)) << "no show: the encryption gate lies over the app";
    state->preview(spark("stars"), bea(), QStringLiteral("  <b>Look</b> up!  "));

    // The player covers everything; the gate and the prompts step aside.
    ASSERT_TRUE(player());
    EXPECT_EQ(root->layers().shownLayers().back(), Layer::sparkPlayer);
    EXPECT_FALSE(shown(Layer::e2eeGate));
    EXPECT_FALSE(layer()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "input stops here";
    EXPECT_EQ(player()->titleText(), QStringLiteral("Stars"));
    EXPECT_EQ(player()->messageText(), QStringLiteral("<b>Look</b> up!")) << "plain text";
    const auto *picture = player()->findChild<AvatarImage *>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->profile().id(), QStringLiteral("B1")) << "the sender's picture";

    {
        Themed themed;
        window.show();
        testing::settle();
        QDir().mkpath(QStringLiteral(DF_SCREENSHOT_DIR));
        EXPECT_TRUE(
            window.grab().toImage().save(QStringLiteral(DF_SCREENSHOT_DIR "/spark-player.png")));
    }

    clock.advance(SparkPlayer::kFallbackLength - 1ms);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Stars/  <b>Look</b> up!  ") });
    clock.advance(1ms);
    EXPECT_TRUE(queued().isEmpty()) << "the show ended after its length";
    EXPECT_FALSE(player());
    EXPECT_TRUE(shown(Layer::e2eeGate)) << "the gate is back once the last show ended";
    EXPECT_FALSE(shown(Layer::sparkPlayer));
    EXPECT_TRUE(layer()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Nothing more ends later: a second call would have taken this show before its time.
    state->preview(spark("rain"), bea(), QString());
    ASSERT_TRUE(player());
    EXPECT_EQ(player()->messageText(), QStringLiteral("Cosy")) << "no text: the spark's line";
    clock.advance(SparkPlayer::kFallbackLength - 1ms);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/") });
}

TEST_F(SparkShows, QueuedShowsPlayOneAfterAnotherEachForItsWholeLength)
{
    // The same spark and text twice: the second is a show of its own and starts from its start.
    for (int i = 0; i < 2; ++i)
        state->preview(spark("stars"), bea(), QStringLiteral("Hi"));
    state->preview(spark("rain"), bea(), QStringLiteral("Bye"));
    const QPointer<SparkPlayer> first = player();
    ASSERT_TRUE(first);

    struct Step
    {
        Millis after; // since the previous step
        qsizetype left;
        const char *playing; // the title and text of the player's show; none when none plays
    };
    const Step steps[] = {
        { 3999ms, 3, "Stars/Hi" }, { 1ms, 2, "Stars/Hi" },    { 3999ms, 2, "Stars/Hi" },
        { 1ms, 1, "Rain/Bye" },    { 3999ms, 1, "Rain/Bye" }, { 1ms, 0, nullptr },
        { 8000ms, 0, nullptr },
    };
    Millis at { 0 };
    for (const Step &step : steps) {
        clock.advance(step.after);
        at += step.after;
        SCOPED_TRACE(at.count());
        EXPECT_EQ(queued().size(), step.left);
        if (!step.playing) {
            EXPECT_FALSE(player());
            continue;
        }
        ASSERT_TRUE(player());
        EXPECT_EQ(player()->show().spark.title + QLatin1Char('/') + player()->show().text,
                  QString::fromUtf8(step.playing));
        if (queued().size() == 2) {
            EXPECT_NE(player(), first.data()) << "the equal second show has a player of its own";
        }
    }
}

TEST_F(SparkShows, AShowTheQueueLostEndsNothing)
{
    const api::Profile sender = bea();
    state->preview(spark("stars"), sender, QStringLiteral("Hi"));
    clock.advance(3000ms);
    testing::run(state->signOut());
    ASSERT_EQ(state->phase(), Phase::signedOut);
    EXPECT_FALSE(player()) << "the sign-out emptied the queue";
    EXPECT_FALSE(shown(Layer::sparkPlayer));

    // A show queued now plays its own length: the lost one's end takes nothing from it.
    state->preview(spark("rain"), sender, QStringLiteral("Later"));
    ASSERT_TRUE(player());
    clock.advance(1000ms);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/Later") });
    clock.advance(SparkPlayer::kFallbackLength - 1001ms);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/Later") });
    clock.advance(1ms);
    EXPECT_TRUE(queued().isEmpty());
}

} // namespace
} // namespace df

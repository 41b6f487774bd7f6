// The spark layer inside the root view, over a central state on the fake network and the fake
// clock: each queued show plays for its length, ends once, and the layers under it come back.
#include "avatars/avatar_sources.h"
#include "encryption/e2ee.h"
#include "shell/dovel_fennet_app.h"
#include "shell/layer_host.h"
#include "sparks/spark_layer.h"
#include "sparks/spark_pictures.h"
#include "state/tests/fake_state.h"
#include "tests/app_parts.h"
#include "tests/bundled_picture.h"
#include "tests/root_view_in.h"
#include "tests/save_shot.h"
#include "tests/screen_parts_of.h"
#include "tests/themed.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThreadPool>
#include <algorithm>
#include <df_secure_storage/memory_secure_storage.h>

using namespace std::chrono_literals;

namespace df {
namespace {

using scenes::SparkPlayer;

// A show ends on the first frame at or after its length; this is more than a frame.
constexpr Millis kFrame { 20 };

// Pictures decoding on the pool, then handed to their players.
void deliverPictures()
{
    // Waits at most 30 seconds for the pool to go idle; the decoded pictures reach their players
    // only when events run afterwards, so the order of these two calls matters.
    QThreadPool::globalInstance()->waitForDone(30'000);
    testing::settle();
}

// The fake state comes first among the bases because the second base is built from its `state` and
// `clock`. Tests drive `state` and `clock`, then compare the queue with what the root view shows.
class SparkShows : public testing::FakeState, public testing::AppParts
{
public:
    // The loader is set before the root view is built, so no player can ask for a picture without
    // it.
    SparkShows()
        : AppParts(state, clock)
    {
        // The shows' pictures come from the bundle.
        AssetPictures::setDefaultLoader(testing::bundledPicture);
        window.resize(1280, 720);
        ScreenParts parts = testing::screenPartsOf(*this, *state, clock);
        parts.e2ee = &e2ee;
        root = testing::rootViewIn(window, std::move(parts), clock);
    }

    // The order counts: the engine stops, then decodes under way finish while the players they
    // belong to still exist, and only then do the loader and the root view go.
    ~SparkShows() override
    {
        e2ee.stop();
        deliverPictures();
        AssetPictures::setDefaultLoader({});
        // Before the encryption engine it was made with goes.
        root.reset();
    }

    void SetUp() override { startReady(); }

    SparkLayer *layer() const
    {
        // Null when the spark layer has no view yet or the view is of another type; player()
        // passes that null on instead of dereferencing it.
        return qobject_cast<SparkLayer *>(root->layers().view(Layer::sparkPlayer));
    }
    SparkPlayer *player() const { return layer() ? layer()->player() : nullptr; }
    bool shown(Layer which) const
    {
        const std::vector<Layer> &layers = root->layers().shownLayers();
        return std::find(layers.begin(), layers.end(), which) != layers.end();
    }
    static Millis lengthOf(const SparkPlayer &player)
    {
        // Rounded, not cut, to whole milliseconds: a length of 2.9999999 seconds gives 3000 ms,
        // where a plain conversion would give 2999 and shift each check made a frame around the
        // end.
        return Millis(std::llround(player.seconds() * 1000));
    }
    Spark spark(const char *id) const { return *state->catalogue().spark(QString::fromUtf8(id)); }
    api::Profile bea() const { return state->personById(QStringLiteral("B1")).value(); }
    // The shows still queued, each as its spark's title and its text.
    QStringList queued() const
    {
        // The playing show is the head of the queue, so it is listed too until it ends. The text
        // is the queue's own, before the player trims it.
        QStringList shows;
        for (const SparkShow &show : state->shows())
            shows << show.spark.title + QLatin1Char('/') + show.text;
        return shows;
    }

    // Declared before `root`, which holds a pointer to it: members are destroyed in reverse order,
    // so the engine outlives the view.
    E2ee e2ee { std::make_shared<testing::MemorySecureStorage>(), clock };
    std::unique_ptr<DovelFennetApp> root;
};

TEST_F(SparkShows, AShowCoversTheAppForItsLengthThenTheGateComesBack)
{
    ASSERT_TRUE(shown(Layer::e2eeGate)) << "no show: the encryption gate lies over the app";
    // The tags and outer spaces show two rules at once: markup is displayed as plain characters,
    // and only the spaces at the ends are dropped.
    state->preview(spark("stars"), bea(), QStringLiteral("  <b>Look</b> up!  "));

    // The player covers everything; the gate and the prompts step aside.
    ASSERT_TRUE(player());
    EXPECT_EQ(root->layers().shownLayers().back(), Layer::sparkPlayer);
    EXPECT_FALSE(shown(Layer::e2eeGate));
    window.show();
    testing::settle();
    EXPECT_EQ(player()->geometry(), window.rect()) << "the whole window";
    EXPECT_FALSE(layer()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "input stops here";
    EXPECT_EQ(player()->spark().title, QStringLiteral("Stars"));
    EXPECT_EQ(player()->message(), QStringLiteral("<b>Look</b> up!")) << "as typed, trimmed";
    EXPECT_EQ(player()->accessibleName(),
              QStringLiteral("Special message: <b>Look</b> up!. Click to dismiss."));
    EXPECT_FALSE(player()->still());
    EXPECT_FALSE(player()->partner());
    deliverPictures();
    EXPECT_EQ(player()->avatar(),
              AssetPictures::defaults().picture(characterAsset(QStringLiteral("fox"))))
        << "the sender's picture: Bea's character";

    // Two advances add up to one frame before the end, and a third crosses it. With a length of
    // 8000 ms the clock stands at 1000, then 7980, where the show is still queued, then 8020,
    // where it is gone.
    const Millis length = lengthOf(*player());
    clock.advance(1000ms);
    {
        df::testing::Themed themed;
        window.show();
        testing::settle();
        testing::saveShot(window, QStringLiteral("spark-player"));
    }

    clock.advance(length - 1000ms - kFrame);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Stars/  <b>Look</b> up!  ") });
    clock.advance(2 * kFrame);
    EXPECT_TRUE(queued().isEmpty()) << "the show ended after its length";
    EXPECT_FALSE(player());
    EXPECT_TRUE(shown(Layer::e2eeGate)) << "the gate is back once the last show ended";
    EXPECT_FALSE(shown(Layer::sparkPlayer));
    // With no show the layer must let the mouse through, or it would swallow clicks meant for the
    // layers below.
    EXPECT_TRUE(layer()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Nothing more ends later: a second call would have taken this show before its time.
    state->preview(spark("rain"), bea(), QString());
    ASSERT_TRUE(player());
    EXPECT_EQ(player()->message(), QStringLiteral("Cosy")) << "no text: the spark's line";
    clock.advance(lengthOf(*player()) - kFrame);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/") });
}

TEST_F(SparkShows, QueuedShowsPlayOneAfterAnotherEachForItsWholeLength)
{
    // The same spark and text twice: the second is a show of its own and starts from its start.
    for (int i = 0; i < 2; ++i)
        state->preview(spark("stars"), bea(), QStringLiteral("Hi"));
    state->preview(spark("rain"), bea(), QStringLiteral("Bye"));
    ASSERT_EQ(state->shows().size(), 3);
    EXPECT_LT(state->shows()[0].id, state->shows()[1].id) << "equal shows, ids of their own";
    EXPECT_LT(state->shows()[1].id, state->shows()[2].id);

    const QStringList expected
        = { QStringLiteral("Stars/Hi"), QStringLiteral("Stars/Hi"), QStringLiteral("Rain/Bye") };
    // A guarded pointer turns null when its player is deleted, so a new player that happens to get
    // the old address is not mistaken for the old one.
    QPointer<SparkPlayer> previous;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(player());
        EXPECT_NE(player(), previous.data()) << "every show has a player of its own";
        EXPECT_EQ(player()->spark().title + QLatin1Char('/') + player()->message(), expected[i]);
        EXPECT_EQ(layer()->playing(), state->showing()->id);
        EXPECT_NEAR(player()->time(), 0, 0.002) << "from its own start";
        previous = player();
        const Millis length = lengthOf(*player());
        clock.advance(length - kFrame);
        // The playing show still counts: in the second round, with i at 1, two of the three are
        // queued here and one after the end.
        EXPECT_EQ(queued().size(), expected.size() - i);
        EXPECT_EQ(player(), previous.data());
        Millis played = length - kFrame;
        // Steps of 1 ms find the end closely, so the next round can expect its player to be within
        // 2 ms of its start; one jump of two frames could leave it well under way. The bound stops
        // the loop after 40 steps if the show does not end.
        while (queued().size() == expected.size() - i && played < length + kFrame) {
            clock.advance(1ms);
            played += 1ms;
        }
        EXPECT_EQ(queued().size(), expected.size() - i - 1);
        EXPECT_GE(played, length);
    }
    EXPECT_FALSE(player());
    clock.advance(8000ms);
    EXPECT_FALSE(player());
}

TEST_F(SparkShows, AClickOrEscEndsTheShowAtOnceAndTheNextPlays)
{
    state->preview(spark("stars"), bea(), QStringLiteral("One"));
    state->preview(spark("rain"), bea(), QStringLiteral("Two"));
    state->preview(spark("stars"), bea(), QStringLiteral("Three"));
    window.show();
    testing::settle();
    clock.advance(100ms);

    ASSERT_TRUE(player());
    // A right click, as dismissing must not depend on the left button. It is sent straight to the
    // player, so which layer lies under the point plays no part.
    QMouseEvent press(QEvent::MouseButtonPress,
                      QPointF(5, 5),
                      QPointF(5, 5),
                      Qt::RightButton,
                      Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(player(), &press);
    EXPECT_EQ(queued(),
              (QStringList { QStringLiteral("Rain/Two"), QStringLiteral("Stars/Three") }));

    SparkPlayer *second = player();
    ASSERT_TRUE(second);
    testing::settle();
    EXPECT_EQ(window.focusWidget(), second) << "Esc goes to the show";
    // A held Esc repeats: the show it ended is over, and the next one plays on.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(second, &esc);
    // Sent to the same player although its show is over. No events run between the two calls, and
    // the test relies on the player's deletion being deferred, so `second` can still be used here.
    QApplication::sendEvent(second, &esc);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Stars/Three") }) << "one show per player";
    ASSERT_TRUE(player());
    EXPECT_EQ(player()->message(), QStringLiteral("Three"));
}

TEST_F(SparkShows, AShowTheQueueLostEndsNothing)
{
    // Read before the sign-out, which resets the snapshot; bea() throws when the person cannot be
    // found.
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
    const Millis length = lengthOf(*player());
    clock.advance(1000ms);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/Later") });
    clock.advance(length - 1000ms - kFrame);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/Later") });
    clock.advance(2 * kFrame);
    EXPECT_TRUE(queued().isEmpty());
}

// The queue emptied and filled again between two looks: the player goes with its show, and its
// end takes nothing from the new head.
TEST_F(SparkShows, RefillingTheQueueUnderARunningPlayerKeepsTheNewHead)
{
    state->preview(spark("rain"), bea(), QStringLiteral("First"));
    const QPointer<SparkPlayer> first = player();
    ASSERT_TRUE(first);
    const Millis firstLength = lengthOf(*first);
    clock.advance(1000ms);
    {
        // Holds back the state's signals, so the layer hears of neither the end of the first show
        // nor the arrival of the second. The preview after this block is the first change it
        // learns of, and by then the queue has a different head.
        const QSignalBlocker quiet(state.get());
        state->finishShow();
        state->preview(spark("stars"), bea(), QStringLiteral("Second"));
    }
    state->preview(spark("rain"), bea(), QStringLiteral("Third"));

    ASSERT_TRUE(player());
    EXPECT_NE(player(), first.data());
    EXPECT_EQ(player()->message(), QStringLiteral("Second"));
    const Millis secondLength = lengthOf(*player());
    // Times from the first show's start: the second starts at 1000 ms. If the first lasts 6000 and
    // the second 8000, the first's end falls at 6000 and the second's at 9000, so the advances
    // below stop at 6040, 8960 and 9040.
    ASSERT_GT(secondLength + 1000ms, firstLength + 2 * kFrame)
        << "the first show's end must fall while the second plays";
    clock.advance(firstLength - 1000ms + 2 * kFrame);
    EXPECT_EQ(queued(),
              (QStringList { QStringLiteral("Stars/Second"), QStringLiteral("Rain/Third") }))
        << "the first show's end took nothing";
    clock.advance(secondLength - firstLength + 1000ms - 4 * kFrame);
    EXPECT_EQ(queued().size(), 2);
    clock.advance(4 * kFrame);
    EXPECT_EQ(queued(), QStringList { QStringLiteral("Rain/Third") });
    // Deferred deletes are otherwise left to the event loop, which this test does not return to;
    // without this call the old player could still exist at the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the player of a show that left the queue goes";
}

TEST_F(SparkShows, ReducedMotionPlaysTheStillShowForThreeSeconds)
{
    EXPECT_FALSE(device.settings().reducesMotion());
    // Changed before the preview, so the player is made with the setting already on.
    device.update(device.settings().copyWith({ .reduceMotion = true }));
    EXPECT_TRUE(device.settings().reducesMotion());
    state->preview(spark("stars"), bea(), QStringLiteral("Hi"));
    ASSERT_TRUE(player());
    EXPECT_TRUE(player()->still());
    EXPECT_DOUBLE_EQ(player()->seconds(), 3);
    // The still show's 3000 ms replace the spark's own length: it is queued at 2980 and gone at
    // 3020.
    clock.advance(3000ms - kFrame);
    EXPECT_EQ(queued().size(), 1);
    clock.advance(2 * kFrame);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(SparkShows, TheParadeGetsTheFourCompanionsInTheirOrder)
{
    EXPECT_EQ(castAssets(),
              (QStringList { QStringLiteral("assets/characters/bunny.png"),
                             QStringLiteral("assets/characters/panda.png"),
                             QStringLiteral("assets/characters/cat.png"),
                             QStringLiteral("assets/characters/penguin.png") }));
    // Only the id differs from a catalogue spark, which shows that the cast follows from the id
    // and not from the title or the rest of the entry.
    Spark parade = spark("stars");
    parade.id = QStringLiteral("parade");
    state->preview(parade, bea(), QStringLiteral("March"));
    ASSERT_TRUE(player());
    // The cast is decoded on the pool as well, so its images can be compared only after this.
    deliverPictures();
    const QList<QImage> cast = player()->castImages();
    ASSERT_EQ(cast.size(), 4);
    for (qsizetype i = 0; i < cast.size(); ++i)
        EXPECT_EQ(cast[i], AssetPictures::defaults().picture(castAssets()[i])) << i;
}

} // namespace
} // namespace df

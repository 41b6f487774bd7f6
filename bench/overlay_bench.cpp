// The desktop overlay at rest: five friends and the user's own character resting on the bottom
// edge, the motion budget asleep, the central state notifying every second. On the fake clock an
// idle minute must draw no character frame and paint no widget; the benchmark reports both
// counts and the cost of handling a minute of notifications.

#include "avatars/avatar_sources.h"
#include "avatars/character_view.h"
#include "bench_application.h"
#include "companion/companion_overlay.h"
#include "companion/overlay_pieces.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/tests/recording_host.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "state/app_state.h"
#include "state/tests/state_support.h"
#include "tests/bundled_picture.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <df_build/paths.h>
#include <df_fennet/testing/fennet_world.h>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>

using namespace std::chrono_literals;

namespace {

using df::testing::FakeClock;

class OverlayPaints : public QObject
{
public:
    qint64 paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Everything the overlay reads, signed in with five friends, on one fake clock.
struct RestingOverlay
{
    FakeClock clock { QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC) };
    df::testing::FakeNetwork network { clock };
    std::shared_ptr<df::testing::MemorySessionStore> store
        = std::make_shared<df::testing::MemorySessionStore>();
    df::api::AccountAuth auth { df::testing::fakeBackend(), store, clock, &network };
    df::Json world;
    std::unique_ptr<df::AppState> state;
    QTemporaryDir dir;
    df::Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    df::DevicePrefs device { prefs };
    df::CompanionFeed feed { clock };
    df::kit::FrameClock frames { clock };
    df::motion::MotionBudget budget { clock };
    df::motion::IdleImages images;
    df::testing::RecordingHost host;
    df::CompanionController controller { host, clock, budget };
    df::fennet::testing::FennetWorld fennetWorld { clock };
    df::fennet::FennetStore &fennet = fennetWorld.make();
    std::unique_ptr<df::ReminderCenter> reminders;
    std::unique_ptr<df::CompanionOverlay> overlay;
    OverlayPaints counter;

    RestingOverlay()
    {
        df::AssetPictures::setDefaultLoader(df::testing::bundledPicture);
        store->stored
            = df::testing::sessionFor(QStringLiteral("ME"), QStringLiteral("me@x.org"), clock);
        world = { { "profile", df::testing::person(QStringLiteral("ME"), QStringLiteral("Me")) },
                  { "connections", df::Json::array() },
                  { "moments", df::Json::array() } };
        const char *names[] = { "Ann", "Bea", "Cyd", "Dot", "Eve" };
        for (int i = 0; i < 5; ++i)
            world["connections"].push_back(
                df::testing::person(QStringLiteral("F%1").arg(i), QString::fromLatin1(names[i])));
        network.answer =
            [this](const df::testing::FakeRequest &request) -> std::optional<df::testing::Answer> {
            if (request.operation == QLatin1String("v2/sync"))
                return df::testing::Answer::json(world);
            return df::testing::Answer::failure(404, QStringLiteral("No such operation"));
        };
        state = std::make_unique<df::AppState>(
            auth,
            df::testing::testCatalogue(),
            [this](df::api::TokenGetter token) {
                return std::make_shared<df::api::RelayClient>(
                    df::testing::fakeBackend(),
                    QStringLiteral("Bench desk"),
                    QStringLiteral("0123456789abcdef0123456789abcdef"),
                    std::move(token),
                    clock,
                    &network);
            },
            clock);
        df::testing::run(state->start());
        df::testing::run(fennet.init());
        reminders = std::make_unique<df::ReminderCenter>(prefs, *state);
        controller.setTrayAvailable(true);
        df::testing::run(controller.closeRequested());
        df::testing::run(controller.apply(df::DesiredOverlay { false }));
        overlay = std::make_unique<df::CompanionOverlay>(
            df::CompanionOverlay::Inputs { *reminders,
                                           controller,
                                           *state,
                                           device,
                                           feed,
                                           fennet,
                                           clock,
                                           frames,
                                           { df::AddressPictures::defaults(),
                                             df::AssetPictures::defaults(),
                                             clock,
                                             { frames, budget, images } } });
        overlay->resize(1920, 1080);
        overlay->show();
        // The budget's awake time runs out and every character rests.
        for (int i = 0; i < 40; ++i)
            second();
        overlay->installEventFilter(&counter);
        for (QWidget *child : overlay->findChildren<QWidget *>())
            child->installEventFilter(&counter);
    }

    ~RestingOverlay()
    {
        overlay.reset();
        state.reset();
        network.dropHeld();
        df::testing::drain();
        df::AssetPictures::setDefaultLoader({});
    }

    // One second of fake time with the state notifying once.
    void second()
    {
        clock.advance(1s);
        Q_EMIT state->changed();
        df::testing::drain();
        QCoreApplication::processEvents();
    }

    qint64 drawnFrames() const
    {
        // The characters live in small scenes that turn them, so they are not the overlay's
        // children: each is asked through its view.
        qint64 drawn = 0;
        for (const QString &id : { QStringLiteral("F0"),
                                   QStringLiteral("F1"),
                                   QStringLiteral("F2"),
                                   QStringLiteral("F3"),
                                   QStringLiteral("F4"),
                                   QStringLiteral("ME") })
            if (df::CharacterView *view = overlay->characterView(id))
                if (auto *drawnView = view->drawnView())
                    drawn += drawnView->liveFrames() + drawnView->cachedFrames();
        return drawn;
    }
};

void restingOverlayIdleMinute(benchmark::State &bench)
{
    df::bench::ensureApplication();
    RestingOverlay resting;
    const int shown = int(resting.overlay->layout().characters.size());
    qint64 paints = 0;
    qint64 draws = 0;
    for (auto _ : bench) {
        const qint64 paintsBefore = resting.counter.paints + resting.overlay->paints();
        const qint64 drawsBefore = resting.drawnFrames();
        for (int s = 0; s < 60; ++s)
            resting.second();
        paints += resting.counter.paints + resting.overlay->paints() - paintsBefore;
        draws += resting.drawnFrames() - drawsBefore;
    }
    bench.counters["characters"] = shown;
    bench.counters["paints_per_minute"]
        = benchmark::Counter(double(paints) / double(bench.iterations()));
    bench.counters["draws_per_minute"]
        = benchmark::Counter(double(draws) / double(bench.iterations()));
    bench.counters["budget_awake"] = resting.budget.awake() ? 1 : 0;
    if (shown != 6)
        bench.SkipWithError("the overlay does not show five friends and the own character");
    else if (paints != 0 || draws != 0)
        bench.SkipWithError("a still overlay painted or drew during an idle minute");
}
BENCHMARK(restingOverlayIdleMinute)->Unit(benchmark::kMillisecond)->Iterations(5);

// A friend's moment reaches the resting overlay, the window open or not: the feed takes the
// text as the moment model hands it on and the overlay lays out the friend's bubble. The texts
// are a plain sentence and what a prober sent (a thousand letters under four accents each; eight
// and a half thousand emoji joined into one character). An arrival must take well under 50 ms.
void overlayFriendTextArrives(benchmark::State &bench)
{
    df::bench::ensureApplication();
    RestingOverlay resting;
    const auto repeated = [](const QString &piece, int times, const QString &between) {
        QStringList parts;
        for (int i = 0; i < times; ++i)
            parts << piece;
        return parts.join(between);
    };
    const char *names[] = { "plain", "accented", "joined" };
    const QString sent[] = {
        repeated(QStringLiteral("see you at the lake"), 6, QStringLiteral(" ")),
        repeated(QStringLiteral("a\u0301\u0301\u0301\u0301"), 1000, {}),
        repeated(QString::fromUcs4(U"\U0001F600", 1), 8501, QStringLiteral("\u200D")),
    };
    const int which = int(bench.range(0));
    bench.SetLabel(names[which]);
    const QString text = df::api::Moment(std::make_shared<df::Json>(
                                             df::Json { { "id", "M" },
                                                        { "sender", "F0" },
                                                        { "recipient", "ME" },
                                                        { "gesture", "wave" },
                                                        { "text", sent[which].toStdString() } }))
                             .text();
    const df::Gesture wave = *df::testing::testCatalogue().gesture(QStringLiteral("wave"));
    int round = 0;
    for (auto _ : bench) {
        // Each arrival is a new text, so the bubble lays itself out anew.
        resting.feed.add(QStringLiteral("F0"), wave, text + QString::number(++round), 10s);
        df::testing::drain();
        QCoreApplication::processEvents();
    }
    const df::SpeechBubble *bubble = resting.overlay->bubble(QStringLiteral("F0"));
    if (!bubble || !bubble->text().startsWith(text.left(10)))
        bench.SkipWithError("the friend's bubble does not show the text");
}
BENCHMARK(overlayFriendTextArrives)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

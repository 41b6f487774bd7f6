// Spark shows: frames of the drawn scenes and of the still scene as the player paints them, and
// of the kit's own frame, at 1280 x 720 and 1920 x 1080, each at 60 times through its length,
// with the median and 95th percentile of one frame; the caches they leave; and the memory of a
// run after 20 shows against after the first.
#include "bench_application.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <df_core/catalogue.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/kit/group_layer.h>
#include <df_motion/kit/layer_cache.h>
#include <df_scenes/spark_player.h>
#include <df_scenes/testing/kit_frame.h>
#include <unistd.h>
#include <vector>

using namespace df;
using namespace df::scenes;

namespace {

constexpr int kTimes = 60;
const QSize kSizes[] = { QSize(1280, 720), QSize(1920, 1080) };
// The drawn scenes first, then the still scene (played for "sunshine") and the kit's frame.
const char *const kScenes[]
    = { "lanterns",    "birthday", "gift",   "stars",       "hearts",   "confetti",   "flowers",
        "space",       "beach",    "picnic", "bubbles",     "plane",    "rainbow",    "plush",
        "butterflies", "tree",     "window", "movie",       "awards",   "fairground", "puzzle",
        "painting",    "rain",     "parade", "still scene", "kit frame" };
// Indices into kScenes. Those below kStillScene are drawn scenes whose names double as spark ids;
// a scene added to the list must go before "still scene", with both constants moved up.
constexpr int kStillScene = 24;
constexpr int kKitFrame = 25;
// Stops the build when the list grows or shrinks without the constants following.
static_assert(std::size(kScenes) == kKitFrame + 1);

// Meant for indices below kKitFrame, since the kit's frame is painted without a spark.
Spark sparkFor(int scene)
{
    Spark spark;
    const bool drawn = scene < kStillScene;
    spark.id = drawn ? QString::fromLatin1(kScenes[scene]) : QStringLiteral("sunshine");
    spark.title = drawn ? spark.id : QStringLiteral("sunshine");
    // Only the title is capitalised: scene 0 keeps the id "lanterns" and shows "Lanterns".
    // Indexing needs a title that is not empty, which every name here meets.
    spark.title[0] = spark.title[0].toUpper();
    spark.detail = QStringLiteral("You light up my day");
    spark.palette
        = { QStringLiteral("FFE7A8"), QStringLiteral("FFC46B"), QStringLiteral("6B3E1E") };
    return spark;
}

// A stand-in sender picture: a 512 px disc.
QImage senderPicture()
{
    QImage picture(512, 512, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE0, 0x8A, 0x4F));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(40, 40, 432, 432));
    return picture;
}

// Hands back a player that has settled, so that work begun while making it does not run into the
// timed frames. The order matters: waiting for the pool first means that events its jobs posted
// are already queued when sendPostedEvents delivers them.
std::unique_ptr<SparkPlayer> playerFor(int scene)
{
    SparkShowInput show;
    show.spark = sparkFor(scene);
    show.text = QStringLiteral("Thinking of you tonight");
    show.avatar = [] { return senderPicture(); };
    auto player = std::make_unique<SparkPlayer>(show, kit::FrameClock::instance(), [] {});
    player->stop();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    return player;
}

void kitFrame(QPainter &canvas, QSizeF size, double t)
{
    // Kept between calls, so the disc is drawn for the first kit frame only.
    static const QImage avatar = senderPicture();
    // In one piece, as the player draws its scenes.
    kit::paintInOnePiece(canvas, [&](QPainter &painter) {
        Shot shot { painter, size, t };
        shot.title = QStringLiteral("Kit frame");
        shot.detail = QStringLiteral("Thinking of you tonight");
        shot.avatar = avatar;
        df::scenes::testing::kitFrame(shot);
    });
}

// Picks the nearest rank without interpolating. Takes a copy because it sorts, leaving the
// caller's frames in order. The list must not be empty, or size() - 1 would wrap round.
double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // With 180 values, a share of 0.5 gives 89.5 + 0.5, index 90, and 0.95 gives 170.05 + 0.5, cut
    // to index 170.
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

// Sums the time of all threads, so a frame painted on several at once can cost more here than on
// the wall clock.
double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The second field of statm counts resident pages: 25600 pages of 4096 bytes make 100 MB. Returns
// 0 when the file cannot be read or has too few fields.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void sceneFrames(benchmark::State &state)
{
    df::bench::ensureApplication();
    const int scene = int(state.range(0));
    const QSize size = kSizes[state.range(1)];
    state.SetLabel(std::string(kScenes[scene]) + " " + std::to_string(size.width()) + "x"
                   + std::to_string(size.height()));
    // The kit's frame has no player; the null pointer selects kitFrame in the loop below and a
    // fixed length of 6 seconds.
    std::unique_ptr<SparkPlayer> player = scene < kKitFrame ? playerFor(scene) : nullptr;
    const double seconds = player ? player->seconds() : 6;
    // One image serves all frames, which keeps its allocation out of the timings.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    std::vector<double> cpu;
    for (auto _ : state) {
        for (int i = 0; i < kTimes; ++i) {
            // Dividing by kTimes - 1 makes the samples include both ends: i = 0 gives 0 and i = 59
            // the full length.
            const double t = seconds * i / (kTimes - 1);
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = processCpuMilliseconds();
            {
                // The inner block ends the painter before the clocks are read, so finishing the
                // painting counts towards the frame.
                QPainter canvas(&image);
                canvas.setRenderHint(QPainter::Antialiasing);
                canvas.setRenderHint(QPainter::SmoothPixmapTransform);
                if (player)
                    player->paintFrame(canvas, QSizeF(size), t);
                else
                    kitFrame(canvas, QSizeF(size), t);
            }
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            cpu.push_back(processCpuMilliseconds() - cpuStart);
        }
    }
    // Taken over the frames of all iterations together: 3 times 60 make 180 values in each
    // repetition.
    state.counters["median_ms"] = percentile(frames, 0.5);
    state.counters["p95_ms"] = percentile(frames, 0.95);
    // Every thread's time, waits left out: steadier than the wall clock on a busy machine.
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
    state.counters["cache_MB"] = double(kit::LayerCache::instance().bytes()) / (1024.0 * 1024.0);
}
// 26 scenes at two sizes give 52 rows, each reported only as aggregates of its three repetitions.
BENCHMARK(sceneFrames)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, kKitFrame, 1), { 0, 1 } })
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 20 shows one after another, each made, painted through its length at 60 times and removed:
// what the run holds after them against after the first.
void twentyShows(benchmark::State &state)
{
    df::bench::ensureApplication();
    const QSize size(1920, 1080);
    double afterFirst = 0;
    double afterAll = 0;
    for (auto _ : state) {
        for (int show = 0; show < 20; ++show) {
            // Even shows play "lanterns" and odd ones the still scene, ten of each, so the first
            // reading follows a drawn scene.
            std::unique_ptr<SparkPlayer> player = playerFor(show % 2 ? kStillScene : 0);
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            for (int i = 0; i < kTimes; ++i) {
                QPainter canvas(&image);
                player->paintFrame(canvas, QSizeF(size), player->seconds() * i / (kTimes - 1));
            }
            player.reset();
            // No event loop runs here, so objects waiting on deleteLater would stay alive unless
            // their deferred deletes were delivered explicitly. This has to come after the player
            // is gone and before memory is read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (show == 0)
                afterFirst = residentMegabytes();
        }
        afterAll = residentMegabytes();
    }
    state.counters["rss_first_MB"] = afterFirst;
    state.counters["rss_growth_MB"] = afterAll - afterFirst;
}
// One iteration, as the twenty shows are already inside it; a second would overwrite the first
// reading with one from a process that has played them all.
BENCHMARK(twentyShows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

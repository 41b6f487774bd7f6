// The theatre of an open room at 1280 × 720 over a room of fakes: one frame with five seats,
// each a friend acting out their latest reaction, and ten rising reactions (target: median under
// 8 ms), and a still theatre with a paused film whose frame clock sleeps: not one repaint over ten
// seconds of fake time. A theatre that moves (lights, bobbing seats) over ten seconds of fake
// time: its repaints and the pixels they cover (target: at most twelve repaints a second, under
// a million pixels a second; the theatre is 920 000); and a 640 × 360 film's frames reaching the
// stage: the cost of one frame, from the decoder's picture to the painted theatre (target: median
// under 4 ms, so thirty frames a second take under an eighth of a core). The Vezor page left
// alone for five seconds of real time, where only the banner's lights move: the process's share
// of one core and the paints it made (target: under 1 %, the whole program's on that page).

#include "bench_application.h"
#include "watch/couch_screen.h"
#include "watch/room/film_view.h"
#include "watch/tests/paint_log.h"
#include "watch/tests/theatre_fixture.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_stage.h"

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <benchmark/benchmark.h>
#include <ctime>
#include <df_build/paths.h>
#include <df_motion/character/motion_budget.h>

namespace df {
namespace {

using namespace std::chrono_literals;

// The tests' theatre fixture, driven from a benchmark instead of a test body.
class BenchTheatre : public testing::Theatre
{
public:
    BenchTheatre()
    {
        // Everyone seated is someone the user knows, and the shipped gestures let each act out
        // their reaction, as in the program.
        world["connections"].push_back(testing::person("X3", "Dot"));
        world["connections"].push_back(testing::person("X4", "Eli"));
        QFile asset(paths::catalogueAsset());
        if (!asset.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + asset.fileName().toStdString());
        state = makeState(Catalogue::fromJson(asset.readAll()));
    }
    void TestBody() override { }

    void hearReaction(const QString &from, const QString &emoji)
    {
        hear(testing::reactMessage(from, emoji));
    }
    // Fake time in steps of 50 ms, each step's work done before the next.
    void advance(Millis span)
    {
        for (Millis at { 0 }; at < span; at += 50ms) {
            testing::settle();
            clock.advance(50ms);
        }
        testing::settle();
    }
    int runningTickers() const { return frames.runningTickers(); }
    using Theatre::filmFrom;
    // Fake time in steps shorter than a display frame, the paints of each step done: the window
    // system's events come through the event loop.
    void live(Millis span)
    {
        for (Millis at { 0 }; at < span; at += 4ms) {
            testing::settle();
            QApplication::processEvents();
            clock.advance(4ms);
        }
        testing::settle();
        QApplication::processEvents();
    }

    // Signed in, a room open, five seated and a film chosen.
    WatchScreen &stage(bool still)
    {
        ready();
        openRoom();
        WatchScreen &made = show(still, QSize(1280, 720));
        seat({ "ME", "B1", "B2", "X3", "X4" });
        made.stage()->card()->setFilePicker(
            [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return "/films/Trip.mkv"; });
        testing::runOn(clock, made.stage()->card()->file(false));
        testing::settle();
        return made;
    }
};

class PaintCount : public QObject
{
public:
    int paints = 0;
    QMap<QString, int> byKind;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            ++byKind[QString::fromLatin1(watched->metaObject()->className())];
        }
        return false;
    }
};

// One frame of the theatre, out of line so a profiler can count it alone:
// valgrind --tool=callgrind --toggle-collect='*paintTheatreFrame*' build/bench/df_bench
// --benchmark_filter=theatreFrame
[[gnu::noinline]] void paintTheatreFrame(QWidget &screen, QImage &frame)
{
    QPainter painter(&frame);
    screen.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
}

void theatreFrame(benchmark::State &run)
{
    bench::ensureApplication();
    BenchTheatre theatre;
    WatchScreen &screen = theatre.stage(false);
    const QStringList people { "ME", "B1", "B2", "X3", "X4" };
    for (int i = 0; i < 10; ++i) {
        // The user's own go straight to the room; the channel does not echo them.
        if (i % 5 == 0)
            screen.room().react(theatre::kReactions[i % 6]);
        else
            theatre.hearReaction(people[i % 5], theatre::kReactions[i % 6]);
    }
    theatre.advance(600ms); // the reactions are on their way up
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    // What is drawn once and kept (glyphs, fonts) is not part of a frame.
    screen.render(&frame);
    for (auto _ : run)
        paintTheatreFrame(screen, frame);
    run.counters["frames"] = double(run.iterations());
    run.counters["rising"] = double(screen.reactions()->spots().size());
    run.counters["seats"] = 5;
}

void stillTheatreSleeps(benchmark::State &run)
{
    bench::ensureApplication();
    BenchTheatre theatre;
    WatchScreen &screen = theatre.stage(true);
    theatre.advance(40s); // the characters' motion budget falls asleep
    // The first paint of the window is owed from before: let it happen.
    QApplication::processEvents();
    QApplication::processEvents();
    PaintCount count;
    const QList<QWidget *> views = screen.findChildren<QWidget *>();
    for (QWidget *view : views)
        view->installEventFilter(&count);
    screen.installEventFilter(&count);
    for (auto _ : run) {
        theatre.advance(10s);
        QApplication::processEvents();
    }
    run.counters["repaints"] = double(count.paints);
    for (auto it = count.byKind.constBegin(); it != count.byKind.constEnd(); ++it)
        run.counters[("repaints " + it.key()).toStdString()] = double(it.value());
    run.counters["tickers"] = double(theatre.runningTickers());
}

// The characters' own idle life runs on the system clock and has its own benchmarks; paused, what
// is counted is the theatre's.
class PausedCharacters
{
public:
    PausedCharacters() { _budget.setPaused(true); }
    ~PausedCharacters() { _budget.setPaused(_was); }

private:
    motion::MotionBudget &_budget = motion::MotionBudget::instance();
    bool _was = _budget.paused();
};

qint64 area(const QRegion &region)
{
    qint64 pixels = 0;
    for (const QRect &rect : region)
        pixels += qint64(rect.width()) * rect.height();
    return pixels;
}

void movingTheatreRests(benchmark::State &run)
{
    bench::ensureApplication();
    PausedCharacters paused;
    BenchTheatre theatre;
    WatchScreen &screen = theatre.stage(false);
    theatre.live(3s); // seated, the curtains open on the paused film
    testing::PaintLog log(screen);
    for (auto _ : run)
        theatre.live(10s);
    // One pass of the repaint manager paints the screen beneath whatever changed.
    qint64 pixels = 0;
    int repaints = 0;
    QMap<QString, int> byKind;
    for (const testing::PaintLog::Paint &paint : std::as_const(log.paints)) {
        if (paint.widget == &screen) {
            ++repaints;
            pixels += area(paint.region);
        }
        if (paint.widget)
            ++byKind[QString::fromLatin1(paint.widget->metaObject()->className())];
    }
    const double seconds = 10.0 * double(run.iterations());
    run.counters["repaints_per_s"] = double(repaints) / seconds;
    run.counters["pixels_per_s"] = double(pixels) / seconds;
    for (auto it = byKind.constBegin(); it != byKind.constEnd(); ++it)
        run.counters[("paints " + it.key()).toStdString()] = double(it.value()) / seconds;
}

// A frame as the decoder hands it over: planar 4:2:0, a gradient that moves with `n`.
QVideoFrame decodedFrame(int n)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(640, 360), QVideoFrameFormat::Format_YUV420P));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        const int rows = plane == 0 ? frame.height() : frame.height() / 2;
        for (int y = 0; y < rows; ++y) {
            uchar *row = frame.bits(plane) + y * frame.bytesPerLine(plane);
            for (int x = 0; x < frame.bytesPerLine(plane); ++x)
                row[x] = plane == 0 ? uchar(x + y + n) : uchar(128 + ((x + n) & 31));
        }
    }
    frame.unmap();
    return frame;
}

void filmFrameReachesTheStage(benchmark::State &run)
{
    bench::ensureApplication();
    PausedCharacters paused;
    QVideoSink sink;
    BenchTheatre theatre;
    theatre.filmFrom(sink);
    WatchScreen &screen = theatre.stage(false);
    sink.setVideoFrame(decodedFrame(0));
    theatre.live(3s); // the curtains open on the first frame
    const QList<QVideoFrame> film { decodedFrame(1), decodedFrame(2), decodedFrame(3) };
    testing::PaintLog log(screen);
    int n = 0;
    for (auto _ : run) {
        sink.setVideoFrame(film[n++ % film.size()]);
        testing::settle();
        QApplication::processEvents();
    }
    qint64 pixels = 0;
    for (const testing::PaintLog::Paint &paint : std::as_const(log.paints)) {
        if (paint.widget == screen.findChild<FilmView *>())
            pixels += area(paint.region);
    }
    run.counters["film_pixels_per_frame"] = double(pixels) / double(run.iterations());
    run.counters["theatre_paints_per_frame"] = double(log.paints.size()) / double(run.iterations());
}

// The Vezor page over the watch tests' centre of fakes, signed in with two friends to choose. Its
// motion runs on the system clock: what is measured is what the page costs in real time.
class BenchPage : public testing::Centre
{
public:
    BenchPage()
    {
        ready();
        page = std::make_unique<CouchScreen>(*centre, *state, frames);
        page->resize(1100, 800);
        page->show();
        testing::settle();
    }
    ~BenchPage() override { page.reset(); }
    void TestBody() override { }

    // Real time on the event loop, as the program spends it while the page is left alone.
    static void rest(Millis span)
    {
        QEventLoop loop;
        QTimer::singleShot(span, &loop, &QEventLoop::quit);
        loop.exec();
    }

    testing::Themed themed;
    kit::FrameClock frames { Clock::system() };
    std::unique_ptr<CouchScreen> page;
};

std::chrono::nanoseconds processTime()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The page left alone for five seconds of real time, the characters in its chips asleep as they
// are once left alone: the process's time as a share of one core,
// and the paints each kind of widget received per second.
void restingVezorPage(benchmark::State &run)
{
    bench::ensureApplication();
    PausedCharacters paused;
    BenchPage page;
    BenchPage::rest(1s); // shown and laid out
    testing::PaintLog log(*page.page);
    std::chrono::nanoseconds spent { 0 };
    for (auto _ : run) {
        const auto before = processTime();
        BenchPage::rest(5s);
        spent += processTime() - before;
    }
    const double seconds = 5.0 * double(run.iterations());
    QMap<QString, int> byKind;
    qint64 pixels = 0;
    for (const testing::PaintLog::Paint &paint : std::as_const(log.paints)) {
        if (paint.widget)
            ++byKind[QString::fromLatin1(paint.widget->metaObject()->className())];
        pixels += area(paint.region);
    }
    run.counters["cpu_percent"] = 100.0 * std::chrono::duration<double>(spent).count() / seconds;
    run.counters["painted_pixels_per_s"] = double(pixels) / seconds;
    for (auto it = byKind.constBegin(); it != byKind.constEnd(); ++it)
        run.counters[("paints " + it.key()).toStdString()] = double(it.value()) / seconds;
}

} // namespace
} // namespace df

BENCHMARK(df::restingVezorPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(df::movingTheatreRests)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(df::filmFrameReachesTheStage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->Repetitions(3)
    ->UseRealTime()
    ->ReportAggregatesOnly();
BENCHMARK(df::theatreFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(df::stillTheatreSleeps)->Unit(benchmark::kMillisecond)->Iterations(1);

// The theatre of an open room at 1280 × 720 over a room of fakes: one frame with five seats,
// each a friend acting out their latest reaction, and ten rising reactions (target: median under
// 8 ms), and a still theatre with a paused film whose frame clock sleeps: not one repaint over ten
// seconds of fake time.

#include "bench_application.h"
#include "watch/tests/theatre_fixture.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_stage.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <df_build/paths.h>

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

} // namespace
} // namespace df

BENCHMARK(df::theatreFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(df::stillTheatreSleeps)->Unit(benchmark::kMillisecond)->Iterations(1);

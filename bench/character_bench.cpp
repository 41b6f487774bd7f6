// Drawn characters: one full frame of every creature, table animal and person in every style at
// 512 px width, and a window of 20 resting characters while the motion budget is awake and once
// it sleeps.
#include "bench_application.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <df_core/clock.h>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/look.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/rig.h>
#include <df_motion/character/species.h>
#include <df_motion/kit/frame_clock.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace df::motion;

namespace {

const char *const kCreatures[] = { "fox", "cat", "dragon", "bunny", "panda", "penguin" };

// Full frames of a look at 512 px width, time running at 60 frames a second.
void drawFrames(benchmark::State &state, const CharacterLook &look)
{
    const QSizeF size(512, 512 * 460 / 400.0);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        DrawOptions options;
        options.time = t;
        CharacterRenderer::draw(canvas, size, look, options);
        t += 1 / 60.0;
    }
}

// Frames of `id` in the style the benchmark's second argument gives, labelled with both.
void framesOf(benchmark::State &state, const QString &id)
{
    df::bench::ensureApplication();
    const CharacterLook look(id, int(state.range(1)));
    state.SetLabel(u"%1 style %2"_s.arg(id).arg(state.range(1)).toStdString());
    drawFrames(state, look);
}

void fullFrame(benchmark::State &state)
{
    framesOf(state, QString::fromLatin1(kCreatures[state.range(0)]));
}
// The frame is drawn on a thread of Qt's pool, so CPU counts every thread of the process, and the
// runs last by the clock on the wall. bench/frame_pinning runs this pinned to one core and free.
BENCHMARK(fullFrame)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void animalFrame(benchmark::State &state)
{
    framesOf(state, speciesTable().at(state.range(0)).id);
}
BENCHMARK(animalFrame)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 25, 1), { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A drawn person: the six presets in every style, and one look that wears the most (case 6).
void humanFrame(benchmark::State &state)
{
    df::bench::ensureApplication();
    const int style = int(state.range(1));
    const CharacterLook look = state.range(0) < 6
        ? CharacterLook(u"human-%1"_s.arg(state.range(0)), style)
        : CharacterLook(u"human-0"_s,
                        2,
                        { { u"hairStyle"_s, u"Long curly"_s },
                          { u"headwear"_s, u"Flower crown"_s },
                          { u"facialHair"_s, u"Full beard"_s },
                          { u"eyewear"_s, u"Heart sunglasses"_s },
                          { u"faceDetail"_s, u"Freckles"_s },
                          { u"earrings"_s, u"Hoops"_s },
                          { u"neckwear"_s, u"Necklace"_s } });
    state.SetLabel(state.range(0) < 6
                       ? u"%1 style %2"_s.arg(look.character()).arg(style).toStdString()
                       : std::string("heavy look style 2"));
    drawFrames(state, look);
}
BENCHMARK(humanFrame)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2 } })
    ->Args({ 6, 2 })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Every gesture of the fox in style 2 through its middle second, props and effects included.
void gestureFrame(benchmark::State &state)
{
    df::bench::ensureApplication();
    const QString gesture = Rig::gestureIds().at(state.range(0));
    state.SetLabel(gesture.toStdString());
    const CharacterLook look(u"fox"_s, 2);
    const QSizeF size(512, 512 * 460 / 400.0);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    double t = 2;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        DrawOptions options;
        options.gesture = gesture;
        options.time = t;
        CharacterRenderer::draw(canvas, size, look, options);
        t = t >= 3 ? 2 : t + 1 / 60.0;
    }
}
BENCHMARK(gestureFrame)
    ->DenseRange(0, 33)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

namespace {

// A clock the benchmark steps by hand, so the budget's 30 s window passes at once.
class SteppedClock final : public df::Clock
{
public:
    class SteppedTimer final : public df::Timer
    {
    public:
        SteppedTimer(SteppedClock &clock, QObject *parent)
            : df::Timer(parent)
            , _clock(clock)
        {
            clock._timers.push_back(this);
        }
        ~SteppedTimer() override { std::erase(_clock._timers, this); }
        void start(df::Millis interval) override
        {
            _interval = interval;
            _due = _clock._now + interval;
            _active = true;
        }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }
        void setRepeating(bool repeating) override { _repeating = repeating; }

    private:
        friend class SteppedClock;
        SteppedClock &_clock;
        df::Millis _interval { 0 }, _due { 0 };
        bool _active = false, _repeating = false;
    };

    df::Millis elapsed() const override { return _now; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(_now.count()); }
    std::unique_ptr<df::Timer> createTimer(QObject *parent) override
    {
        return std::make_unique<SteppedTimer>(*this, parent);
    }

    void advance(df::Millis step)
    {
        const df::Millis end = _now + step;
        for (;;) {
            SteppedTimer *next = nullptr;
            for (SteppedTimer *t : _timers) {
                if (t->_active && t->_due <= end && (!next || t->_due < next->_due))
                    next = t;
            }
            if (!next)
                break;
            _now = next->_due;
            if (next->_repeating)
                next->_due += std::max(next->_interval, df::Millis(1));
            else
                next->_active = false;
            Q_EMIT next->timeout();
        }
        _now = end;
    }

    int activeTimers() const
    {
        return int(
            std::count_if(_timers.begin(), _timers.end(), [](auto *t) { return t->_active; }));
    }

private:
    df::Millis _now { 0 };
    std::vector<SteppedTimer *> _timers;
};

class PaintCounter : public QObject
{
public:
    qint64 paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Every other place an animal, every fourth a person, the rest creatures.
QString restingId(int i)
{
    if (i % 4 == 3)
        return u"human-%1"_s.arg(i / 4);
    if (i % 2)
        return speciesTable().at((7 * i) % speciesTable().size()).id;
    return QString::fromLatin1(kCreatures[(i / 2) % 6]);
}

// A window of 20 resting characters, 120 px wide, on their own clock and budget.
struct RestingWindow
{
    SteppedClock clock;
    df::kit::FrameClock frames { clock };
    MotionBudget budget { clock };
    IdleImages images;
    PaintCounter counter;
    QWidget window;
    std::vector<DrawnCharacter *> characters;

    RestingWindow()
    {
        auto *grid = new QGridLayout(&window);
        for (int i = 0; i < 20; ++i) {
            DrawnCharacterState state;
            state.look = CharacterLook(restingId(i), i % 3);
            state.size = 120;
            auto *view = new DrawnCharacter(state, &window, { frames, budget, images });
            view->installEventFilter(&counter);
            grid->addWidget(view, i / 5, i % 5);
            characters.push_back(view);
        }
        window.show();
        for (int i = 0; i < 60; ++i)
            step(df::Millis(84)); // five seconds: the still images made, blinks included
    }

    void step(df::Millis duration)
    {
        clock.advance(duration);
        QCoreApplication::processEvents();
    }
};

void restingWindowAwake(benchmark::State &state)
{
    df::bench::ensureApplication();
    RestingWindow w;
    const qint64 before = w.counter.paints;
    const int renders = w.images.renders();
    for (auto _ : state) {
        w.budget.wake(); // someone keeps looking
        w.step(df::Millis(84)); // one idle frame of all twenty
    }
    state.counters["repaints/frame"]
        = benchmark::Counter(double(w.counter.paints - before) / double(state.iterations()));
    state.counters["new images"] = w.images.renders() - renders;
}
BENCHMARK(restingWindowAwake)->Unit(benchmark::kMicrosecond);

void restingWindowAsleep(benchmark::State &state)
{
    df::bench::ensureApplication();
    RestingWindow w;
    w.step(df::Millis(40'000)); // the window closes; blinks in progress finish
    w.step(df::Millis(1000));
    const qint64 before = w.counter.paints;
    for (auto _ : state)
        w.step(df::Millis(1000)); // one second of a still screen
    state.counters["repaints/s"]
        = benchmark::Counter(double(w.counter.paints - before) / double(state.iterations()));
    state.counters["timers"] = w.clock.activeTimers();
}
BENCHMARK(restingWindowAsleep)->Unit(benchmark::kMicrosecond);

} // namespace

#pragma once
// The one clock that drives every animation. Tickers register while they move and leave when
// they stop; the clock runs a single timer, aimed at the next tick that falls due, and none at
// all while no ticker runs. Ticks of equal period fall on one shared grid, so everything that
// animates at the display rate, or at the idle rate, moves in the same timer shot.

#include <QObject>
#include <chrono>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <vector>

namespace df::kit {

class Ticker;

class FrameClock : public QObject
{
    Q_OBJECT
public:
    // The display rate: 60 frames a second.
    static constexpr std::chrono::microseconds kDisplayFrame { 1'000'000 / 60 };

    explicit FrameClock(Clock &clock, QObject *parent = nullptr);
    ~FrameClock() override;

    // The clock of the whole run, on the system clock; made on first use.
    static FrameClock &instance();

    Clock &clock() const { return _clock; }
    int runningTickers() const { return int(_running.size()); }
    // True while the clock's timer is armed, which is only while some ticker runs.
    bool isTicking() const;
    // The one switch for reduced motion: tweens on this clock jump to their end while it is on.
    bool reducesMotion() const { return _reducesMotion; }
    void setReducesMotion(bool reduces) { _reducesMotion = reduces; }

private:
    friend class Ticker;
    void add(Ticker *ticker);
    void remove(Ticker *ticker);
    void arm();
    void fire();

    Clock &_clock;
    std::unique_ptr<Timer> _timer;
    std::vector<Ticker *> _running;
    bool _reducesMotion = false;
};

// A callback run once per period on a FrameClock, from start() until stop().
class Ticker
{
public:
    Ticker(FrameClock &clock,
           std::function<void()> onTick,
           std::chrono::microseconds period = FrameClock::kDisplayFrame);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    // The first tick comes at the next multiple of the period on the clock's time line.
    void start();
    void stop();
    bool isRunning() const { return _running; }
    std::chrono::microseconds period() const { return _period; }

private:
    friend class FrameClock;
    std::chrono::microseconds nextAfter(std::chrono::microseconds now) const;

    FrameClock &_clock;
    std::function<void()> _onTick;
    std::chrono::microseconds _period;
    std::chrono::microseconds _due { 0 };
    bool _running = false;
};

// A ticker that keeps its place in a repeating round (a spinner's turn, a light that pulses),
// ticking only while it runs.
class Loop
{
public:
    // `onTick` runs every `tick` while the loop runs (to repaint): every frame unless a slower
    // tick shows the motion as well.
    Loop(FrameClock &frames,
         Millis period,
         std::function<void()> onTick,
         std::chrono::microseconds tick = FrameClock::kDisplayFrame);

    // Starting begins a new round at 0.
    void setRunning(bool running);
    bool isRunning() const { return _ticker.isRunning(); }
    // Where the round stands, in [0, 1); 0 while stopped.
    double phase() const;

private:
    FrameClock &_frames;
    Millis _period;
    Millis _start { 0 };
    Ticker _ticker;
};

} // namespace df::kit

/*
 * Checks the order of an orderly end: going offline first, then the listed steps in turn, then the
 * end callback once. The steps are coroutines that log to one shared event list, and some of them
 * hang on a signal or throw. Each start, signal or clock advance is followed by settle before the
 * list is read.
 */
#include "app_test_support.h"
#include "shell/orderly_end.h"

#include <df_testkit/fake_clock.h>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A step that finishes only when the test says so.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

struct Recorder
{
    QStringList events;
    Gate offline;
    Gate stuck;

    // The returned step keeps a pointer to this recorder, which must therefore outlive it.
    df::OrderlyEnd::Step step(const QString &name)
    {
        return [this, name]() -> QCoro::Task<> {
            events << name;
            co_return;
        };
    }
};

// The name is taken by value because it is used again after the suspension, when a temporary
// argument would be gone.
QCoro::Task<> waitFor(Gate &gate, QStringList &events, QString name)
{
    events << name;
    co_await qCoro(&gate, &Gate::opened);
    events << name + QStringLiteral(" done");
}

} // namespace

TEST(OrderlyEnd, GoesOfflineFirstThenEachStepInTurnAndEndsEvenWhenStepsHangOrFail)
{
    df::testing::FakeClock clock;
    Recorder r;
    int ends = 0;
    df::OrderlyEnd end(
        clock,
        [&r] { return waitFor(r.offline, r.events, QStringLiteral("offline")); },
        { r.step(QStringLiteral("let the window close")),
          [&r] { return waitFor(r.stuck, r.events, QStringLiteral("hide")); },
          []() -> QCoro::Task<> {
              // The unreachable co_return makes this lambda a coroutine, so the exception travels
              // in the task and surfaces on awaiting, not at the call.
              throw std::runtime_error("no tray to remove");
              co_return;
          },
          r.step(QStringLiteral("hotkeys")) },
        [&] {
            r.events << QStringLiteral("end");
            ++ends;
        });

    auto quitting = df::testing::start(end.quit());
    df::testing::settle();
    EXPECT_EQ(r.events, QStringList { QStringLiteral("offline") }) << "nothing before offline";

    Q_EMIT r.offline.opened();
    df::testing::settle();
    EXPECT_EQ(r.events.mid(1),
              (QStringList { QStringLiteral("offline done"),
                             QStringLiteral("let the window close"),
                             QStringLiteral("hide") }));

    // The hanging step holds the end up for its second and no longer.
    clock.advance(999ms);
    df::testing::settle();
    // Still the four events up to "hide": at 999 ms "hotkeys" has not started.
    EXPECT_EQ(r.events.size(), 4);
    clock.advance(1ms);
    df::testing::settle();
    EXPECT_EQ(r.events.mid(4), (QStringList { QStringLiteral("hotkeys"), QStringLiteral("end") }))
        << "the failing step is passed over";
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(quitting->done);
    EXPECT_FALSE(quitting->error);

    Q_EMIT r.stuck.opened(); // the overrun step goes on in the background, harmlessly
    df::testing::settle();
    EXPECT_EQ(ends, 1);
}

TEST(OrderlyEnd, AFailureToGoOfflineStillEnds)
{
    df::testing::FakeClock clock;
    int ends = 0;
    df::OrderlyEnd end(
        clock,
        []() -> QCoro::Task<> {
            throw std::runtime_error("relay gone");
            co_return;
        },
        {},
        [&] { ++ends; });
    df::testing::await(end.quit());
    // With no steps listed, the failed offline task leads straight to the end callback.
    EXPECT_EQ(ends, 1);
}

#include "orderly_end_test.moc"

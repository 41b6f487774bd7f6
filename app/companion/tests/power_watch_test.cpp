// The platform's power calls reaching the animation budget: sleep pauses it, the power-saver
// profile slows it, the start question sets low power, and without the runner's handler the
// budget keeps its state.

#include "platform/power_watch.h"
#include "tests/loopback_messenger.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_engine/method_channel.h>
#include <df_motion/character/motion_budget.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>

namespace df {
namespace {

// These tests check how watchPower carries the runner's power calls into the motion budget, with
// both ends in one process. In the first, the test plays the runner: it answers the start question
// and then sends "seen" and "lowPower" calls over the loopback messenger. The effect is read from
// the budget, and the log file is read back without its time stamps. The second gives the runner's
// end no handler.
QStringList powerWatchLogLines()
{
    QFile file(Log::shared().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Cuts at the first space, so "STAMP power: low power off" gives "power: low power off". A
        // line without a space is dropped, as is the empty piece after the last newline.
        const qsizetype text = line.indexOf(QLatin1Char(' ')); // after the time stamp
        if (text >= 0)
            lines << line.mid(text + 1);
    }
    return lines;
}

TEST(PowerWatch, SleepPausesAndThePowerSaverSlowsTheCharacters)
{
    QTemporaryDir logFolder;
    ASSERT_TRUE(Log::shared().open(logFolder.path()));
    // Runs on an early return too, and before logFolder is destroyed, so the file is closed when
    // its folder is removed.
    const auto closeLog = qScopeGuard([] { Log::shared().close(); });
    testing::FakeClock clock;
    motion::MotionBudget budget(clock);
    testing::LoopbackMessenger messenger;
    engine::MethodChannel runner(messenger, kPowerChannel);
    // Has to be in place before watchPower, which asks its question at the start.
    runner.setMethodCallHandler(
        [](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == "lowPower")
                result->success(engine::EncodableValue(true));
            else
                result->notImplemented();
        });
    QObject owner;
    watchPower(messenger, budget, &owner);
    ASSERT_TRUE(testing::waitUntil([&] { return budget.lowPower(); }, 5000))
        << "the answer to the start question";

    // Waits for the reply, so the budget is read only after the call has been handled.
    const auto send = [&](const char *method, bool value) {
        bool answered = false;
        runner.invokeMethod(method,
                            engine::EncodableValue(value),
                            std::make_unique<engine::MethodResultFunctions>(
                                [&](const engine::MethodReply &) { answered = true; }));
        ASSERT_TRUE(testing::waitUntil([&] { return answered; }, 5000));
    };
    send("seen", false);
    EXPECT_TRUE(budget.paused());
    send("seen", true);
    EXPECT_FALSE(budget.paused());
    send("lowPower", false);
    EXPECT_FALSE(budget.lowPower());
    send("lowPower", false); // no change, no line
    // The first line comes from the start answer, the second from the first "lowPower false"; the
    // "seen" calls log nothing under this heading.
    EXPECT_EQ(powerWatchLogLines(),
              QStringList({ "power: low power on, idle animation stops", "power: low power off" }));
}

TEST(PowerWatch, WithoutTheRunnersHandlerTheBudgetKeepsItsState)
{
    testing::FakeClock clock;
    motion::MotionBudget budget(clock);
    // Set to true beforehand, so an unanswered question wrongly taken as false would show.
    budget.setLowPower(true);
    testing::LoopbackMessenger messenger;
    QObject owner;
    watchPower(messenger, budget, &owner);
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return settled; }, 5000));
    EXPECT_TRUE(budget.lowPower());
    EXPECT_FALSE(budget.paused());
}

} // namespace
} // namespace df

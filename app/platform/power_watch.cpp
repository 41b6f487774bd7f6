/*
 * Passes the platform's reports of sleep and power saving on to the motion budget. watchPower()
 * asks for the low-power state first and installs its handler for incoming calls from inside the
 * reply, so the question is settled before the handler slot is taken. The channel belongs to the
 * owner, while the callbacks hold channel and budget through guarded pointers and do nothing for
 * one that is gone.
 */
#include "power_watch.h"

#include <QPointer>
#include <df_core/log.h>
#include <df_engine/method_channel.h>
#include <df_motion/character/motion_budget.h>
#include <memory>
#include <variant>

namespace df {
namespace {

class PowerChannel : public QObject
{
public:
    PowerChannel(engine::BinaryMessenger &messenger, QObject *owner)
        : QObject(owner)
        , channel(messenger, kPowerChannel)
    { }
    engine::MethodChannel channel;
};

// Logged on a real change only, so the log says when the characters' idle life stopped for it.
void applyPlatformLowPower(motion::MotionBudget &budget, bool lowPower)
{
    if (lowPower == budget.lowPower())
        return;
    budget.setLowPower(lowPower);
    logLine(lowPower ? QStringLiteral("power: low power on, idle animation stops")
                     : QStringLiteral("power: low power off"));
}

} // namespace

void watchPower(engine::BinaryMessenger &messenger, motion::MotionBudget &budget, QObject *owner)
{
    auto *power = new PowerChannel(messenger, owner);
    QPointer<PowerChannel> channel(power);
    QPointer<motion::MotionBudget> kept(&budget);
    const auto listen = [channel, kept] {
        if (!channel)
            return;
        channel->channel.setMethodCallHandler(
            [kept](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
                // Anything but a true argument counts as not seen and pauses the budget; a later
                // true resumes it.
                if (kept && call.method == "seen")
                    kept->setPaused(!call.arguments.isTrue());
                else if (kept && call.method == "lowPower")
                    applyPlatformLowPower(*kept, call.arguments.isTrue());
                // Answered for unknown methods and a vanished budget too, so the caller still gets
                // its reply.
                result->success();
            });
    };
    power->channel.invokeMethod("lowPower",
                                {},
                                std::make_unique<engine::MethodResultFunctions>(
                                    [kept, listen](const engine::MethodReply &reply) {
                                        // No handler or an error: the budget keeps what it has.
                                        const auto *answer
                                            = std::get_if<engine::MethodSuccess>(&reply);
                                        if (kept && answer)
                                            applyPlatformLowPower(*kept, answer->value.isTrue());
                                        // Runs after a failed question too; otherwise later
                                        // reports would find no handler here.
                                        listen();
                                    }));
}

} // namespace df

#include "capture_exclusion.h"

#include <df_core/shared_result.h>
#include <df_engine/method_channel.h>
#include <memory>
#include <variant>

namespace df {

QCoro::Task<bool> askCaptureExclusion(engine::BinaryMessenger &messenger, Clock &clock)
{
    auto answer = std::make_shared<SharedResult<bool>>();
    engine::MethodChannel channel(messenger, capture::kChannel);
    channel.invokeMethod(
        capture::kSetExcluded,
        engine::EncodableValue(true),
        std::make_unique<engine::MethodResultFunctions>([answer](const engine::MethodReply &reply) {
            const auto *success = std::get_if<engine::MethodSuccess>(&reply);
            answer->succeed(success && success->value.isTrue());
        }));
    const std::unique_ptr<Timer> limit = clock.createTimer();
    QObject::connect(
        limit.get(), &Timer::timeout, limit.get(), [answer] { answer->succeed(false); });
    limit->start(kCaptureAnswerLimit);
    co_return co_await SharedResult<bool>::wait(answer);
}

} // namespace df

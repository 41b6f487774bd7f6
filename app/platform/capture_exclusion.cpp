/*
 * Puts one yes-or-no question to the runner over a method channel and turns its answer, or the
 * lack of one, into a plain bool. The reply lives in a shared result that the channel's callback,
 * the abort hook and the waiting coroutine hold together, so it outlasts whichever of them
 * finishes first.
 */
#include "capture_exclusion.h"

#include <df_core/shared_result.h>
#include <df_core/waits.h>
#include <df_engine/method_channel.h>
#include <memory>
#include <variant>

namespace df {
namespace {

using Reply = SharedResult<std::optional<engine::MethodReply>>;

// Takes the pointer by value, so the coroutine's own frame keeps the result alive while it is
// suspended.
QCoro::Task<> settled(std::shared_ptr<Reply> reply)
{
    co_await Reply::wait(reply);
}

} // namespace

QCoro::Task<std::optional<engine::MethodReply>> askRunner(engine::MethodChannel &channel,
                                                          const char *method,
                                                          std::optional<bool> argument,
                                                          Clock &clock,
                                                          Millis limit)
{
    auto reply = std::make_shared<Reply>();
    channel.invokeMethod(method,
                         argument ? engine::EncodableValue(*argument) : engine::EncodableValue(),
                         std::make_unique<engine::MethodResultFunctions>(
                             [reply](const engine::MethodReply &got) { reply->succeed(got); }));
    auto abort = std::make_shared<AbortHook>();
    abort->set([reply] { reply->succeed(std::nullopt); });
    const bool inTime = co_await waitAtMost(
        settled(reply), clock, limit, QStringLiteral("A call of the runner"), abort);
    if (!inTime)
        co_return std::nullopt;
    // The wait ended in time, so the result is already settled and this only fetches it.
    co_return co_await Reply::wait(reply);
}

bool answeredTrue(const std::optional<engine::MethodReply> &reply)
{
    // Null both for no reply and for a reply of another kind than success.
    const auto *success = reply ? std::get_if<engine::MethodSuccess>(&*reply) : nullptr;
    return success && success->value.isTrue();
}

QCoro::Task<bool> askCaptureExclusion(engine::BinaryMessenger &messenger, Clock &clock)
{
    engine::MethodChannel channel(messenger, capture::kChannel);
    const std::optional<engine::MethodReply> reply
        = co_await askRunner(channel, capture::kSetExcluded, true, clock, kCaptureAnswerLimit);
    co_return answeredTrue(reply);
}

} // namespace df

// Asking the runner at start whether the window can be kept out of screen captures: only the
// boolean true counts, and a runner that never answers counts as false after a second.
#include "platform/capture_exclusion.h"

#include <QMap>
#include <QTimer>
#include <df_engine/binary_messenger.h>
#include <df_engine/method_channel.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <functional>

using namespace df::engine;
using namespace std::chrono_literals;

namespace {

// The runner's end of the channels in this process, delivering from the event loop.
class CaptureRunnerMessenger final : public BinaryMessenger
{
public:
    // Delivers on the next turn of the event loop, so the caller has returned before any handler
    // runs, and the handler is looked up at delivery, not at sending. The lambda holds `this`, so
    // the messenger has to outlive the messages it still has queued.
    void send(const std::string &channel, EncodableBytes message, BinaryReply reply) override
    {
        // A handler gets a callable reply even when the sender gave none. With no handler the
        // sender gets empty bytes, which is how the "no handler" case gets an answer without the
        // clock moving.
        QTimer::singleShot(0, [this, channel, message, reply] {
            if (const auto handler = _handlers.value(channel))
                handler(
                    message, reply ? reply : [](const EncodableBytes &) {});
            else if (reply)
                reply({});
        });
    }
    // A second handler for the same channel replaces the first. An empty one counts as none, since
    // `send` tests it before calling.
    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        _handlers.insert(channel, std::move(handler));
    }

private:
    QMap<std::string, BinaryMessageHandler> _handlers;
};

} // namespace

TEST(CaptureExclusion, OnlyARunnerThatSaysTrueKeepsTheWindowOut)
{
    struct Case
    {
        const char *what;
        std::function<void(MethodResult &)> answer; // none: no handler
        bool excluded;
    };
    const Case cases[] = {
        { "the system took it", [](MethodResult &r) { r.success(true); }, true },
        { "X11: it cannot", [](MethodResult &r) { r.success(false); }, false },
        { "an empty answer", [](MethodResult &r) { r.success(); }, false },
        { "a text", [](MethodResult &r) { r.success("true"); }, false },
        { "a number", [](MethodResult &r) { r.success(1); }, false },
        { "an error", [](MethodResult &r) { r.error("refused"); }, false },
        { "not implemented", [](MethodResult &r) { r.notImplemented(); }, false },
        { "no handler", {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The clock stands still in this loop, so each false below comes from the answer itself
        // and not from the time limit.
        df::testing::FakeClock clock;
        CaptureRunnerMessenger messenger;
        MethodChannel runner(messenger, df::capture::kChannel);
        QStringList asked;
        if (c.answer) {
            runner.setMethodCallHandler(
                [&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                    // Notes the method and whether its argument was the boolean true, so the check
                    // after the wait covers the question as well as the answer.
                    asked << QString::fromStdString(call.method)
                            + (call.arguments.isTrue() ? QStringLiteral(" true")
                                                       : QStringLiteral(" other"));
                    c.answer(*result);
                });
        }
        EXPECT_EQ(df::testing::await(df::askCaptureExclusion(messenger, clock)), c.excluded);
        if (c.answer) {
            EXPECT_EQ(asked, QStringList { QStringLiteral("setExcluded true") });
        }
    }
}

TEST(CaptureExclusion, ARunnerThatNeverAnswersCountsAsFalseAfterASecond)
{
    df::testing::FakeClock clock;
    CaptureRunnerMessenger messenger;
    MethodChannel runner(messenger, df::capture::kChannel);
    // Holding the result here keeps the question open after the handler has returned.
    std::unique_ptr<MethodResult> kept; // never answered
    runner.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
        kept = std::move(result);
    });
    const auto asking = df::testing::start(df::askCaptureExclusion(messenger, clock));
    // The question needs a turn of the event loop to arrive; the clock moves only once the runner
    // has it.
    ASSERT_TRUE(df::testing::waitUntil([&] { return kept != nullptr; }, df::testing::kPatienceMs));
    // Tries both sides of the limit: with a second to answer, the task is still open at 999 ms and
    // done at 1000 ms.
    clock.advance(df::kCaptureAnswerLimit - 1ms);
    df::testing::settle();
    EXPECT_FALSE(asking->done);
    clock.advance(1ms);
    df::testing::finish(asking);
    EXPECT_EQ(asking->value, false);
    // The task has ended and its value is checked, but the runner's result is still alive;
    // settling lets the late reply go through the event loop.
    kept->success(true); // too late to count
    df::testing::settle();
}

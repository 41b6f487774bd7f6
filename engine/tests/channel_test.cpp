/*
 * Exercises method channels over a real QtMessenger, with both ends of a channel on the same
 * messenger. Sending only queues a message, so the tests send first, call settle() to let the
 * event loop deliver, and then inspect what handlers and callers recorded. Two tests go below the
 * channel and hand raw bytes to the messenger, to reach cases a channel would not produce.
 */
#include "src/qt_messenger.h"

#include <df_engine/method_channel.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df::engine;

namespace {

// Collects replies as they arrive.
struct Replies
{
    std::vector<MethodReply> got;
    // The returned object keeps a pointer to this Replies, so the struct must stay alive and in
    // place until the replies have arrived.
    std::unique_ptr<MethodResult> result()
    {
        return std::make_unique<MethodResultFunctions>(
            [this](const MethodReply &r) { got.push_back(r); });
    }
};

} // namespace

TEST(MethodChannel, CallReachesTheHandlerFromTheEventLoopAndItsReplyComesBack)
{
    QtMessenger messenger;
    MethodChannel native(messenger, "dovelfennet/capture");
    MethodChannel app(messenger, "dovelfennet/capture");
    std::vector<MethodCall> seen;
    native.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        seen.push_back(call);
        if (call.method == "fail")
            result->error("broken", "It broke.", 42);
        else if (call.method == "echo")
            result->success(call.arguments);
        else
            result->notImplemented();
    });

    Replies replies;
    app.invokeMethod("echo", EncodableMap { { "flag", true } }, replies.result());
    EXPECT_TRUE(seen.empty()) << "delivery must not happen inside invokeMethod";
    app.invokeMethod("fail", {}, replies.result());
    app.invokeMethod("other", {}, replies.result());
    // Passes no result object: the handler sees four calls, but only three replies are collected.
    app.invokeMethod("echo", "no reply wanted");
    df::testing::settle();

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], (MethodCall { "echo", "no reply wanted" }));
    EXPECT_EQ(replies.got,
              (std::vector<MethodReply> { MethodSuccess { EncodableMap { { "flag", true } } },
                                          MethodError { "broken", "It broke.", 42 },
                                          MethodNotImplemented {} }));
}

TEST(MethodChannel, MissingHandlerAnswersNotImplemented)
{
    QtMessenger messenger;
    MethodChannel app(messenger, "dovelfennet/power");
    Replies replies;
    app.invokeMethod("lowPower", {}, replies.result());

    // A handler that was set and then removed is missing too.
    MethodChannel native(messenger, "dovelfennet/app");
    native.setMethodCallHandler(
        [](const MethodCall &, std::unique_ptr<MethodResult> r) { r->success(true); });
    // Setting null takes the handler away again before any call is sent.
    native.setMethodCallHandler(nullptr);
    MethodChannel caller(messenger, "dovelfennet/app");
    caller.invokeMethod("reopen", {}, replies.result());

    df::testing::settle();
    // One entry comes from the channel that never had a handler, the other from the one whose
    // handler was removed.
    EXPECT_EQ(replies.got,
              (std::vector<MethodReply> { MethodNotImplemented {}, MethodNotImplemented {} }));
}

TEST(MethodChannel, OnlyTheFirstReplyCounts)
{
    QtMessenger messenger;
    MethodChannel native(messenger, "c");
    native.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> r) {
        // Only this answer may reach the caller; the two after it must be dropped without an
        // error.
        r->success(1);
        r->error("late", "too late");
        r->success(2);
    });
    Replies replies;
    // The calling channel is a temporary and is gone before delivery; the reply must still arrive.
    MethodChannel(messenger, "c").invokeMethod("m", {}, replies.result());
    df::testing::settle();
    EXPECT_EQ(replies.got, (std::vector<MethodReply> { MethodSuccess { 1 } }));
}

TEST(MethodChannel, MalformedBytesAreRefusedOnBothSides)
{
    QtMessenger messenger;
    bool handlerRan = false;
    MethodChannel native(messenger, "c");
    native.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
        handlerRan = true;
        r->success();
    });
    EncodableBytes rawReply;
    // A string tag announcing nine bytes with only one present, so the call cannot be decoded and
    // the handler must not run.
    messenger.send("c", { 0x05, 0x09, 'x' }, [&](const EncodableBytes &r) { rawReply = r; });
    df::testing::settle();
    EXPECT_FALSE(handlerRan);
    auto decoded = StandardMethodCodec::decodeReply(rawReply);
    ASSERT_TRUE(decoded);
    // An empty rawReply would decode as not implemented, so this also fails if no answer was ever
    // sent.
    ASSERT_TRUE(std::holds_alternative<MethodError>(*decoded));
    EXPECT_EQ(std::get<MethodError>(*decoded).code, "malformed-call");

    // A native side that answers garbage.
    messenger.setMessageHandler("g", [](const EncodableBytes &, BinaryReply reply) {
        // A success envelope followed by 0x42, which is no known tag. The caller must get an error
        // rather than no reply.
        reply({ 0x00, 0x42 });
    });
    Replies replies;
    MethodChannel(messenger, "g").invokeMethod("m", {}, replies.result());
    df::testing::settle();
    ASSERT_EQ(replies.got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<MethodError>(replies.got[0]));
    EXPECT_EQ(std::get<MethodError>(replies.got[0]).code, "malformed-reply");
}

TEST(MethodChannel, NothingIsDeliveredAfterTheMessengerIsGone)
{
    bool handlerRan = false;
    {
        // The inner scope destroys the messenger while the message is still queued; settle() runs
        // only afterwards. The flag lives outside so that it can be checked then.
        QtMessenger messenger;
        messenger.setMessageHandler(
            "c", [&](const EncodableBytes &, BinaryReply) { handlerRan = true; });
        messenger.send("c", { 0x00 });
    }
    df::testing::settle();
    EXPECT_FALSE(handlerRan);
}

/*
 * Sends calls to handleCaptureCall for real Qt widgets and checks both the reply and what happened
 * to the window. The tests go through one helper that turns the handler's callback into a value
 * that can be compared. A table covers the method names; the rescue tests first put a window out
 * of reach, then compare its place and size after the call.
 */
#include "capture_channel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <df_testkit/testkit.h>

using namespace df::engine;

namespace {

// The reply is caught by reference in a local, so it has to arrive before the handler returns. A
// missing reply fails the test and reads as MethodNotImplemented, so the caller still has a value
// to compare.
MethodReply call(QWidget *window, const std::string &method, const EncodableValue &argument = {})
{
    std::optional<MethodReply> reply;
    handleCaptureCall(window,
                      { method, argument },
                      std::make_unique<MethodResultFunctions>([&](auto r) { reply = r; }));
    EXPECT_TRUE(reply.has_value()) << method << " must reply at once";
    return reply.value_or(MethodNotImplemented {});
}

} // namespace

TEST(CaptureChannel, AnswersItsTableAndNothingElse)
{
    QWidget window;
    window.setGeometry(40, 40, 300, 200);
    window.show();
    struct Case
    {
        std::string method;
        EncodableValue argument;
        MethodReply expected;
    };
    // Names match by exact case, so "RESCUE" is not implemented while "rescue" is. "capturing"
    // gives the same answer with or without an argument.
    const std::vector<Case> cases = {
        { "setExcluded",
          true,
          MethodSuccess { false } }, // X11 cannot exclude a window from capture
        { "setExcluded", false, MethodSuccess { false } },
        { "setClickThrough", true, MethodSuccess { true } },
        { "setClickThrough", false, MethodSuccess { true } },
        { "setClickThrough", {}, MethodSuccess { true } },
        { "capturing", {}, MethodSuccess { false } },
        { "capturing", true, MethodSuccess { false } },
        { "rescue", {}, MethodSuccess { false } }, // on screen and not minimised
        { "SetExcluded", true, MethodNotImplemented {} },
        { "setclickthrough", true, MethodNotImplemented {} },
        { "RESCUE", {}, MethodNotImplemented {} },
        { "", {}, MethodNotImplemented {} },
        { "setOpacity", 0.5, MethodNotImplemented {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(&window, c.method, c.argument), c.expected) << c.method;
}

TEST(CaptureChannel, RescueBringsALostWindowToThePrimaryScreenKeepingItsSize)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(area.right() + 5000, area.bottom() + 5000, 640, 360);
    window.show();

    EXPECT_EQ(call(&window, "rescue"), (MethodReply { MethodSuccess { true } }));
    EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(window.size(), QSize(640, 360));

    // Now it is on screen: nothing to do, nothing moves.
    window.move(area.topLeft() + QPoint(30, 20));
    // Read back after the move, so the comparison uses where the window really is.
    const QRect before = window.geometry();
    EXPECT_EQ(call(&window, "rescue"), (MethodReply { MethodSuccess { false } }));
    EXPECT_EQ(window.geometry(), before);
}

TEST(CaptureChannel, RescueRestoresAMinimisedWindowAtItsNormalSize)
{
    QWidget window;
    window.setGeometry(50, 60, 500, 300);
    window.show();
    window.showMinimized();
    // Without a minimised window the rescue would have nothing to restore, so the test stops here.
    ASSERT_TRUE(window.isMinimized());

    EXPECT_EQ(call(&window, "rescue"), (MethodReply { MethodSuccess { true } }));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(window.size(), QSize(500, 300));
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

/*
 * Feeds choosePlatform made-up session environments and compares the platform and the log line it
 * returns. No process or display is needed, because the environment is passed in as plain values.
 * A Wayland session with an X display gives xcb, and a platform the user named is left alone.
 */
#include "platform_choice.h"

#include <df_testkit/testkit.h>

namespace {

// The program test looks for this same text in the real program's log, so a new wording has to
// change in both places.
const QString kThroughXWayland
    = QStringLiteral("platform: xcb through XWayland on a Wayland session");
const QString kNoXWayland
    = QStringLiteral("platform: a Wayland session without XWayland; the overlay's click-through, "
                     "the quick hug, the window list and the floating call need X11");

} // namespace

TEST(PlatformChoice, X11WhereXWaylandIsThereUnlessTheUserChose)
{
    struct Case
    {
        const char *what;
        // WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE, QT_QPA_PLATFORM
        SessionEnvironment environment;
        PlatformChoice expected;
    };
    // Either a Wayland display or a Wayland session type is enough: "wayland-0" with ":1" and no
    // type gives xcb. A DISPLAY of two blanks counts as none, so the platform stays empty and only
    // the log line speaks.
    const Case cases[] = {
        { "an X11 session", { "", ":0", "x11", "" }, {} },
        { "no session type, only X", { "", ":0", "", "" }, {} },
        { "a Wayland session with XWayland",
          { "wayland-0", ":0", "wayland", "" },
          { "xcb", kThroughXWayland } },
        { "a Wayland display, no session type",
          { "wayland-0", ":1", "", "" },
          { "xcb", kThroughXWayland } },
        { "a Wayland session type, its display not named",
          { "", ":0", "wayland", "" },
          { "xcb", kThroughXWayland } },
        { "the session type in capitals",
          { "", ":0", "Wayland", "" },
          { "xcb", kThroughXWayland } },
        { "a Wayland session without XWayland",
          { "wayland-0", "", "wayland", "" },
          { "", kNoXWayland } },
        { "blanks are no display", { "wayland-0", "  ", "wayland", "" }, { "", kNoXWayland } },
        { "the user asked for Wayland",
          { "wayland-0", ":0", "wayland", "wayland" },
          { "", "platform: wayland, as QT_QPA_PLATFORM asks" } },
        { "the user asked for X11",
          { "wayland-0", ":0", "wayland", "xcb" },
          { "", "platform: xcb, as QT_QPA_PLATFORM asks" } },
        { "the user's choice on X11 needs no word", { "", ":0", "x11", "offscreen" }, {} },
        { "nothing at all", { "", "", "", "" }, {} },
    };
    // EXPECT lets the remaining rows run after a failure, and c.what names the row that failed.
    for (const Case &c : cases) {
        const PlatformChoice chosen = choosePlatform(c.environment);
        EXPECT_EQ(chosen.platform, c.expected.platform) << c.what;
        EXPECT_EQ(chosen.logLine, c.expected.logLine) << c.what;
    }
}

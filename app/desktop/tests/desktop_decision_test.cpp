// The one decision about the desktop, as a table: what the app knows now gives which step, which
// window and whether the app has become the panel in this ready phase.

#include "desktop/desktop_decision.h"

#include <df_testkit/testkit.h>

namespace df {
namespace {

// Signed in, floating, nothing open and nothing to show: the overlay hides.
DesktopFacts floating()
{
    // Fields left out keep their defaults: friends stay with the app, no call floats and no panel
    // is open. normalDesired has to be named, since it is on by default.
    return { .ready = true,
             .mode = CompanionMode::floating,
             .trayAvailable = true,
             .normalDesired = false,
             .autoPanelDone = true };
}

// Takes the facts by value and hands back the changed copy, so a row can start from a shared base
// such as justReady without altering it for the rows after it.
template<typename Change> DesktopFacts with(DesktopFacts facts, Change change)
{
    change(facts);
    return facts;
}

} // namespace

// The rows also fix which fact wins when several hold. A floating call comes before everything,
// even the sign-out; then comes being signed out, and only when ready do the panel, the tray and
// the contents of the overlay matter.
TEST(DesktopDecision, WhatTheAppKnowsGivesOneStepAndOneWindow)
{
    using Step = DesktopStep;
    const DesiredWindow normal = DesiredNormal {};
    const DesiredWindow cropped = DesiredOverlay { false };
    const DesiredWindow full = DesiredOverlay { true };
    const DesiredWindow hidden = DesiredHidden {};
    // The first moment after a sign-in: the mode is the ordinary window by default and the panel's
    // mark is still clear.
    const DesktopFacts justReady { .ready = true, .trayAvailable = true };
    struct Case
    {
        const char *name;
        DesktopFacts facts;
        Step step;
        DesiredWindow window; // for Step::window
        // The mark after the decision, not the one passed in. From justReady it goes in clear and
        // comes out set, because the step opens the panel. Signed out, it goes in set and comes
        // out clear. A floating call returns it unchanged, so even a sign-out clears it only after
        // the call.
        bool autoPanelDone;
    };
    // Among the floating rows, a running capture wins over characters and sparks and hides the
    // window, but the open panel wins over the capture. So two characters with a capture give
    // hidden, while the open panel with a capture gives the cropped overlay. A spark needs no
    // character to fill the overlay.
    const std::vector<Case> cases = {
        { "a floating call holds the window, whatever else holds",
          with(floating(), [](auto &f) { f.callFloats = true, f.ready = false; }),
          Step::callHolds,
          normal,
          true },
        { "a floating call keeps the panel's mark of this phase as it is",
          with(justReady, [](auto &f) { f.callFloats = true; }),
          Step::callHolds,
          normal,
          false },
        { "signed out while floating: back to the window",
          with(floating(), [](auto &f) { f.ready = false; }),
          Step::backToWindow,
          normal,
          false },
        { "signed out in the window: the window, and the panel may come again",
          { .autoPanelDone = true },
          Step::window,
          normal,
          false },
        { "the panel while friends no longer stay with the app",
          with(floating(), [](auto &f) { f.panelOpen = true, f.keepFriendsWithApp = false; }),
          Step::panelToWindow,
          normal,
          true },
        { "ready in the window with a tray: the app becomes the panel once",
          justReady,
          Step::openPanel,
          normal,
          true },
        { "the panel came once this phase: the window stays",
          with(justReady, [](auto &f) { f.autoPanelDone = true; }),
          Step::window,
          normal,
          true },
        { "without a tray the app never floats by itself",
          with(justReady, [](auto &f) { f.trayAvailable = false; }),
          Step::window,
          normal,
          false },
        { "friends not kept with the app: the window",
          with(justReady, [](auto &f) { f.keepFriendsWithApp = false; }),
          Step::window,
          normal,
          false },
        { "a window other than the ordinary one is not turned into the panel",
          with(justReady, [](auto &f) { f.normalDesired = false; }),
          Step::window,
          normal,
          false },
        { "floating with nobody shown: hidden", floating(), Step::window, hidden, true },
        { "floating with a character: the cropped overlay",
          with(floating(), [](auto &f) { f.shown = 1; }),
          Step::window,
          cropped,
          true },
        { "a reminder card or the assistant's card alone keeps the overlay",
          with(floating(), [](auto &f) { f.otherContent = true; }),
          Step::window,
          cropped,
          true },
        { "a spark fills the overlay",
          with(floating(), [](auto &f) { f.spark = true; }),
          Step::window,
          full,
          true },
        { "a running capture hides the characters",
          with(floating(), [](auto &f) { f.shown = 2, f.captureHides = true; }),
          Step::window,
          hidden,
          true },
        { "a running capture hides even a spark",
          with(floating(), [](auto &f) { f.spark = true, f.captureHides = true; }),
          Step::window,
          hidden,
          true },
        { "the open panel shows through a capture",
          with(floating(), [](auto &f) { f.panelOpen = true, f.captureHides = true; }),
          Step::window,
          cropped,
          true },
        { "the open panel fills the overlay for a spark",
          with(floating(), [](auto &f) { f.panelOpen = true, f.spark = true; }),
          Step::window,
          full,
          true },
    };
    for (const Case &c : cases) {
        const DesktopDecision decision = decideDesktop(c.facts);
        EXPECT_EQ(decision.step, c.step) << c.name;
        EXPECT_EQ(decision.autoPanelDone, c.autoPanelDone) << c.name;
        // For the other steps the window of a row is only a filler, as the step itself says what
        // to do, so it is not compared.
        if (c.step == Step::window) {
            EXPECT_TRUE(decision.window == c.window)
                << c.name << ": " << desiredName(decision.window).toStdString();
        }
    }
}

TEST(DesktopDecision, CapturesAreKeptOutExceptWhileThePanelIsOpen)
{
    // The first argument is the wish to hide from captures, the second says whether the panel is
    // open. An open panel cancels the wish but never creates one.
    EXPECT_TRUE(keepsOutOfCaptures(true, false));
    EXPECT_FALSE(keepsOutOfCaptures(true, true)) << "the open panel is the app itself";
    EXPECT_FALSE(keepsOutOfCaptures(false, false));
    EXPECT_FALSE(keepsOutOfCaptures(false, true));
}

} // namespace df

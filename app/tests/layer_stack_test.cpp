/*
 * Checks two pieces of the shell's state: which layers show for a given set of facts, and when
 * navigation announces a change. The layer tests are tables that turn facts into a list and
 * compare it whole, so a missing layer, an extra one or a changed order fails. The navigation test
 * steps through sections and counts the signals.
 */
#include "frame/nav.h"
#include "shell/layer_stack.h"

#include <QSignalSpy>
#include <df_testkit/testkit.h>

using df::Layer;
using df::Phase;

namespace {

// One row of a table. Facts a row leaves out keep their defaults, so it names only what sets its
// situation apart; named facts must follow the order in which LayerFacts declares them.
struct Case
{
    const char *name;
    df::LayerFacts facts;
    std::vector<Layer> layers;
};

} // namespace

TEST(LayerStack, LayersFollowPhaseWindowModeShowsAndDevice)
{
    using L = Layer;
    // Rows differ by few facts, so each shows what one fact does. From the plain ready row, a
    // needed name or an announced update removes just the intro. A queued show removes the name
    // prompt, intro, update prompt and gate, and adds the player last. Floating with the panel
    // closed also drops the reminder pop-ups, and these stay away when the panel opens.
    const std::vector<Case> cases = {
        { "starting", { Phase::starting }, { L::appHost, L::app, L::updatePrompt } },
        { "signed out: only the update prompt may show",
          { Phase::signedOut },
          { L::appHost, L::app, L::updatePrompt } },
        { "ready in the window",
          { Phase::ready },
          { L::appHost,
            L::app,
            L::namePrompt,
            L::intro,
            L::updatePrompt,
            L::reminderPopups,
            L::watchLayer,
            L::e2eeGate } },
        { "ready, a name is still needed: no intro",
          { .phase = Phase::ready, .needsName = true },
          { L::appHost,
            L::app,
            L::namePrompt,
            L::updatePrompt,
            L::reminderPopups,
            L::watchLayer,
            L::e2eeGate } },
        { "ready while an update is announced: no intro",
          { .phase = Phase::ready, .updateAnnounced = true },
          { L::appHost,
            L::app,
            L::namePrompt,
            L::updatePrompt,
            L::reminderPopups,
            L::watchLayer,
            L::e2eeGate } },
        { "floating with the panel closed: the overlay, and no prompts or pop-ups",
          { .phase = Phase::ready, .floating = true },
          { L::companionOverlay, L::appHost, L::app, L::watchLayer } },
        { "floating with the panel open: prompts come back, pop-ups stay with the overlay",
          { .phase = Phase::ready, .floating = true, .panelOpen = true },
          { L::companionOverlay,
            L::appHost,
            L::app,
            L::namePrompt,
            L::intro,
            L::updatePrompt,
            L::watchLayer,
            L::e2eeGate } },
        { "a show is queued: the player covers everything, prompts step aside",
          { .phase = Phase::ready, .showQueued = true },
          { L::appHost, L::app, L::reminderPopups, L::watchLayer, L::sparkPlayer } },
        { "a show over the floating companion",
          { .phase = Phase::ready, .floating = true, .showQueued = true },
          { L::companionOverlay, L::appHost, L::app, L::watchLayer, L::sparkPlayer } },
        { "tablet, ready: arrival banner, no update prompt",
          { .phase = Phase::ready, .tablet = true },
          { L::appHost,
            L::app,
            L::namePrompt,
            L::intro,
            L::reminderPopups,
            L::watchLayer,
            L::e2eeGate,
            L::tabletArrival } },
        { "tablet with a show: no banner",
          { .phase = Phase::ready, .showQueued = true, .tablet = true },
          { L::appHost, L::app, L::reminderPopups, L::watchLayer, L::sparkPlayer } },
        { "tablet signed out",
          { .phase = Phase::signedOut, .tablet = true },
          { L::appHost, L::app } },
    };
    // A mismatch does not stop the loop, so one run reports every row that is off, by its name.
    for (const Case &c : cases)
        EXPECT_EQ(df::layersFor(c.facts), c.layers) << c.name;
}

// While a watch room is open its theatre (or, floating, the mini controls) covers the whole app:
// what lies under it is out of sight, so a screen reader does not find the chat's controls there.
TEST(LayerStack, AnOpenRoomTakesWhatItCoversOutOfSight)
{
    using L = Layer;
    // An open room removes the app layer along with the prompts and reminder pop-ups, but the gate
    // stays until a show is queued. The companion overlay is kept because it floats beside the
    // room. The last row shows that the watching fact counts for nothing while signed out.
    const std::vector<Case> cases = {
        { "a room open in the window",
          { .phase = Phase::ready, .watching = true },
          { L::appHost, L::watchLayer, L::e2eeGate } },
        { "a room open while a name is still needed",
          { .phase = Phase::ready, .needsName = true, .watching = true },
          { L::appHost, L::watchLayer, L::e2eeGate } },
        { "a show over the room",
          { .phase = Phase::ready, .showQueued = true, .watching = true },
          { L::appHost, L::watchLayer, L::sparkPlayer } },
        { "the companion floats beside the room",
          { .phase = Phase::ready, .floating = true, .panelOpen = true, .watching = true },
          { L::companionOverlay, L::appHost, L::watchLayer, L::e2eeGate } },
        { "not ready: no room shows",
          { .phase = Phase::signedOut, .watching = true },
          { L::appHost, L::app, L::updatePrompt } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::layersFor(c.facts), c.layers) << c.name;
}

TEST(Nav, GoNotifiesOnlyOnAChange)
{
    df::Nav nav;
    // The spy counts only signals sent after it is attached, so it has to exist before the first
    // move.
    QSignalSpy changed(&nav, &df::Nav::changed);
    EXPECT_EQ(nav.section(), df::Section::chats);
    // Chats is already the starting section, so this must stay silent.
    nav.go(df::Section::chats);
    EXPECT_EQ(changed.count(), 0);
    nav.go(df::Section::watch);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(df::toString(nav.section()), QStringLiteral("Section.watch"));
    // Repeats the check after a move: the comparison has to be with the current section, not the
    // starting one.
    nav.go(df::Section::watch);
    EXPECT_EQ(changed.count(), 1);
}

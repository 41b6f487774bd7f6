#include "layer_stack.h"

namespace df {

std::vector<Layer> layersFor(const LayerFacts &f)
{
    const bool ready = f.phase == Phase::ready;
    const bool appVisible = !f.floating || f.panelOpen;
    const bool quiet = !f.showQueued && appVisible; // prompts step aside for a show
    // An open room's theatre (or mini controls) covers the whole app: what lies below it goes
    // out of sight, so nobody reaches it, a screen reader included.
    const bool covered = ready && f.watching;

    std::vector<Layer> layers;
    if (f.floating)
        layers.push_back(Layer::companionOverlay);
    layers.push_back(Layer::appHost);
    if (!covered)
        layers.push_back(Layer::app);
    if (ready && quiet && !covered)
        layers.push_back(Layer::namePrompt);
    if (ready && quiet && !f.needsName && !f.updateAnnounced && !covered)
        layers.push_back(Layer::intro);
    if (quiet && !f.tablet && !covered)
        layers.push_back(Layer::updatePrompt);
    if (!f.floating && ready && !covered)
        layers.push_back(Layer::reminderPopups);
    if (ready)
        layers.push_back(Layer::watchLayer);
    if (ready && quiet)
        layers.push_back(Layer::e2eeGate);
    if (f.tablet && !f.showQueued && ready)
        layers.push_back(Layer::tabletArrival);
    if (f.showQueued)
        layers.push_back(Layer::sparkPlayer);
    return layers;
}

} // namespace df

#pragma once
// Which layers lie over the app, bottom to top: decided anew on every change from a handful of
// facts, by a function with no state so it can be checked alone.

#include "frame/place.h"

#include <vector>

namespace df {

struct LayerFacts
{
    Phase phase = Phase::starting;
    bool floating = false; // the companion controller is in floating mode
    bool panelOpen = false; // its app panel is open
    bool showQueued = false; // a spark show is at the head of the queue
    bool tablet = false;
    bool updateAnnounced = false; // the updater is announcing a release
    bool needsName = false; // the user still has to choose a name
    bool watching = false; // a watch room is open: its theatre or mini controls cover the app
};

// The layers in paint order. The app host's own layers follow `Layer::appHost` directly.
std::vector<Layer> layersFor(const LayerFacts &facts);

} // namespace df

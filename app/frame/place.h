#pragma once
// The places a view shows in: a phase of the app, a section of the home screen, a layer over the
// page. The screen table maps each to the function that makes its view.

#include "frame/nav.h"
#include "state/phase.h"

#include <variant>

namespace df {

enum class Layer {
    companionOverlay, // the desktop companion, only while floating
    appHost, // the app and the layers it holds (below)
    // inside the app host, bottom to top
    app,
    namePrompt,
    intro,
    updatePrompt,
    reminderPopups,
    watchLayer,
    // over the app host
    e2eeGate,
    tabletArrival,
    sparkPlayer,
};

using Place = std::variant<Phase, Section, Layer>;

} // namespace df

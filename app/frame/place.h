#pragma once
// The places a view shows in: a phase of the app, a section of the home screen, a layer over the
// page. The screen table maps each to the function that makes its view.

#include "frame/nav.h"
#include "state/phase.h"

#include <functional>
#include <variant>

class QWidget;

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
    e2eeGate, // dims the app's frame only, never the desktop round a panel
    // over the app host
    tabletArrival,
    sparkPlayer,
};

using Place = std::variant<Phase, Section, Layer>;

// Makes the view of a place, or null for a place without one.
using ViewMaker = std::function<QWidget *(const Place &place)>;

// The layers the app host holds in its frame (the app and what lies over it inside the app).
constexpr bool heldByAppHost(Layer layer)
{
    return layer >= Layer::app && layer <= Layer::e2eeGate;
}

// A layer's view that holds other layers' views (the app host): they go into its area instead of
// over it.
class HoldsLayers
{
public:
    virtual ~HoldsLayers() = default;
    // Where the held layers' views go; it keeps each of them as large as itself.
    virtual QWidget *layerArea() const = 0;
    // Whether `layer` is one it holds.
    virtual bool holds(Layer layer) const = 0;
};

} // namespace df

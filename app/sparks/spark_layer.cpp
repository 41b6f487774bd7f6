#include "spark_layer.h"

#include "state/app_state.h"

namespace df {

SparkLayer::SparkLayer(AppState &state, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _clock(clock)
{ }

SparkLayer::~SparkLayer() = default;

} // namespace df

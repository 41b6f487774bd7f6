#pragma once
// The platform's say on character animation, over "dovelfennet/power": "seen" false while the
// computer sleeps (animation pauses), "lowPower" while it saves power. Asked once at start
// whether it saves power now; without an answer the budget keeps its state.

#include <QObject>

namespace df::engine {
class BinaryMessenger;
}
namespace df::motion {
class MotionBudget;
}

namespace df {

inline constexpr char kPowerChannel[] = "dovelfennet/power";

// Installs the handler for as long as `owner` lives, then asks for the low-power state once.
void watchPower(engine::BinaryMessenger &messenger, motion::MotionBudget &budget, QObject *owner);

} // namespace df

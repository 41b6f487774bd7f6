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

// Asks for the low-power state once, then installs the handler for as long as `owner` lives.
// Both ends of a channel share one handler slot in the messenger: the question has to reach the
// program's handler before the application's takes the channel over.
void watchPower(engine::BinaryMessenger &messenger, motion::MotionBudget &budget, QObject *owner);

} // namespace df

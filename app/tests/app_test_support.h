#pragma once
// Running the app's coroutines from a test.

#include <df_testkit/await_task.h>

namespace df::testing {

// Real time, for real sockets: the stand-in answers well within it.
inline constexpr int kPatienceMs = kNetworkPatienceMs;

} // namespace df::testing

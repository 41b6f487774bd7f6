#pragma once
// The system's request that the program end (SIGTERM: the session ends, the service manager or
// the user stops it). The program gets to say goodbye before it goes.

#include <functional>

namespace df {

// From now on SIGTERM runs `onRequest` on the event loop instead of ending the process at once;
// `onRequest` is expected to end the process. Installs once; a second call replaces the hook.
void onExitRequest(std::function<void()> onRequest);

} // namespace df

#pragma once

namespace df {

// Ends this process at once with exit code 0, skipping every destructor: what must survive the
// run (preferences, the log, secure storage) is written when it changes.
[[noreturn]] void endProcess();

} // namespace df

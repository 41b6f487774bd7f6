#pragma once
// Whether the application's window can be kept out of screen captures and recordings, asked of
// the runner once at start: it answers "setExcluded" with whether the system took the request.
// X11 has no such thing, so there the answer is false, and so is any answer that is not the
// boolean true, a missing handler, an error or silence.

#include <df_core/clock.h>
#include <df_engine/capture_methods.h>
#include <qcoro/qcorotask.h>

namespace df {

namespace engine {
class BinaryMessenger;
}

// The runner answers at once; past this the window counts as not excluded.
inline constexpr Millis kCaptureAnswerLimit { 1000 };

// Asks the runner to keep the window out of captures; true when it did.
QCoro::Task<bool> askCaptureExclusion(engine::BinaryMessenger &messenger, Clock &clock);

} // namespace df

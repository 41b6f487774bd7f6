#pragma once
// Whether the application's window can be kept out of screen captures and recordings, asked of
// the runner once at start: it answers "setExcluded" with whether the system took the request.
// X11 has no such thing, so there the answer is false, and so is any answer that is not the
// boolean true, a missing handler, an error or silence.

#include <df_core/clock.h>
#include <df_engine/capture_methods.h>
#include <df_engine/standard_codec.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

namespace engine {
class BinaryMessenger;
class MethodChannel;
} // namespace engine

// The runner answers at once; past this the window counts as not excluded.
inline constexpr Millis kCaptureAnswerLimit { 1000 };
// The window's own calls (rescue, click-through, where it lies) move it through the window
// manager, which a busy machine can keep waiting; an answer given up on would leave a rescued
// window unannounced, so they wait longer.
inline constexpr Millis kWindowAnswerLimit { 30000 };

// Asks the runner to keep the window out of captures; true when it did.
QCoro::Task<bool> askCaptureExclusion(engine::BinaryMessenger &messenger, Clock &clock);

// One call of `method` on the runner's capture channel, waited for at most `limit` on `clock`:
// the reply as it came, or none when the runner did not answer in time.
QCoro::Task<std::optional<engine::MethodReply>> askRunner(engine::MethodChannel &channel,
                                                          const char *method,
                                                          std::optional<bool> argument,
                                                          Clock &clock,
                                                          Millis limit);

// Only the boolean true counts: an empty answer, a missing handler, an error or silence do not.
bool answeredTrue(const std::optional<engine::MethodReply> &reply);

} // namespace df

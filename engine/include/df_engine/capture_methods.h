#pragma once
// The channel on which the application asks the program for what only the window's owner can do,
// and the names of its methods. Both programs and the application library read them from here,
// so the two sides cannot drift apart.

namespace df::capture {

inline constexpr char kChannel[] = "dovelfennet/capture";

// Keep the window out of screen captures (bool); answers whether the system took it.
inline constexpr char kSetExcluded[] = "setExcluded";
// Let the mouse fall through the window (bool); answers true once done.
inline constexpr char kSetClickThrough[] = "setClickThrough";
// Bring a minimised or off-screen window back; answers whether it had to act.
inline constexpr char kRescue[] = "rescue";
// Whether the screen is being shared or recorded right now.
inline constexpr char kCapturing[] = "capturing";

} // namespace df::capture

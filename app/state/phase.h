#pragma once

namespace df {

// Where the app is in its life: restoring a session, signed out, or signed in and synced.
enum class Phase { starting, signedOut, ready };

} // namespace df

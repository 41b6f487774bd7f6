#pragma once
// What the user did to the film in the browser tab, as the bridge reads it from the extension.

namespace df {

enum class TabAction { play, pause, seek };

} // namespace df

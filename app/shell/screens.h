#pragma once
// The app's screen table: which view each place shows, made from the app's parts.

#include "shell/screen_registry.h"

namespace df {

ScreenRegistry appScreens();

} // namespace df

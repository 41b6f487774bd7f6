#pragma once
// The installer for the platform this program runs on, for the running program itself.

#include <df_updater/installer.h>
#include <functional>
#include <memory>

namespace df {

// `onExit` starts the application's orderly end once the new program is on its way; it is called
// without being waited for.
std::shared_ptr<Installer> platformInstaller(std::function<void()> onExit);

} // namespace df

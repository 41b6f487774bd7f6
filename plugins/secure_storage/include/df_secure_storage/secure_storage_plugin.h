#pragma once

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// Publishes the keychain storage (service "Dovel Fennet") as the SecureStorage service.
void registerSecureStorage(engine::PluginRegistrar &registrar);

} // namespace df::plugins

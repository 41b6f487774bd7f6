/*
 * Keeps one registrar per plugin name and one service per key. Registrars publish back into the
 * registry that made them, so it must outlive them and stay at the same address.
 */
#include "df_engine/plugin_registry.h"

namespace df::engine {

PluginRegistrar::PluginRegistrar(std::string plugin,
                                 BinaryMessenger &messenger,
                                 PluginRegistry &registry)
    : _plugin(std::move(plugin))
    , _messenger(messenger)
    , _registry(registry)
{ }

PluginRegistry::PluginRegistry(BinaryMessenger &messenger)
    : _messenger(messenger)
{ }

PluginRegistrar &PluginRegistry::registrarForPlugin(const std::string &plugin)
{
    auto &slot = _registrars[plugin];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(plugin, _messenger, *this);
    return *slot;
}

bool PluginRegistry::hasPlugin(const std::string &plugin) const
{
    return _registrars.contains(plugin);
}

void PluginRegistry::publishService(const std::string &key, std::shared_ptr<void> service)
{
    // Publishing under a used key replaces the earlier service. The type is erased here, and
    // lookup casts back on the strength of the key alone.
    _services[key] = std::move(service);
}

} // namespace df::engine

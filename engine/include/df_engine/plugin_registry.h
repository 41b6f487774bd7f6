#pragma once
// Native plugin modules register service objects here; the application looks them up by the
// interface it needs and carries on without the feature when one is missing.

#include "df_engine/binary_messenger.h"

#include <map>
#include <memory>
#include <string>

namespace df::engine {

class PluginRegistrar
{
public:
    PluginRegistrar(std::string plugin, BinaryMessenger &messenger, class PluginRegistry &registry);

    const std::string &plugin() const { return _plugin; }
    BinaryMessenger &messenger() { return _messenger; }

    // Publishes a service under its interface. The interface names its key as
    // `static constexpr const char *kServiceKey`.
    template<typename Interface> void publish(std::shared_ptr<Interface> service);

private:
    std::string _plugin;
    BinaryMessenger &_messenger;
    PluginRegistry &_registry;
};

class PluginRegistry
{
public:
    explicit PluginRegistry(BinaryMessenger &messenger);

    // One registrar per plugin name; asking again gives the same one.
    PluginRegistrar &registrarForPlugin(const std::string &plugin);
    bool hasPlugin(const std::string &plugin) const;

    template<typename Interface> std::shared_ptr<Interface> lookup() const
    {
        auto it = _services.find(Interface::kServiceKey);
        if (it == _services.end())
            return nullptr;
        return std::static_pointer_cast<Interface>(it->second);
    }

    void publishService(const std::string &key, std::shared_ptr<void> service);

private:
    BinaryMessenger &_messenger;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> _registrars;
    std::map<std::string, std::shared_ptr<void>> _services;
};

template<typename Interface> void PluginRegistrar::publish(std::shared_ptr<Interface> service)
{
    _registry.publishService(Interface::kServiceKey, std::move(service));
}

} // namespace df::engine

/*
 * Builds the keychain storage under the app's fixed service name and publishes it through the
 * registrar.
 */
#include "df_secure_storage/secure_storage_plugin.h"

#include "df_secure_storage/keychain_storage.h"

#include <df_engine/plugin_registry.h>

namespace df::plugins {

void registerSecureStorage(engine::PluginRegistrar &registrar)
{
    registrar.publish<SecureStorage>(makeKeychainStorage(QString::fromUtf8(kKeychainService)));
}

} // namespace df::plugins

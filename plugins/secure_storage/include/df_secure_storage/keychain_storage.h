#pragma once
// Secure storage over the system keychain (the Secret Service on Linux, the credential store on
// Windows) through qtkeychain. Its plaintext fallback stays off: without a keychain every call
// fails instead of writing a secret to a file.

#include <QString>
#include <df_plugins/secure_storage.h>
#include <memory>

namespace df::plugins {

// The keychain service the app's secrets live under.
inline constexpr const char *kKeychainService = "Dovel Fennet";

// Storage whose entries live under `service` in the keychain.
std::shared_ptr<SecureStorage> makeKeychainStorage(const QString &service);

} // namespace df::plugins

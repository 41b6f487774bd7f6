// Opening a key backup: any backup the relay hands over ends in the keys or an exception the
// caller catches. The same bytes are also read as the stored-keys text a backup holds.

#include "crypto_keys.h"

#include <df_crypto/backup.h>
#include <exception>

using namespace df::crypto;
using df::Json;

namespace {

// Argon2 is slow by design; within the range a backup may name, the target keeps to small
// settings so that it tries thousands of inputs a second. Larger ones are still refused or
// accepted by the same check before any work.
bool slowToDerive(const Json &backup)
{
    const auto settings = backup.find("kdf");
    if (settings == backup.end() || !settings->is_object())
        return false;
    const Json &kdf = *settings;
    const auto over = [&kdf](const char *key, qint64 small, qint64 largest) {
        const auto it = kdf.find(key);
        if (it == kdf.end() || !it->is_number_integer())
            return false;
        const qint64 value = it->get<qint64>();
        return value > small && value <= largest;
    };
    return over("m", 64, 262144) || over("t", 2, 10);
}

void checkKeys(const AccountKeys &keys)
{
    const AccountKeys again = AccountKeys::deserialize(keys.serialize());
    DF_FUZZ_CHECK(again.publicKeys() == keys.publicKeys());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    df::fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = df::fuzz::bytesOf(data, size);
    try {
        checkKeys(AccountKeys::deserialize(QString::fromUtf8(bytes)));
    } catch (const std::exception &) { }

    Json backup;
    try {
        backup = df::parseJson(bytes);
    } catch (const df::JsonError &) {
        return 0;
    }
    if (slowToDerive(backup))
        return 0;
    try {
        checkKeys(test::runTask(unlockBackup(backup, df::fuzz::recoveryKey())));
    } catch (const std::exception &) {
        // The recovery screen shows the failure and asks again.
    }
    return 0;
}

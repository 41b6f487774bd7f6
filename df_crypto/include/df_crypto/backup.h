#pragma once
// The recovery key and the backup of the account keys under it, which lets a device that has
// lost every other device get the keys back from the relay.

#include "df_crypto/keys.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace df::crypto {

// 24 random code characters in six groups of four: "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX".
QString newRecoveryKey(RandomSource &random = RandomSource::system());

// The 24 characters of a typed key; FormatError "A recovery key has 24 letters and numbers."
// when they are not there.
QString normalizeRecoveryKey(const QString &typed);

// Locks the keys under the recovery key (Argon2id, 19456 KiB, 2 passes). The derivation runs on
// a worker thread so the UI stays live; the random bytes are drawn before the first wait.
QCoro::Task<Json>
lockBackup(AccountKeys keys, QString recoveryKey, RandomSource &random = RandomSource::system());

// The keys inside a backup. Throws CryptoFailure "unknown backup version", "unknown recovery
// settings" or "That recovery key does not match.", or FormatError for a malformed key.
QCoro::Task<AccountKeys> unlockBackup(Json backup, QString typedKey);

} // namespace df::crypto

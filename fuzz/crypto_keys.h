#pragma once
// The keys the crypto fuzz targets and their seed inputs share, drawn from the crypto tests'
// counting source: the same every run, so a kept input opens the same way each time.

#include "fuzz_support.h"
#include "test_support.h"

#include <df_crypto/envelope.h>
#include <df_crypto/keys.h>

namespace df::fuzz {

inline const crypto::AccountKeys &senderKeys()
{
    static const crypto::AccountKeys keys = [] {
        crypto::test::CountingRandom random(1);
        return crypto::AccountKeys::generate(random);
    }();
    return keys;
}

inline const crypto::AccountKeys &readerKeys()
{
    static const crypto::AccountKeys keys = [] {
        crypto::test::CountingRandom random(101);
        return crypto::AccountKeys::generate(random);
    }();
    return keys;
}

inline crypto::MessageContext messageContext()
{
    return { QStringLiteral("0F1E2D3C-4B5A-4968-8776-655443322110"),
             QStringLiteral("5E4D3C2B-1A09-4F8E-9D7C-6B5A49382716"),
             QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D") };
}

// The recovery key the backup inputs are locked with.
inline QString recoveryKey()
{
    return QStringLiteral("7K3M-9QWX-R2TD-5VBN-HJ4P-8CZE");
}

} // namespace df::fuzz

// Link payloads: any payload the relay hands the waiting device ends in the keys or an exception
// the caller catches. Inputs whose first byte is odd are the other direction: the rest is the
// waiting device's public key as text, which the device with the keys seals for.

#include "crypto_keys.h"

#include <df_crypto/link.h>
#include <exception>

using namespace df::crypto;
using df::Json;

namespace {

const LinkRequest &waitingDevice()
{
    static const LinkRequest request = [] {
        test::CountingRandom random(201);
        return LinkRequest::create(random);
    }();
    return request;
}

void receive(const QByteArray &bytes)
{
    Json payload;
    try {
        payload = df::parseJson(bytes);
    } catch (const df::JsonError &) {
        return;
    }
    try {
        const AccountKeys keys = waitingDevice().receive(payload);
        DF_FUZZ_CHECK(AccountKeys::deserialize(keys.serialize()).publicKeys() == keys.publicKeys());
    } catch (const std::exception &) {
        // The waiting screen says the link did not match.
    }
}

void send(const QByteArray &bytes)
{
    const QString temporaryKey = QString::fromUtf8(bytes);
    test::CountingRandom random(7);
    Json payload;
    try {
        payload = sendLink(df::fuzz::senderKeys(), waitingDevice().code(), temporaryKey, random);
    } catch (const std::exception &) {
        return;
    }
    DF_FUZZ_CHECK(payload.is_object() && payload.size() == 3);
    // Sealed for the waiting device's own key, the payload must bring the keys across.
    if (temporaryKey == waitingDevice().publicKeyText()) {
        const AccountKeys keys = waitingDevice().receive(payload);
        DF_FUZZ_CHECK(keys.publicKeys() == df::fuzz::senderKeys().publicKeys());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = df::fuzz::bytesOf(data + 1, size - 1);
    if (data[0] & 1)
        send(rest);
    else
        receive(rest);
    return 0;
}

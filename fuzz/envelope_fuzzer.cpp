// Opening an envelope: any JSON from the relay ends in the sealed payload (an object) or an
// exception the caller catches; never a crash. Inputs whose first byte is odd are first signed
// with the sender's real key, as a friend with a changed client would send them, so that the
// steps behind the signature check get hostile input too.

#include "crypto_keys.h"

#include <df_crypto/primitives.h>
#include <exception>

using namespace df::crypto;
using df::Json;

namespace {

QByteArray text(const Json &object, const char *key)
{
    return QByteArray::fromStdString(object.at(key).get<std::string>());
}

// What the sender signs: the context, then the envelope's texts in their fixed order.
QByteArray signedBytes(const MessageContext &context, const Json &envelope)
{
    QByteArray bytes = context.bytes() + '|' + QByteArray::fromStdString(envelope.at("v").dump());
    for (const char *key : { "from", "n", "body" })
        bytes += '|' + text(envelope, key);
    bytes += '|';
    bool first = true;
    for (const Json &entry : envelope.at("keys").get_ref<const Json::array_t &>()) {
        if (!first)
            bytes += ',';
        first = false;
        bytes += text(entry, "kid") + ':' + text(entry, "epk") + ':' + text(entry, "n") + ':'
            + text(entry, "c");
    }
    return bytes;
}

void signAsSender(Json &envelope, const MessageContext &context)
{
    try {
        const QByteArray signature
            = df::fuzz::senderKeys().sig().sign(signedBytes(context, envelope));
        envelope["sig"] = b64(signature).toStdString();
    } catch (const std::exception &) {
        // Not shaped enough to sign; it goes in as it is.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Json envelope;
    try {
        envelope = df::parseJson(df::fuzz::bytesOf(data + 1, size - 1));
    } catch (const df::JsonError &) {
        return 0;
    }
    const MessageContext context = df::fuzz::messageContext();
    if (data[0] & 1)
        signAsSender(envelope, context);

    try {
        envelopeSigner(envelope);
    } catch (const std::exception &) { }
    try {
        const Json payload
            = open(context, envelope, df::fuzz::readerKeys(), df::fuzz::senderKeys().publicKeys());
        DF_FUZZ_CHECK(payload.is_object());
    } catch (const std::exception &) {
        // Every caller catches and treats the item as unreadable.
    }
    return 0;
}

// The method codec's decoder: any bytes a channel hands over are refused or read, never more.
// What is read writes back in the codec's own form, and that form reads back to the same bytes.

#include "fuzz_support.h"

#include <df_engine/standard_codec.h>

using namespace df::engine;

namespace {

// Picks the encoder by the alternative the reply holds. Whatever is neither success nor error goes
// out as not implemented, so an alternative added to MethodReply needs its own branch here.
EncodableBytes encodeReply(const MethodReply &reply)
{
    if (const auto *success = std::get_if<MethodSuccess>(&reply))
        return StandardMethodCodec::encodeSuccess(success->value);
    if (const auto *error = std::get_if<MethodError>(&reply))
        return StandardMethodCodec::encodeError(error->code, error->message, error->details);
    return StandardMethodCodec::encodeNotImplemented();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const EncodableBytes bytes(data, data + size);

    // The same bytes go to all three decoders in turn; a refusal by one skips its block and the
    // next still runs.
    if (const std::optional<EncodableValue> value = StandardMessageCodec::decode(bytes)) {
        const EncodableBytes written = StandardMessageCodec::encode(*value);
        // The input may spell a value in more bytes than the encoder uses, so the rewritten form
        // may differ from it but must not be longer.
        DF_FUZZ_CHECK(written.size() <= bytes.size());
        const std::optional<EncodableValue> again = StandardMessageCodec::decode(written);
        DF_FUZZ_CHECK(again);
        // Comparing bytes instead of values lets a value that is unequal to itself, such as a NaN,
        // pass.
        DF_FUZZ_CHECK(StandardMessageCodec::encode(*again) == written);
    }

    if (const std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(bytes)) {
        const EncodableBytes written = StandardMethodCodec::encodeMethodCall(*call);
        const std::optional<MethodCall> again = StandardMethodCodec::decodeMethodCall(written);
        DF_FUZZ_CHECK(again);
        DF_FUZZ_CHECK(StandardMethodCodec::encodeMethodCall(*again) == written);
    }

    if (const std::optional<MethodReply> reply = StandardMethodCodec::decodeReply(bytes)) {
        const EncodableBytes written = encodeReply(*reply);
        const std::optional<MethodReply> again = StandardMethodCodec::decodeReply(written);
        DF_FUZZ_CHECK(again);
        // The kind of reply must survive the trip: an error may not come back as a success.
        DF_FUZZ_CHECK(again->index() == reply->index());
        DF_FUZZ_CHECK(encodeReply(*again) == written);
    }
    return 0;
}

/*
 * Checks the codec from several sides: values survive a round trip, the exact bytes are pinned,
 * and damaged input is refused. The round trips alone would not notice a change made to writer and
 * reader alike, which is what the byte comparisons are for. One sample value with nested lists,
 * maps and mixed types is shared by the round-trip, truncation and random tests. Refusal cases
 * cover plain values, method calls and replies separately, as each has its own decoder.
 */
#include <cmath>
#include <df_engine/standard_codec.h>
#include <df_testkit/testkit.h>
#include <limits>
#include <random>

using namespace df::engine;

namespace {

// Mixes text outside ASCII, raw bytes, null, nested containers and a key that is not a string, so
// one value passes through most branches of the codec.
EncodableValue typicalCall()
{
    EncodableMap friendMap { { "id", "9F2C1E0A-3B4D-4C5E-8F60-718293A4B5C6" },
                             { "name", "Zoë ✨ 🦊" },
                             { "online", true },
                             { "scale", 1.25 } };
    return EncodableValue(EncodableMap {
        { "friends", EncodableList { friendMap, friendMap } },
        { "count", std::int64_t(2) },
        { "avatar", EncodableBytes { 0x89, 'P', 'N', 'G', 0, 0xFF } },
        { "note", EncodableValue() },
        { std::int64_t(7), "integer keys work too" },
    });
}

} // namespace

TEST(StandardCodec, ValuesRoundTrip)
{
    const std::vector<EncodableValue> cases = {
        EncodableValue(),
        true,
        false,
        std::int64_t(0),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::int64_t(-1),
        0.0,
        -0.0,
        3.141592653589793,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        std::string(),
        "plain",
        "Grüße, 日本語, עברית, 👩‍👩‍👧‍👦",
        std::string(300, 'x'), // a size that needs two LEB128 bytes
        EncodableBytes {},
        EncodableBytes { 0, 1, 2, 0xFE, 0xFF },
        EncodableList {},
        EncodableMap {},
        EncodableList { EncodableList { EncodableList { EncodableMap { { "deep", 1 } } } } },
        typicalCall(),
    };
    for (const auto &value : cases) {
        const auto bytes = StandardMessageCodec::encode(value);
        const auto back = StandardMessageCodec::decode(bytes);
        // The loop variable refers into the vector, so the pointer difference is the index of the
        // failing case.
        ASSERT_TRUE(back.has_value()) << "case " << &value - cases.data();
        EXPECT_EQ(*back, value) << "case " << &value - cases.data();
    }
    // NaN never equals itself: compare its bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Encoding takes an EncodableValue; the double converts to one implicitly.
    auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(nan));
    ASSERT_TRUE(back && back->is<double>());
    EXPECT_TRUE(std::isnan(*back->getIf<double>()));
}

TEST(StandardCodec, WireFormIsTheDocumentedOne)
{
    using B = EncodableBytes;
    EXPECT_EQ(StandardMessageCodec::encode({}), (B { 0x00 }));
    EXPECT_EQ(StandardMessageCodec::encode(true), (B { 0x01 }));
    EXPECT_EQ(StandardMessageCodec::encode(false), (B { 0x02 }));
    // Two's complement with the lowest byte first: -2 is 0xFFFFFFFFFFFFFFFE, so 0xFE leads.
    EXPECT_EQ(StandardMessageCodec::encode(std::int64_t(-2)),
              (B { 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }));
    // 1.0 has the bit pattern 0x3FF0000000000000, hence six zero bytes and then 0xF0 0x3F.
    EXPECT_EQ(StandardMessageCodec::encode(1.0), (B { 0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }));
    // The size counts bytes, not characters: this one letter takes two.
    EXPECT_EQ(StandardMessageCodec::encode("é"), (B { 0x05, 0x02, 0xC3, 0xA9 }));
    // One tag byte, two size bytes because 200 does not fit in seven bits, and the text.
    EXPECT_EQ(StandardMessageCodec::encode(std::string(200, 'a')).size(), 1u + 2u + 200u);
    EXPECT_EQ(StandardMessageCodec::encode(EncodableList { true, {} }),
              (B { 0x07, 0x02, 0x01, 0x00 }));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableMap { { "k", false } }),
              (B { 0x08, 0x01, 0x05, 0x01, 'k', 0x02 }));
    // A call is the name as a string value and then the arguments, here null, with nothing around
    // them.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({ "rescue", {} }),
              (B { 0x05, 0x06, 'r', 'e', 's', 'c', 'u', 'e', 0x00 }));
    EXPECT_EQ(StandardMethodCodec::encodeSuccess(true), (B { 0x00, 0x01 }));
    // The details are left out and still written, as the closing null.
    EXPECT_EQ(StandardMethodCodec::encodeError("e", "m"),
              (B { 0x01, 0x05, 0x01, 'e', 0x05, 0x01, 'm', 0x00 }));
    EXPECT_TRUE(StandardMethodCodec::encodeNotImplemented().empty());
}

TEST(StandardCodec, MethodCallsAndRepliesRoundTrip)
{
    const MethodCall call { "setClickThrough", typicalCall() };
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call)),
              call);

    // Pairs each encoded reply with the value it must decode to, covering all three kinds of
    // reply.
    const std::vector<std::pair<EncodableBytes, MethodReply>> replies = {
        { StandardMethodCodec::encodeSuccess(typicalCall()), MethodSuccess { typicalCall() } },
        { StandardMethodCodec::encodeSuccess({}), MethodSuccess {} },
        { StandardMethodCodec::encodeError("denied", "Nope ✋", EncodableList { 1, 2 }),
          MethodError { "denied", "Nope ✋", EncodableList { 1, 2 } } },
        { StandardMethodCodec::encodeNotImplemented(), MethodNotImplemented {} },
    };
    for (const auto &[bytes, expected] : replies)
        EXPECT_EQ(StandardMethodCodec::decodeReply(bytes), expected);

    // An error whose message is null reads as an empty message.
    EXPECT_EQ(StandardMethodCodec::decodeReply({ 0x01, 0x05, 0x01, 'e', 0x00, 0x00 }),
              (MethodReply { MethodError { "e", "", {} } }));
}

// Every proper prefix of a valid message must fail. Besides cuts inside a value, this covers cuts
// that fall between two complete values, where only a count or a missing argument gives the damage
// away.
TEST(StandardCodec, EveryTruncationIsRefused)
{
    const auto value = StandardMessageCodec::encode(typicalCall());
    for (std::size_t n = 0; n < value.size(); ++n) {
        EncodableBytes cut(value.begin(), value.begin() + n);
        EXPECT_FALSE(StandardMessageCodec::decode(cut)) << "prefix of " << n << " bytes";
    }
    const auto call = StandardMethodCodec::encodeMethodCall({ "rescue", typicalCall() });
    for (std::size_t n = 0; n < call.size(); ++n) {
        EncodableBytes cut(call.begin(), call.begin() + n);
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(cut)) << "prefix of " << n;
    }
    const auto reply = StandardMethodCodec::encodeError("code", "message", typicalCall());
    // Starts at 1 because zero bytes is a valid reply, meaning not implemented.
    for (std::size_t n = 1; n < reply.size(); ++n) {
        EncodableBytes cut(reply.begin(), reply.begin() + n);
        EXPECT_FALSE(StandardMethodCodec::decodeReply(cut)) << "prefix of " << n;
    }
}

TEST(StandardCodec, MalformedInputIsRefused)
{
    using B = EncodableBytes;
    struct Case
    {
        const char *what;
        B bytes;
    };
    // The loop opens kMaxDepth + 2 lists of one item each, at depths 0 to kMaxDepth + 1, so the
    // innermost list is already one level too deep. Every count is right and a null closes the
    // message, which leaves depth as the only reason to refuse it.
    B deep;
    for (int i = 0; i <= StandardMessageCodec::kMaxDepth + 1; ++i) {
        deep.push_back(0x07);
        deep.push_back(0x01);
    }
    deep.push_back(0x00);
    // Each entry aims at one check. The size 0xFF 0xFF 0xFF 0xFF 0x7F carries 35 set bits and
    // exceeds 32 bits, while the next entry is still continuing after five bytes. The map's count
    // of 1 passes the size check, since one byte is left, but that byte is used up by the key.
    const std::vector<Case> values = {
        { "unknown tag", { 0x09 } },
        { "tag 0xFF", { 0xFF } },
        { "trailing byte", { 0x00, 0x00 } },
        { "string longer than the message", { 0x05, 0x05, 'a', 'b' } },
        { "size beyond 32 bits", { 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F } },
        { "size with a sixth byte", { 0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 } },
        { "list count larger than the bytes left", { 0x07, 0x7F, 0x00 } },
        { "map missing a value", { 0x08, 0x01, 0x00 } },
        { "invalid UTF-8", { 0x05, 0x02, 0xC3, 0x28 } },
        { "overlong UTF-8 slash", { 0x05, 0x02, 0xC0, 0xAF } },
        { "UTF-8 surrogate", { 0x05, 0x03, 0xED, 0xA0, 0x80 } },
        { "nesting deeper than the limit", deep },
    };
    for (const auto &c : values)
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes)) << c.what;

    // The first byte sequence is empty, which is refused for a call although it is valid for a
    // reply.
    const std::vector<Case> calls = {
        { "empty", {} },
        { "method name not a string", { 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x00 } },
        { "missing argument", { 0x05, 0x01, 'x' } },
        { "trailing byte", { 0x05, 0x01, 'x', 0x00, 0x00 } },
    };
    for (const auto &c : calls)
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(c.bytes)) << c.what;

    // In the third entry the code is the boolean true, a well-formed value of the wrong type. The
    // last one is a complete success with null, followed by one byte too many.
    const std::vector<Case> replies = {
        { "unknown envelope", { 0x02, 0x00 } },
        { "success without value", { 0x00 } },
        { "error code not a string", { 0x01, 0x01, 0x00, 0x00 } },
        { "error message a number", { 0x01, 0x05, 0x01, 'e', 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x00 } },
        { "trailing byte", { 0x00, 0x00, 0x00 } },
    };
    for (const auto &c : replies)
        EXPECT_FALSE(StandardMethodCodec::decodeReply(c.bytes)) << c.what;
}

// Asserts nothing about the results, as a changed message may still be valid; the test is that all
// three decoders return.
TEST(StandardCodec, RandomBytesNeverCrash)
{
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(20261214);
    const auto sample = StandardMessageCodec::encode(typicalCall());
    for (int round = 0; round < 20000; ++round) {
        EncodableBytes bytes;
        if (round % 2) {
            // Mutations of a real message reach deeper than pure noise.
            bytes = sample;
            // Overwrites one to four bytes; the same place may be hit twice or receive the value
            // it already had.
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] = std::uint8_t(random());
        } else {
            // Lengths run from 0 to 63, so empty input is tried as well.
            bytes.resize(random() % 64);
            for (auto &b : bytes)
                b = std::uint8_t(random() % 12); // mostly valid tags
        }
        (void)StandardMessageCodec::decode(bytes);
        (void)StandardMethodCodec::decodeMethodCall(bytes);
        (void)StandardMethodCodec::decodeReply(bytes);
    }
    // Getting here is the result.
    SUCCEED();
}

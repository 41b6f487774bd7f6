/*
 * Checks the JSON reader from three sides: a table of inputs against the byte cap, the depth cap
 * and the grammar; single tests for key order, number types and QByteArray input; and a table in
 * which numbers too large for a double are turned into null before the parse. Each row of the
 * first table brings its own limits, and {} leaves the defaults in force. A refusal is told by the
 * kind on the JsonError; its text only has to be non-empty.
 */
#include <df_core/json_limits.h>
#include <df_core/json_numbers.h>
#include <df_testkit/testkit.h>
#include <optional>
#include <string>

namespace {

using Kind = df::JsonError::Kind;

// Puts inner under depth arrays, so nested(2) gives "[[1]]". The depth is exact only while inner
// holds no brackets of its own, and a negative depth would become a huge size in the cast.
std::string nested(int depth, const std::string &inner = "1")
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner
        + std::string(static_cast<std::size_t>(depth), ']');
}

// Filled by position in the table. A row such as { .maxBytes = 6 } sets one cap and leaves the
// other at its default, so the row tests a single limit.
struct ParseCase
{
    const char *name;
    std::string input;
    df::JsonLimits limits;
    std::optional<Kind> failure; // none: parses
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

// The table runs under the suite name Cases/JsonParse, so the plain TEST(JsonParse, ...) cases
// below can share the name without sharing this fixture.
class JsonParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(JsonParse, RefusesWhatIsOverTheCapsOrMalformed)
{
    const ParseCase &c = GetParam();
    // Rows that must parse leave here, so *c.failure below is read only when it holds a kind.
    if (!c.failure) {
        EXPECT_NO_THROW(df::parseJson(c.input, c.limits));
        return;
    }
    try {
        df::parseJson(c.input, c.limits);
        // Reached only if nothing was thrown. An exception of another type passes the handler
        // below and GoogleTest reports it as a failure of the row.
        FAIL() << "parsed although it should fail";
    } catch (const df::JsonError &e) {
        EXPECT_EQ(e.kind(), *c.failure) << e.what();
        EXPECT_STRNE(e.what(), "");
    }
}

// Both caps include their own value: {"a":1} is 7 bytes and passes at 7 but not at 6, and
// {"a":[{"b":[1]}]} opens object, array, object, array, so it needs a depth of 4. The million
// brackets are never closed, yet the answer is tooDeep and not malformed, so depth is judged ahead
// of grammar. The two inputs with a NUL pass their length of 7, because a std::string made from
// the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    JsonParse,
    ::testing::Values(
        ParseCase { "object", R"({"a": [1, 2.5, "x", null, true]})", {}, std::nullopt },
        ParseCase { "bareNumber", "42", {}, std::nullopt },
        ParseCase { "atByteCap", R"({"a":1})", { .maxBytes = 7 }, std::nullopt },
        ParseCase { "overByteCap", R"({"a":1})", { .maxBytes = 6 }, Kind::tooLarge },
        // The byte cap comes first: even garbage over the cap is refused as too large.
        ParseCase { "garbageOverByteCap", "}}}}}}}}", { .maxBytes = 4 }, Kind::tooLarge },
        ParseCase { "atDepthCap", nested(5), { .maxDepth = 5 }, std::nullopt },
        ParseCase { "overDepthCap", nested(6), { .maxDepth = 5 }, Kind::tooDeep },
        ParseCase { "mixedOverDepthCap", R"({"a":[{"b":[1]}]})", { .maxDepth = 3 }, Kind::tooDeep },
        ParseCase { "mixedAtDepthCap", R"({"a":[{"b":[1]}]})", { .maxDepth = 4 }, std::nullopt },
        ParseCase { "depthZeroScalar", "\"text\"", { .maxDepth = 0 }, std::nullopt },
        ParseCase { "depthZeroArray", "[]", { .maxDepth = 0 }, Kind::tooDeep },
        // Brackets inside strings, escaped quotes included, are text, not nesting.
        ParseCase {
            "bracketsInString", R"(["[[[[[[", "\"[[[[[[\\"])", { .maxDepth = 1 }, std::nullopt },
        ParseCase { "siblingsDoNotAddUp", "[[1],[2],[3],[4]]", { .maxDepth = 2 }, std::nullopt },
        ParseCase { "defaultDepthPasses", nested(df::kJsonMaxDepth), {}, std::nullopt },
        ParseCase { "defaultDepthRefuses", nested(df::kJsonMaxDepth + 1), {}, Kind::tooDeep },
        // A hostile input far deeper than any stack: refused by the scan, no recursion.
        ParseCase { "millionOpenBrackets", std::string(1000000, '['), {}, Kind::tooDeep },
        ParseCase { "empty", "", {}, Kind::malformed },
        ParseCase { "truncated", R"({"a": [1, 2)", {}, Kind::malformed },
        ParseCase { "trailingGarbage", "[1] x", {}, Kind::malformed },
        ParseCase { "unbalancedClosers", "]]]]", {}, Kind::malformed },
        ParseCase { "singleQuotes", "{'a': 1}", {}, Kind::malformed },
        ParseCase { "comment", "[1] // no", {}, Kind::malformed },
        ParseCase { "invalidUtf8", "[\"\xC3\x28\"]", {}, Kind::malformed },
        ParseCase { "numberOverflow", "[1e999]", {}, Kind::malformed },
        ParseCase { "controlInString", std::string("[\"a\x01\"]"), {}, Kind::malformed },
        // The parser alone would stop at a NUL and take "[1]" for the whole input.
        ParseCase { "nulAfterValue", std::string("[1]\0[[[", 7), {}, Kind::malformed },
        ParseCase { "nulInString", std::string("[\"a\0b\"]", 7), {}, Kind::malformed }),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Sorted keys would read "amz", so "zam" proves the order of the input. 9007199254740993 is 2^53 +
// 1, which a double cannot hold; a detour through one would give ...992.
TEST(JsonParse, KeepsKeyOrderAndIntegerVersusReal)
{
    const df::Json j = df::parseJson(R"({"z": 1, "a": 1.0, "m": 9007199254740993})");
    ASSERT_TRUE(j.is_object());
    std::string keys;
    for (const auto &[key, value] : j.items())
        keys += key;
    EXPECT_EQ(keys, "zam");
    EXPECT_TRUE(j["z"].is_number_integer());
    EXPECT_TRUE(j["a"].is_number_float());
    EXPECT_EQ(j["m"].get<std::int64_t>(), 9007199254740993LL);
}

// A reader that takes an unusable number as missing keeps the rest of the input.
TEST(JsonParse, ReadsHugeNumbersAsNullOnceNulled)
{
    struct Case
    {
        std::string input;
        std::string read; // dumped; empty: refused as malformed
    };
    // Only overflow becomes null: 1e308 still fits, 1.5E+309 and 400 nines do not, and 1e-400
    // shrinks to 0.0. "1e400" in quotes is text and stays. The row with "\"" and "x\\" checks that
    // an escaped quote does not end a string and an escaped backslash does not hide the quote that
    // does.
    const Case cases[] = {
        { R"({"pos": 1e400, "dur": 5, "t": "1e400"})", R"({"pos":null,"dur":5,"t":"1e400"})" },
        { "[-1e400, 1.5E+309, 1e308, 1e-400, 0.5]", "[null,null,1e+308,0.0,0.5]" },
        { "[" + std::string(400, '9') + "]", "[null]" },
        { R"(["\"", 1e999, "x\\", 2])", R"(["\"",null,"x\\",2])" },
        // Malformed stays malformed: a huge number is not a licence for garbage around it.
        { "[1e400x]", "" },
        { "[01e400]", "" },
        { "[1e400", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        if (c.read.empty()) {
            EXPECT_THROW(df::parseJson(df::nullHugeNumbers(c.input)), df::JsonError);
            continue;
        }
        EXPECT_EQ(df::parseJson(df::nullHugeNumbers(c.input)).dump(), c.read);
    }
    EXPECT_THROW(df::parseJson("[1e400]"), df::JsonError) << "the parser alone refuses it";
    // Without an oversized number the bytes come back unchanged, spacing included.
    EXPECT_EQ(df::nullHugeNumbers("[1, 2.5]"), QByteArray("[1, 2.5]"));
}

TEST(JsonParse, AcceptsQByteArray)
{
    const QByteArray bytes = QByteArrayLiteral("{\"name\": \"Mia \\u00e9\"}");
    EXPECT_EQ(df::parseJson(bytes)["name"].get<std::string>(), "Mia \xC3\xA9");
}

} // namespace

// A chat line's stored JSON form.

#include <df_fennet/fennet_message.h>
#include <df_testkit/testkit.h>

using df::Json;
using df::fennet::FennetMessage;

// Compares the dumped text, not parsed values, so moving a key breaks the test even when the
// content is equal.
TEST(FennetMessage, WritesItsKeysInOrderAndDraftKeysOnlyWhenPresent)
{
    // The odd 123 milliseconds would expose a date cut down to whole seconds.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::LocalTime);
    const FennetMessage plain { "a1b2c3", "user", "hi", at, {}, {}, {} };
    EXPECT_EQ(plain.toJson().dump(),
              R"({"id":"a1b2c3","role":"user","text":"hi","date":1700000000123})");
    const FennetMessage draft { "0f0f0f", "fennet", "miss you", at, "u-2", "Bo", "open" };
    EXPECT_EQ(draft.toJson().dump(),
              R"({"id":"0f0f0f","role":"fennet","text":"miss you","date":1700000000123,)"
              R"("draftTo":"u-2","draftToName":"Bo","draftState":"open"})");
    EXPECT_EQ(FennetMessage::fromJson(draft.toJson()), draft);
    EXPECT_EQ(FennetMessage::fromJson(plain.toJson()), plain);
}

TEST(FennetMessage, Reading)
{
    // Left without its closing brace so that rows can append keys; each row using it must add the
    // brace itself.
    const char *base = R"({"id":"a","role":"note","text":"t","date":1)";
    struct Case
    {
        std::string json;
        std::optional<qint64> date; // nothing: the read fails
    };
    // Fractions are cut toward zero, so -5.7 reads as -5, not -6. 1e300 is far beyond qint64 and
    // fails the read instead of being converted. A null role is refused, whereas null draft keys
    // count as absent, and unknown keys are ignored.
    const Case cases[] = {
        { R"({"id":"a","role":"note","text":"t","date":1.9e12})", 1'900'000'000'000 },
        { R"({"id":"a","role":"note","text":"t","date":-5.7})", -5 },
        { R"({"id":"a","role":"note","text":"t","date":1e300})", std::nullopt },
        { R"({"id":"a","role":"note","text":"t","date":"1700000000000"})", std::nullopt },
        { R"({"id":"a","role":"note","text":"t"})", std::nullopt },
        { R"({"id":1,"role":"note","text":"t","date":1})", std::nullopt },
        { R"({"id":"a","role":null,"text":"t","date":1})", std::nullopt },
        { std::string(base) + R"(,"draftTo":null,"draftToName":null,"draftState":null})", 1 },
        { std::string(base) + R"(,"draftTo":7})", std::nullopt },
        { std::string(base) + R"(,"extra":true})", 1 },
        { "[]", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<FennetMessage> read = FennetMessage::fromJson(Json::parse(c.json));
        // Has to be an ASSERT: going on after a mismatch could dereference an empty c.date below.
        // It also ends the test, so later rows don't run.
        ASSERT_EQ(read.has_value(), c.date.has_value());
        if (read) {
            EXPECT_EQ(read->date.toMSecsSinceEpoch(), *c.date);
            // Holds for each readable row because none carries a non-null draft key; a row with a
            // real draft would need its own expectation.
            EXPECT_FALSE(read->isDraft());
            EXPECT_FALSE(read->draftToName || read->draftState);
        }
    }
}

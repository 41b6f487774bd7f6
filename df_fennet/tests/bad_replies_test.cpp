// Every bad reply df-standin can be made to give, each with the exact sentence the user reads.

#include "standin_fixture.h"

using namespace df::fennet;
using df::Json;
using namespace df::testing;

TEST_F(FennetStandin, BadRepliesBecomeTheirSentences)
{
    using K = FennetProviderKind;
    const std::string longError(300, 'e');
    struct Case
    {
        const char *what;
        K kind;
        Json fault; // without its path
        QString outcome; // the reply's text, or "!" and the sentence
        std::optional<qint64> remaining = std::nullopt;
    };
    const Case cases[] = {
        { "200 with a blank reply",
          K::hosted,
          { { "status", 200 }, { "body", { { "reply", " \n " } } } },
          "!" + kNoAnswer },
        { "not JSON",
          K::hosted,
          { { "status", 200 }, { "body", "Hello, friend" } },
          "!" + kNoAnswer },
        { "an array",
          K::openai,
          { { "status", 200 }, { "body", Json::array({ { { "choices", Json::array() } } }) } },
          "!" + kNoAnswer },
        { "10,000-deep nesting",
          K::gemini,
          { { "status", 200 }, { "body", std::string(10000, '[') + std::string(10000, ']') } },
          "!" + kNoAnswer },
        { "no text on the path",
          K::openai,
          { { "status", 200 },
            { "body",
              { { "choices",
                  Json::array({ { { "message", { { "role", "assistant" } } } } }) } } } },
          "!" + kNoAnswer },
        { "tool use before text",
          K::anthropic,
          { { "status", 200 },
            { "body",
              { { "content",
                  Json::array({ { { "type", "tool_use" }, { "id", "t1" } },
                                { { "type", "text" }, { "text", "the text" } } }) } } } },
          "the text" },
        { "empty candidates",
          K::gemini,
          { { "status", 200 }, { "body", { { "candidates", Json::array() } } } },
          "!" + kNoAnswer },
        { "403 hosted",
          K::hosted,
          { { "status", 403 } },
          "!Please sign in again to chat with Fennet." },
        { "403 openai", K::openai, { { "status", 403 } }, "!" + kKeyRefused },
        { "403 anthropic", K::anthropic, { { "status", 403 } }, "!" + kKeyRefused },
        { "403 gemini", K::gemini, { { "status", 403 } }, "!" + kKeyRefused },
        { "402 hosted", K::hosted, { { "status", 402 } }, "!Your AI account is out of credit." },
        { "429 with a 300-character text",
          K::hosted,
          { { "status", 429 }, { "body", { { "error", longError } } } },
          "!" + QString::fromStdString(longError.substr(0, 200)) },
        { "429 with an object",
          K::openai,
          { { "status", 429 }, { "body", { { "error", { { "message", "quota" } } } } } },
          "!Fennet needs a little rest. Try again in a moment 💤" },
        { "500 HTML own key",
          K::anthropic,
          { { "status", 500 }, { "contentType", "text/html" }, { "body", "<html>oops</html>" } },
          "!Your AI provider could not answer (500). Try again." },
        { "500 HTML hosted",
          K::hosted,
          { { "status", 500 }, { "contentType", "text/html" }, { "body", "<html>oops</html>" } },
          "!Fennet could not answer (500). Try again." },
        // Redirects are not followed, not even to the same host.
        { "302 own key",
          K::gemini,
          { { "status", 302 }, { "location", "/v1beta/models/gemini-2.5-flash:generateContent" } },
          "!Your AI provider could not answer (302). Try again." },
        { "302 hosted",
          K::hosted,
          { { "status", 302 }, { "location", "/functions/v1/fennet-chat" } },
          "!Fennet could not answer (302). Try again." },
        // A valid answer followed by half a character.
        { "invalid UTF-8",
          K::hosted,
          { { "status", 200 },
            { "contentType", "application/json" },
            { "body", "{\"reply\":\"hi\"}\u00e9" },
            { "bodyBytes", 15 } },
          "!" + kUnreachable },
        { "valid UTF-8 in the named charset",
          K::hosted,
          { { "status", 200 },
            { "contentType", "application/json; charset=utf-8" },
            { "body", "{\"reply\":\"caf\u00e9\"}" } },
          QStringLiteral("caf\u00e9") },
        { "endless body with its length",
          K::openai,
          { { "status", 200 }, { "contentType", "application/json" }, { "bodyBytes", 20000000 } },
          "!" + kNoAnswer },
        { "endless body without a length",
          K::hosted,
          { { "status", 200 },
            { "contentType", "application/json" },
            { "body", "{\"reply\":\"hi\"}" },
            { "bodyBytes", 20000000 },
            { "cutAfter", 20000000 },
            { "withLength", false } },
          "!" + kNoAnswer },
        { "connection cut inside the body",
          K::hosted,
          { { "status", 200 },
            { "body", { { "reply", "a long enough reply" } } },
            { "cutAfter", 8 } },
          "!" + kUnreachable },
        // Qt sends a request again when its connection closes before any answer: every try is
        // dropped.
        { "dropped connection",
          K::openai,
          { { "drop", true }, { "times", -1 } },
          "!" + kUnreachable },
        { "remaining 7.9",
          K::hosted,
          { { "status", 200 }, { "body", { { "reply", "hi" }, { "remaining", 7.9 } } } },
          "hi",
          7 },
        { "remaining 1e300",
          K::hosted,
          { { "status", 200 }, { "body", { { "reply", "hi" }, { "remaining", 1e300 } } } },
          "hi" },
        { "markup kept as text",
          K::hosted,
          { { "status", 200 }, { "body", { { "reply", "<b>hi</b>" } } } },
          "<b>hi</b>" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Json fault = c.fault;
        fault["path"] = pathOf(c.kind).toStdString();
        standin.addFault(fault);
        const Outcome outcome
            = outcomeOf([&] { return run(request(c.kind, QStringLiteral("hi"))); });
        EXPECT_EQ(outcome.text, c.outcome);
        EXPECT_EQ(outcome.remaining, c.remaining);
        // One request each (but for the transport's own resend of a dropped one): no redirect
        // followed.
        if (!c.fault.contains("drop")) {
            EXPECT_EQ(standin.requests().size(), 1u);
        }
        standin.clearRequests();
        standin.clearFaults();
    }
}

TEST_F(FennetStandin, HeadersLaterThan45SecondsAbortTheRequest)
{
    // The stand-in holds its answer for a minute of real time; the bound runs on our clock.
    standin.addFault({ { "path", "/v1/messages" }, { "delayMs", 60000 } });
    auto late = df::testing::start(
        providers.run(request(FennetProviderKind::anthropic, QStringLiteral("hi"))));
    ASSERT_TRUE(df::testing::waitUntil([this] { return !standin.requests().empty(); },
                                       df::testing::kPatienceMs));
    clock.advance(std::chrono::milliseconds(44'999));
    df::testing::settle();
    EXPECT_FALSE(late->done);
    clock.advance(std::chrono::milliseconds(1));
    df::testing::finish(late);
    ASSERT_TRUE(late->error);
    try {
        std::rethrow_exception(late->error);
    } catch (const FennetError &error) {
        EXPECT_EQ(error.message(), kUnreachable);
    }

    // Headers within the bound: the answer is read.
    standin.clearFaults();
    standin.addFault({ { "path", "/v1/messages" }, { "delayMs", 500 } });
    auto onTime = df::testing::start(
        providers.run(request(FennetProviderKind::anthropic, QStringLiteral("hi again"))));
    clock.advance(std::chrono::milliseconds(40'000));
    df::testing::finish(onTime);
    EXPECT_FALSE(onTime->error);
    ASSERT_TRUE(onTime->value);
    EXPECT_TRUE(onTime->value->text.endsWith(u"hi again"));
}

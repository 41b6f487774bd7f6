// Every bad reply df-standin can be made to give, each with the exact sentence the user reads.

#include "standin_fixture.h"

using namespace df::fennet;
using df::Json;
using df::testing::FennetStandin;

namespace {

const QString kNoAnswer = QStringLiteral("Fennet didn't have an answer. Try asking another way 🙈");
const QString kUnreachable
    = QStringLiteral("Couldn't reach the AI. Check your internet and try again.");
const QString kKeyRefused
    = QStringLiteral("That API key wasn't accepted. Check it in Fennet settings.");

QString pathOf(FennetProviderKind kind)
{
    switch (kind) {
    case FennetProviderKind::hosted:
        return QStringLiteral("/functions/v1/fennet-chat");
    case FennetProviderKind::openai:
        return QStringLiteral("/v1/chat/completions");
    case FennetProviderKind::anthropic:
        return QStringLiteral("/v1/messages");
    case FennetProviderKind::gemini:
        return QStringLiteral("/v1beta/models/");
    }
    return {};
}

} // namespace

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
        { "500 own key",
          K::anthropic,
          { { "status", 500 }, { "body", "<html>oops</html>" } },
          "!Your AI provider could not answer (500). Try again." },
        { "500 hosted",
          K::hosted,
          { { "status", 500 }, { "body", "<html>oops</html>" } },
          "!Fennet could not answer (500). Try again." },
        { "dropped connection", K::openai, { { "drop", true } }, "!" + kUnreachable },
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
        QString outcome;
        std::optional<qint64> remaining;
        try {
            const FennetReply reply = run(request(c.kind, QStringLiteral("hi")));
            outcome = reply.text;
            remaining = reply.remaining;
        } catch (const FennetError &error) {
            outcome = u'!' + error.message();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(remaining, c.remaining);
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

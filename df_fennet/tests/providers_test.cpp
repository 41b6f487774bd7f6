// Provider requests as they go on the wire, and every reply turned into a text or a sentence.

#include "outcomes.h"
#include "rules_fixture.h"

#include <df_fennet/fennet_providers.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df::fennet;
using df::Json;
using namespace df::testing;

namespace {

// Shares one FennetProviders, built on the small rules and three test hosts, among tests that call
// only build and decode. Tests take a valid request from request(), spoil or extend it, and
// compare the outcome with literal text.
class FennetProvidersTest : public ::testing::Test
{
protected:
    // Gives a request that builds as it stands: own-key kinds get a key and their default model,
    // the hosted kind gets only a token.
    static FennetRequest request(FennetProviderKind kind)
    {
        FennetRequest r;
        r.kind = kind;
        if (isOwnKey(kind)) {
            r.key = QStringLiteral("key-0123456789");
            r.model = defaultModel(kind);
        } else {
            r.token = QStringLiteral("token-1");
        }
        // In this mode the prompt has no name line, so Ann appears in the hosted body but not in
        // the system text expected for the own-key kinds.
        r.mode = FennetMode::bf;
        r.name = QStringLiteral("Ann");
        // Ends with a user turn, as build requires, and its quotes test the escaping of the body.
        r.turns = { { "user", "hello" }, { "assistant", "hi!" }, { "user", "help \"me\"" } };
        return r;
    }

    // The thrown sentence, or what came back instead.
    QString failure(const std::function<void()> &step)
    {
        // Only FennetError is turned into its sentence; another exception type escapes and fails
        // the test. When nothing is thrown, the marker returned below differs from every expected
        // sentence, so the comparison fails and says why.
        try {
            step();
        } catch (const FennetError &error) {
            return error.message();
        }
        return QStringLiteral("(no failure)");
    }

    // Clock and rules are declared before providers because members are initialised in declaration
    // order and the constructor of providers takes both.
    df::testing::FakeClock clock;
    FennetRules rules = df::testing::smallRules();
    // The slash after the Anthropic host is deliberate input: the URL expected below has no
    // doubled slash. The plain http host passes because it is a loopback address.
    FennetProviders providers { rules,
                                QUrl(QStringLiteral(
                                    "https://backend.test/functions/v1/fennet-chat")),
                                FennetHosts::make(QStringLiteral("https://openai.test"),
                                                  QStringLiteral("https://anthropic.test/"),
                                                  QStringLiteral("http://127.0.0.1:9")),
                                nullptr,
                                clock };
};

} // namespace

// Bodies are compared as text, so key order, spacing and number format are part of the
// expectation, and reordering fields in build fails here even where the JSON means the same.
TEST_F(FennetProvidersTest, BuildsEachKindsRequest)
{
    // The doubled backslash leaves \n as two characters, the escaped form a newline has inside
    // JSON, since this text is pasted into raw bodies. Both {limit} marks become 40, the word
    // limit for asks in the small rules.
    const QString system
        = QStringLiteral("Be Fennet.\\nUse at most 40 words, 40 at most.\\nMode bf.");
    // A whole JSON array. The OpenAI case cuts off its first bracket with mid(1), because there
    // the system message opens the same array.
    const QString turns = QStringLiteral(
        R"([{"role":"user","content":"hello"},{"role":"assistant","content":"hi!"},)"
        R"({"role":"user","content":"help \"me\""}])");
    struct Case
    {
        FennetProviderKind kind;
        QString url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString body;
    };
    // Capitals count here: the headers are compared as build returns them, not lowered as in the
    // log comparison.
    const QPair<QByteArray, QByteArray> json { "Content-Type", "application/json; charset=utf-8" };
    // The limit of 200 tokens from the small rules goes out under a different name for each
    // own-key provider, and Gemini also renames the assistant role to model and moves the prompt
    // to systemInstruction. The hosted body has neither prompt nor limit, only turns, mode, kind
    // and name.
    const Case cases[] = {
        { FennetProviderKind::hosted,
          "https://backend.test/functions/v1/fennet-chat",
          { json, { "Authorization", "Bearer token-1" } },
          R"({"messages":)" + turns + R"(,"mode":"bf","kind":"chat","name":"Ann"})" },
        { FennetProviderKind::openai,
          "https://openai.test/v1/chat/completions",
          { json, { "Authorization", "Bearer key-0123456789" } },
          R"({"model":"gpt-4o-mini","messages":[{"role":"system","content":")" + system + R"("},)"
              + turns.mid(1) + R"(,"max_completion_tokens":200,"temperature":0.8})" },
        { FennetProviderKind::anthropic,
          "https://anthropic.test/v1/messages",
          { json, { "x-api-key", "key-0123456789" }, { "anthropic-version", "2023-06-01" } },
          R"({"model":"claude-haiku-5-5","max_tokens":200,"temperature":0.8,"system":")" + system
              + R"(","messages":)" + turns + "}" },
        { FennetProviderKind::gemini,
          "http://127.0.0.1:9/v1beta/models/gemini-2.5-flash-lite:generateContent",
          { json, { "x-goog-api-key", "key-0123456789" } },
          R"({"systemInstruction":{"parts":[{"text":")" + system
              + R"("}]},"contents":[{"role":"user","parts":[{"text":"hello"}]},)"
                R"({"role":"model","parts":[{"text":"hi!"}]},)"
                R"({"role":"user","parts":[{"text":"help \"me\""}]}],)"
                R"("generationConfig":{"maxOutputTokens":200,"temperature":0.8}})" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(providerName(c.kind).toStdString());
        const FennetHttpRequest http = providers.build(request(c.kind));
        EXPECT_EQ(http.method, "POST");
        EXPECT_EQ(http.url.toString(), c.url);
        EXPECT_EQ(http.headers, c.headers);
        EXPECT_EQ(QString::fromUtf8(http.body), c.body);
    }

    // A draft tells the hosted function its kind and recipient, never a prompt or a model.
    FennetRequest draft = request(FennetProviderKind::hosted);
    draft.draft = true;
    // With the name cleared, the body must leave the field out altogether; an empty string in its
    // place would fail the last check.
    draft.name.clear();
    draft.to = QStringLiteral("Bo");
    const Json body = Json::parse(providers.build(draft).body.toStdString());
    EXPECT_EQ(body["kind"], "draft");
    EXPECT_EQ(body["to"], "Bo");
    EXPECT_FALSE(body.contains("name"));
}

// Each case takes one thing away from a request that builds, and the thrown sentence must tell the
// user which thing to supply.
TEST_F(FennetProvidersTest, RefusesToBuildWithoutWhatItNeeds)
{
    struct Case
    {
        const char *what;
        FennetProviderKind kind;
        std::function<void(FennetRequest &)> change;
        QString sentence;
    };
    const auto addKey = [](const char *provider) {
        return QStringLiteral("Add your %1 key and model in Fennet settings.")
            .arg(QLatin1String(provider));
    };
    // A key that is absent and one that is present but empty are refused alike, and so are an
    // empty model and a malformed one. The turn cases are refused for an own-key and for the
    // hosted kind, with the same sentence.
    const Case cases[] = {
        { "model with a space",
          FennetProviderKind::openai,
          [](FennetRequest &r) { r.model = QStringLiteral("gpt 4o"); },
          addKey("OpenAI") },
        { "model with a slash",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.model = QStringLiteral("models/gemini"); },
          addKey("Gemini") },
        { "model of 81 characters",
          FennetProviderKind::anthropic,
          [](FennetRequest &r) { r.model = QString(81, u'a'); },
          addKey("Claude") },
        { "empty model",
          FennetProviderKind::openai,
          [](FennetRequest &r) { r.model.clear(); },
          addKey("OpenAI") },
        { "no key",
          FennetProviderKind::anthropic,
          [](FennetRequest &r) { r.key.reset(); },
          addKey("Claude") },
        { "empty key",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.key = QString(); },
          addKey("Gemini") },
        { "no token",
          FennetProviderKind::hosted,
          [](FennetRequest &r) { r.token.reset(); },
          "Sign in first to use free Fennet." },
        { "only an assistant turn",
          FennetProviderKind::openai,
          [](FennetRequest &r) {
              // Shaping the conversation drops leading assistant turns, so nothing is left to
              // send.
              r.turns = { { "assistant", "hi" } };
          },
          "Type something for Fennet first 💭" },
        { "a blank last turn",
          FennetProviderKind::hosted,
          [](FennetRequest &r) {
              // Spaces and a newline count as blank, though the string isn't empty.
              r.turns = { { "user", " \n " } };
          },
          "Type something for Fennet first 💭" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FennetRequest r = request(c.kind);
        c.change(r);
        EXPECT_EQ(failure([&] { providers.build(r); }), c.sentence);
    }
    // The other side of the 81-character case: 80 characters must still build, which fixes the
    // limit exactly.
    FennetRequest longest = request(FennetProviderKind::openai);
    longest.model = QString(80, u'a');
    EXPECT_NO_THROW(providers.build(longest));
}

// Table of status and body pairs run through decode. A 200 must yield usable text or the no-answer
// sentence; other statuses yield a sentence chosen from the status, the kind and, in some cases,
// the error in the body.
TEST_F(FennetProvidersTest, DecodesRepliesAndFailures)
{
    using K = FennetProviderKind;
    // Longer than an error text may be shown: of these 300 characters the 429 case expects the
    // first 200.
    const QString longText(300, u'x');
    struct Case
    {
        const char *what;
        K kind;
        int status;
        std::string body;
        QString outcome; // the text, or "!" and the sentence
        // Cases that leave this out expect no count at all, which also covers the failures.
        std::optional<qint64> remaining = std::nullopt;
    };
    // A count of 7.9 is cut to 7, while 1e300, too large for qint64, and the text "7" are dropped
    // without losing the reply. The 10000 nested brackets must end in a sentence, not in a crash
    // of the parser. A 429 shows its error when that is a string; an error object gives the fixed
    // rest sentence. A 400 means a refused key only for Gemini and only with the reason
    // API_KEY_INVALID; the same body from OpenAI remains a plain 400.
    const Case cases[] = {
        { "hosted reply",
          K::hosted,
          200,
          R"({"reply":"hi","remaining":7.9,"kind":"chat"})",
          "hi",
          7 },
        { "hosted remaining too large",
          K::hosted,
          200,
          R"({"reply":"hi","remaining":1e300})",
          "hi" },
        { "hosted remaining as text", K::hosted, 200, R"({"reply":"hi","remaining":"7"})", "hi" },
        { "hosted blank reply", K::hosted, 200, R"({"reply":"   "})", "!" + kNoAnswer },
        { "untrimmed text kept", K::hosted, 200, R"({"reply":" hi "})", " hi " },
        { "not JSON", K::openai, 200, "<html>hi</html>", "!" + kNoAnswer },
        { "an array", K::hosted, 200, R"([{"reply":"hi"}])", "!" + kNoAnswer },
        { "deep nesting",
          K::hosted,
          200,
          std::string(10000, '[') + std::string(10000, ']'),
          "!" + kNoAnswer },
        { "openai text", K::openai, 200, R"({"choices":[{"message":{"content":"yo"}}]})", "yo" },
        { "openai content null",
          K::openai,
          200,
          R"({"choices":[{"message":{"content":null}}]})",
          "!" + kNoAnswer },
        { "openai no choices", K::openai, 200, R"({"choices":[]})", "!" + kNoAnswer },
        { "anthropic tool use first",
          K::anthropic,
          200,
          R"({"content":[{"type":"tool_use","id":"t"},{"type":"text","text":"second"}]})",
          "second" },
        { "anthropic no text block",
          K::anthropic,
          200,
          R"({"content":[{"type":"tool_use"}]})",
          "!" + kNoAnswer },
        { "gemini text",
          K::gemini,
          200,
          R"({"candidates":[{"content":{"parts":[{"text":"g"}]}}]})",
          "g" },
        { "gemini empty candidates", K::gemini, 200, R"({"candidates":[]})", "!" + kNoAnswer },
        { "gemini parts not a list",
          K::gemini,
          200,
          R"({"candidates":[{"content":{"parts":{"text":"g"}}}]})",
          "!" + kNoAnswer },
        { "own key 401", K::openai, 401, R"({"error":{"message":"bad"}})", "!" + kKeyRefused },
        { "own key 403", K::gemini, 403, "{}", "!" + kKeyRefused },
        { "hosted 401",
          K::hosted,
          401,
          R"({"error":"x"})",
          "!Please sign in again to chat with Fennet." },
        { "hosted 403", K::hosted, 403, "", "!Please sign in again to chat with Fennet." },
        { "402 own key", K::anthropic, 402, "{}", "!Your AI account is out of credit." },
        { "402 hosted", K::hosted, 402, "{}", "!Your AI account is out of credit." },
        { "429 string error, cut",
          K::hosted,
          429,
          R"({"error":")" + longText.toStdString() + R"("})",
          "!" + longText.first(200) },
        { "429 own key string error", K::openai, 429, R"({"error":"slow down"})", "!slow down" },
        { "429 object error",
          K::openai,
          429,
          R"({"error":{"message":"quota"}})",
          "!Fennet needs a little rest. Try again in a moment 💤" },
        { "500 HTML own key",
          K::anthropic,
          500,
          "<html>oops</html>",
          "!Your AI provider could not answer (500). Try again." },
        { "500 HTML hosted",
          K::hosted,
          500,
          "<html>oops</html>",
          "!Fennet could not answer (500). Try again." },
        { "hosted 503 with text",
          K::hosted,
          503,
          R"({"error":"Down for a nap"})",
          "!Down for a nap" },
        { "302", K::openai, 302, "", "!Your AI provider could not answer (302). Try again." },
        { "gemini wrong key",
          K::gemini,
          400,
          R"({"error":{"code":400,"status":"INVALID_ARGUMENT","details":[{"@type":"x","reason":"API_KEY_INVALID"}]}})",
          "!" + kKeyRefused },
        { "gemini other 400",
          K::gemini,
          400,
          R"({"error":{"code":400,"status":"INVALID_ARGUMENT","details":[{"reason":"OTHER"}]}})",
          "!Your AI provider could not answer (400). Try again." },
        { "openai 400 with that reason is still a 400",
          K::openai,
          400,
          R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})",
          "!Your AI provider could not answer (400). Try again." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Folds both ways out of decode, a returned reply and a thrown error, into one text, so a
        // single table can hold them; the "!" keeps a sentence from passing as a reply.
        const Outcome outcome = outcomeOf(
            [&] { return providers.decode(c.kind, QString::fromStdString(c.body), c.status); });
        EXPECT_EQ(outcome.text, c.outcome);
        EXPECT_EQ(outcome.remaining, c.remaining);
    }
}

// The limit is exclusive: a body of kMaxBodyChars - 1 characters is read, one of kMaxBodyChars is
// refused.
TEST_F(FennetProvidersTest, BodiesOfAMillionCharactersAreNotParsed)
{
    // Spaces after a JSON value are legal, so both bodies are valid and length alone decides.
    const std::string padding(FennetProviders::kMaxBodyChars, ' ');
    const std::string reply = R"({"reply":"hi"})";
    // The reply is 14 characters and the padding is the limit less 14 less 1, which adds up to one
    // below the limit.
    const QString justUnder = QString::fromStdString(
        reply + padding.substr(0, FennetProviders::kMaxBodyChars - reply.size() - 1));
    EXPECT_EQ(providers.decode(FennetProviderKind::hosted, justUnder, 200).text, "hi");
    // One more space reaches the limit, and the same valid reply now counts as no answer.
    EXPECT_EQ(failure([&] { providers.decode(FennetProviderKind::hosted, justUnder + u' ', 200); }),
              kNoAnswer);
}

// Without the release rule, https is accepted for a named host and plain http only for this
// machine; a port is allowed.
TEST(FennetHosts, HttpsOrLoopbackOnly)
{
    EXPECT_NO_THROW(FennetHosts::at(QStringLiteral("https://api.example.com")));
    EXPECT_NO_THROW(FennetHosts::at(QStringLiteral("http://127.0.0.1:54321")));
    EXPECT_NO_THROW(FennetHosts::at(QStringLiteral("http://localhost")));
    // One reason each: http to another host, a scheme that isn't http even on loopback, a path, a
    // user name, a query, and text that is no URL. A path or query in the host would get mixed up
    // with the path that build adds.
    for (const char *bad : { "http://api.example.com",
                             "ftp://127.0.0.1",
                             "https://a.test/v1",
                             "https://user@a.test",
                             "https://a.test/?q=1",
                             "not an address" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(FennetHosts::at(QString::fromLatin1(bad)), std::invalid_argument);
    }
    const FennetHosts &built = FennetHosts::build();
    EXPECT_FALSE(built.openai.host().isEmpty());
}

// The release rule is stricter than the one above: loopback and numeric hosts are refused even
// over https, and so is the example host that at() accepts.
TEST(FennetHosts, AReleaseSendsKeysOnlyOverHttpsToARealHost)
{
    // Puts the same address in all three places, so a good one has to be accepted for every
    // provider.
    const auto release = [](const char *address) {
        const QString host = QString::fromLatin1(address);
        FennetHosts::make(host, host, host, FennetHosts::Rule::release);
    };
    // The second address shows that a closing slash is allowed in a release too.
    for (const char *real :
         { "https://api.openai.com", "https://generativelanguage.googleapis.com/" }) {
        SCOPED_TRACE(real);
        EXPECT_NO_THROW(release(real));
    }
    // A check that compared only the usual spelling would miss most of these. 2130706433 is 127 *
    // 16777216 + 1, the loopback address as one number; 0x7f000001 is the same in hex, and 0177 is
    // octal for 127. The trailing dot and the bracketed IPv6 forms are further spellings, so the
    // rule has to hold after they are recognised as numbers.
    for (const char *bad : { // The build's default: whatever holds the stand-in's port.
                             "http://127.0.0.1:54321",
                             "http://api.openai.com",
                             // This machine written other ways, and addresses by number.
                             "https://127.1",
                             "https://2130706433",
                             "https://0x7f000001",
                             "https://0177.0.0.1",
                             "https://0",
                             "https://[::]",
                             "https://[0:0:0:0:0:0:0:1]",
                             "https://[::ffff:127.0.0.1]",
                             "https://127.0.0.1.",
                             "https://localhost",
                             "https://localhost.localdomain",
                             "https://10.0.0.5:443",
                             "https://api.example.com" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(release(bad), std::invalid_argument);
    }
    // One bad host of the three is enough.
    EXPECT_THROW(FennetHosts::make(QStringLiteral("https://api.openai.com"),
                                   QStringLiteral("https://api.anthropic.com"),
                                   QStringLiteral("http://127.0.0.1:54321"),
                                   FennetHosts::Rule::release),
                 std::invalid_argument);
}

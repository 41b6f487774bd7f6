// Asks and drafts through all four kinds against df-standin, compared with what its log saw; what
// is never sent; each provider's refusals and the hosted allowance, with the sentences they give.

#include "standin_fixture.h"

using namespace df::fennet;
using df::Json;
using namespace df::testing;
using df::testing::StandinRequest;

namespace {

// The headers the log shows, credentials masked, without the transport's own.
QList<QPair<QByteArray, QByteArray>> sentHeaders(const StandinRequest &logged)
{
    // Names are in lower case because the loop lowers each logged name before looking it up. A
    // header missing from this list is dropped from the comparison, so a new one sent by a
    // provider has to be added here before the test below can see it.
    static const QList<QByteArray> ours {
        "content-type", "authorization", "x-api-key", "x-goog-api-key", "anthropic-version"
    };
    // Logged order is kept, and the lists are compared element by element, so the expected headers
    // must stand in the order they are sent.
    QList<QPair<QByteArray, QByteArray>> kept;
    for (const auto &header : logged.headers) {
        if (ours.contains(header.first.toLower()))
            kept.append({ header.first.toLower(), header.second });
    }
    return kept;
}

} // namespace

// Eight rounds: four kinds, each as an ask and as a draft. A round sends one request, then checks
// the reply, the logged request line, headers and body against what build gives for the same
// request.
TEST_F(FennetStandin, AsksAndDraftsThroughEveryKindAsTheLogShows)
{
    const QPair<QByteArray, QByteArray> json { "content-type", "application/json; charset=utf-8" };
    struct Case
    {
        FennetProviderKind kind;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    // The masked values are what the log holds in place of a credential: for authorization the
    // word Bearer stays and the rest is replaced, for the two key headers the whole value is.
    const Case cases[] = {
        { FennetProviderKind::hosted, { json, { "authorization", "Bearer <redacted>" } } },
        { FennetProviderKind::openai, { json, { "authorization", "Bearer <redacted>" } } },
        { FennetProviderKind::anthropic,
          { json, { "x-api-key", "<redacted>" }, { "anthropic-version", "2023-06-01" } } },
        { FennetProviderKind::gemini, { json, { "x-goog-api-key", "<redacted>" } } },
    };
    for (const Case &c : cases) {
        for (const bool draft : { false, true }) {
            SCOPED_TRACE(providerName(c.kind).toStdString() + (draft ? " draft" : " ask"));
            // Without this the count of one below would also include the rounds before.
            standin.clearRequests();
            // The emoji and the quotes make the line pass through UTF-8 and JSON escaping both
            // ways; a slip in either would break the ending of the reply or the body comparison.
            const QString line = QStringLiteral("tell Bo I miss them ❤️ \"now\"");
            const FennetRequest sent = request(c.kind, line, draft);
            const FennetReply reply = run(sent);

            // The canned reply quotes the last user turn; only the hosted function counts.
            EXPECT_TRUE(reply.text.endsWith(line)) << reply.text.toStdString();
            // Holds in both directions: a hosted reply must carry a count, and a reply on the
            // user's own key must not.
            EXPECT_EQ(reply.remaining.has_value(), c.kind == FennetProviderKind::hosted);

            const std::vector<StandinRequest> log = standin.requests();
            // An ASSERT, since log[0] is read right after and an empty log would be indexed out of
            // range.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].method, "POST");
            EXPECT_EQ(log[0].path, pathOf(c.kind));
            EXPECT_EQ(log[0].status, 200);
            EXPECT_EQ(sentHeaders(log[0]), c.headers);
            ASSERT_TRUE(log[0].body);
            // Builds the same request a second time and compares bytes, so build has to give the
            // same output for equal input; a time or random value in the body would fail here.
            EXPECT_EQ(*log[0].body, providers.build(sent).body);
            // No key or token in any header the log kept.
            for (const auto &header : log[0].headers) {
                // The second half of the condition is needed because an empty key is contained in
                // every value, which would fail the check for a kind that has no key. The loop
                // reads the raw logged headers, so it also covers those that sentHeaders drops.
                EXPECT_FALSE(header.second.contains(keyOf(c.kind).toUtf8())
                             && !keyOf(c.kind).isEmpty());
                EXPECT_FALSE(header.second.contains(user.accessToken.toUtf8()));
            }
            if (c.kind == FennetProviderKind::hosted) {
                // Prompt, model, temperature and token limit must be absent from the hosted body.
                // The token limit is looked for under the names used by all three own-key
                // providers.
                const Json body = Json::parse(log[0].body->toStdString());
                for (const char *key : { "system",
                                         "model",
                                         "temperature",
                                         "max_tokens",
                                         "max_completion_tokens",
                                         "maxOutputTokens" })
                    EXPECT_FALSE(body.contains(key)) << key;
                EXPECT_EQ(body["kind"], draft ? "draft" : "chat");
            }
        }
    }
}

// Build refuses these requests before anything goes out, so the user gets the settings sentence
// and the log stays empty.
TEST_F(FennetStandin, BadModelOrMissingKeySendsNothing)
{
    struct Case
    {
        FennetProviderKind kind;
        QString model;
        std::optional<QString> key;
        const char *provider;
    };
    // One fault in each case: a space, a slash, 81 characters where 80 is the longest accepted,
    // and a missing key beside a well-formed model. The Gemini model becomes part of the URL path,
    // so a slash there would change the address.
    const Case cases[] = {
        { FennetProviderKind::openai,
          QStringLiteral("gpt 4o"),
          keyOf(FennetProviderKind::openai),
          "OpenAI" },
        { FennetProviderKind::gemini,
          QStringLiteral("../gemini"),
          keyOf(FennetProviderKind::gemini),
          "Gemini" },
        { FennetProviderKind::anthropic,
          QString(81, u'c'),
          keyOf(FennetProviderKind::anthropic),
          "Claude" },
        { FennetProviderKind::anthropic,
          QStringLiteral("claude-haiku-5-5"),
          std::nullopt,
          "Claude" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        FennetRequest r = request(c.kind, QStringLiteral("hi"));
        r.model = c.model;
        r.key = c.key;
        EXPECT_EQ(failure(r),
                  u'!'
                      + QStringLiteral("Add your %1 key and model in Fennet settings.")
                            .arg(QLatin1String(c.provider)));
    }
    // The loop doesn't clear the log, so this one check covers all four cases.
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(FennetStandin, ProvidersRefusalsBecomeTheirSentences)
{
    standin.fennet(QStringLiteral("keys"),
                   { { "provider", "openai" }, { "key", "sk-broke" }, { "credit", false } });
    standin.fennet(QStringLiteral("keys"),
                   { { "provider", "anthropic" }, { "key", "ant-broke" }, { "credit", false } });
    standin.fennet(QStringLiteral("keys"),
                   { { "provider", "gemini" }, { "key", "gem-broke" }, { "credit", false } });
    struct Case
    {
        const char *what;
        FennetProviderKind kind;
        // Applied to a request that would otherwise succeed, so the one change is what causes the
        // refusal.
        std::function<void(FennetRequest &)> change;
        int status; // as the stand-in logged it
        QString sentence;
    };
    const QString noCredit = QStringLiteral("Your AI account is out of credit.");
    // Gemini answers a wrong key with 400 where the others answer 401, yet the user must read the
    // same sentence. That makes the logged status worth checking beside the sentence, as the
    // sentence alone can't tell the two paths apart.
    const Case cases[] = {
        { "openai wrong key",
          FennetProviderKind::openai,
          [](FennetRequest &r) { r.key = QStringLiteral("sk-wrong"); },
          401,
          kKeyRefused },
        { "anthropic wrong key",
          FennetProviderKind::anthropic,
          [](FennetRequest &r) { r.key = QStringLiteral("sk-wrong"); },
          401,
          kKeyRefused },
        { "gemini wrong key",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.key = QStringLiteral("sk-wrong"); },
          400,
          kKeyRefused },
        // A key of another provider is a wrong key too.
        { "openai key at gemini",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.key = keyOf(FennetProviderKind::openai); },
          400,
          kKeyRefused },
        { "hosted stale token",
          FennetProviderKind::hosted,
          [](FennetRequest &r) { r.token = QStringLiteral("not-a-token"); },
          401,
          "Please sign in again to chat with Fennet." },
        { "openai no credit",
          FennetProviderKind::openai,
          [](FennetRequest &r) { r.key = QStringLiteral("sk-broke"); },
          402,
          noCredit },
        { "anthropic no credit",
          FennetProviderKind::anthropic,
          [](FennetRequest &r) { r.key = QStringLiteral("ant-broke"); },
          402,
          noCredit },
        { "gemini no credit",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.key = QStringLiteral("gem-broke"); },
          402,
          noCredit },
        { "openai unknown model",
          FennetProviderKind::openai,
          [](FennetRequest &r) { r.model = QStringLiteral("gpt-0"); },
          404,
          "Your AI provider could not answer (404). Try again." },
        { "gemini unknown model",
          FennetProviderKind::gemini,
          [](FennetRequest &r) { r.model = QStringLiteral("gemini-0"); },
          404,
          "Your AI provider could not answer (404). Try again." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin.clearRequests();
        FennetRequest r = request(c.kind, QStringLiteral("hi"));
        c.change(r);
        EXPECT_EQ(failure(r), u'!' + c.sentence);
        const std::vector<StandinRequest> log = standin.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].status, c.status);
    }
}

TEST_F(FennetStandin, HostedAllowanceCountsDownThenRefusesWithItsSentence)
{
    // Two a day gives the shortest countdown with a step in it: the replies report 1, then 0, and
    // the third ask is refused. The three calls must stay in this order, as each successful one
    // uses up a message.
    standin.fennet(QStringLiteral("allowance"), { { "perDay", 2 } });
    const FennetRequest ask = request(FennetProviderKind::hosted, QStringLiteral("hi"));
    EXPECT_EQ(run(ask).remaining, 1);
    // Zero left still comes with a normal reply; the refusal starts with the next ask.
    EXPECT_EQ(run(ask).remaining, 0);
    EXPECT_EQ(
        failure(ask),
        u'!' + QStringLiteral("You've used today's free Fennet messages. Come back tomorrow 🐾"));
}

// The assistant's four services: bodies and headers checked as each provider checks them, refusals
// in each provider's own error shape, keys registered by tests, the hosted daily allowance.

#include "standin_client.h"

#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

enum class Provider { hosted, openai, anthropic, gemini };

const char *nameOf(Provider p)
{
    switch (p) {
    case Provider::hosted:
        return "hosted";
    case Provider::openai:
        return "openai";
    case Provider::anthropic:
        return "anthropic";
    case Provider::gemini:
        return "gemini";
    }
    // The switch has no default label, so a compiler with switch warnings on can point out a new
    // enumerator that was not handled. This return serves only values outside the enum.
    return "";
}

// Whether the body is an error in the provider's own shape.
bool inProviderShape(Provider p, const Json &body)
{
    switch (p) {
    case Provider::hosted:
        // The size check makes this exact: {"error":"x"} passes, while the same object with a
        // second field fails.
        return body.is_object() && body.size() == 1 && body.contains("error")
            && body["error"].is_string();
    case Provider::openai:
        // param and code have to be present but may be null, so they are tested with contains and
        // not by type.
        return body.is_object() && body.contains("error") && body["error"].is_object()
            && body["error"]["message"].is_string() && body["error"]["type"].is_string()
            && body["error"].contains("param") && body["error"].contains("code");
    case Provider::anthropic:
        // Two type fields are involved: the outer one is the fixed word "error", the inner one
        // names the kind of error.
        return body.is_object() && body["type"] == "error" && body["error"].is_object()
            && body["error"]["type"].is_string() && body["error"]["message"].is_string();
    case Provider::gemini:
        // Here code is a number and the word for the error sits in status, unlike the OpenAI
        // shape, where the word sits in code.
        return body.is_object() && body["error"].is_object() && body["error"]["code"].is_number()
            && body["error"]["message"].is_string() && body["error"]["status"].is_string();
    }
    return false;
}

class FennetServiceTest : public ::testing::Test
{
protected:
    // Runs after standin and client are built, for each test anew, since GoogleTest makes a fresh
    // fixture object per test. The three keys differ so that a test can offer one service's key to
    // another; headers() repeats these same strings and has to be changed along with them.
    FennetServiceTest()
    {
        standin.fennet(QStringLiteral("keys"), { { "provider", "openai" }, { "key", "sk-o" } });
        standin.fennet(QStringLiteral("keys"), { { "provider", "anthropic" }, { "key", "sk-a" } });
        standin.fennet(QStringLiteral("keys"), { { "provider", "gemini" }, { "key", "sk-g" } });
        token = QString::fromStdString(
            client.signedUp("ann@example.com", "correct horse 42")["access_token"]
                .get<std::string>());
    }

    // Only the Gemini path carries the model; the OpenAI and Anthropic bodies name it in a field,
    // and the hosted service refuses one. post() passes no model, so Gemini requests made through
    // it use the default.
    static QString path(Provider p, const char *model = "gemini-2.5-flash-lite")
    {
        switch (p) {
        case Provider::hosted:
            return QStringLiteral("/functions/v1/fennet-chat");
        case Provider::openai:
            return QStringLiteral("/v1/chat/completions");
        case Provider::anthropic:
            return QStringLiteral("/v1/messages");
        case Provider::gemini:
            return QStringLiteral("/v1beta/models/%1:generateContent").arg(QLatin1String(model));
        }
        return {};
    }

    // Returns headers the service should accept. Content-Type comes first and the credential
    // second, and KeysWithoutCreditAndTheDailyAllowance relies on that order when it overwrites
    // entry 1.
    Headers headers(Provider p) const
    {
        Headers h { { "Content-Type", "application/json" } };
        switch (p) {
        case Provider::hosted:
            // The token is read at call time, so headers built after a new sign-in carry the new
            // token.
            h.append({ QByteArray("Authorization"), "Bearer " + token.toUtf8() });
            break;
        case Provider::openai:
            h.append({ QByteArray("Authorization"), QByteArray("Bearer sk-o") });
            break;
        case Provider::anthropic:
            h.append({ QByteArray("x-api-key"), QByteArray("sk-a") });
            h.append({ QByteArray("anthropic-version"), QByteArray("2023-06-01") });
            break;
        case Provider::gemini:
            h.append({ QByteArray("x-goog-api-key"), QByteArray("sk-g") });
            break;
        }
        return h;
    }

    // A body as the client sends it, in another key order than the client's.
    static Json body(Provider p)
    {
        // Each variant contains the user text "hello there", which the body test looks for in
        // accepted answers. Changing the text in one variant breaks that check.
        switch (p) {
        case Provider::hosted:
            return { { "kind", "chat" },
                     { "mode", "gf" },
                     { "messages",
                       Json::array({ { { "content", "hello there" }, { "role", "user" } } }) } };
        // The system prompt travels as the first message here, as a top-level system field for
        // Anthropic and as systemInstruction for Gemini. The hosted body has none, and adding one
        // is expected to give 400.
        case Provider::openai:
            return { { "temperature", 0.8 },
                     { "max_completion_tokens", 50 },
                     { "messages",
                       Json::array({ { { "role", "system" }, { "content", "Be kind." } },
                                     { { "role", "user" }, { "content", "hello there" } } }) },
                     { "model", "gpt-4o-mini" } };
        case Provider::anthropic:
            return { { "messages",
                       Json::array({ { { "role", "user" }, { "content", "hello there" } } }) },
                     { "system", "Be kind." },
                     { "temperature", 0.8 },
                     { "max_tokens", 50 },
                     { "model", "claude-haiku-5-5" } };
        case Provider::gemini:
            return { { "generationConfig", { { "temperature", 0.8 }, { "maxOutputTokens", 50 } } },
                     { "contents",
                       Json::array(
                           { { { "role", "user" },
                               { "parts", Json::array({ { { "text", "hello there" } } }) } } }) },
                     { "systemInstruction",
                       { { "parts", Json::array({ { { "text", "Be kind." } } }) } } } };
        }
        return {};
    }

    // Body and headers are separate arguments, so a test can spoil one while the other stays
    // valid.
    Response post(Provider p, const Json &json, const Headers &h)
    {
        return client.send("POST", path(p), QByteArray::fromStdString(json.dump()), h);
    }

    // The order of these members matters: client is constructed from standin, so standin has to be
    // declared first, and it is then also destroyed last.
    StandinProcess standin;
    StandinClient client { standin };
    QString token;
};

} // namespace

// Each row takes a valid body, applies one change and posts it with valid headers, so an
// unexpected status points to the change. The "as sent" rows show that the unchanged body is
// accepted; without them a 400 elsewhere could have another cause.
TEST_F(FennetServiceTest, BodiesAreCheckedAsEachProviderChecksThem)
{
    struct Case
    {
        const char *what;
        Provider provider;
        std::function<void(Json &)> change;
        int status;
    };
    // The lambda keeps the pointer, not a copy of the text, so key has to outlive the table.
    // String literals do.
    const auto drop = [](const char *key) { return [key](Json &j) { j.erase(key); }; };
    // Assigning through j[key] replaces a field or adds it. set("temperature", 3) overwrites the
    // 0.8 of the OpenAI body, while set("system", "x") gives the hosted body a field it did not
    // have.
    const auto set
        = [](const char *key, Json value) { return [key, value](Json &j) { j[key] = value; }; };
    // Refused rows expect 400, except for an unknown model name, which expects 404.
    const Case cases[] = {
        { "as sent", Provider::hosted, [](Json &) {}, 200 },
        { "with the optional names",
          Provider::hosted,
          [](Json &j) {
              j["name"] = "Ann";
              j["to"] = "Bo";
              j["kind"] = "draft";
          },
          200 },
        { "no messages", Provider::hosted, drop("messages"), 400 },
        { "a system prompt", Provider::hosted, set("system", "x"), 400 },
        { "a model", Provider::hosted, set("model", "gpt-4o-mini"), 400 },
        { "mode as a number", Provider::hosted, set("mode", 1), 400 },
        { "unknown mode", Provider::hosted, set("mode", "party"), 400 },
        { "ending with the assistant",
          Provider::hosted,
          [](Json &j) {
              // The hosted body holds one user message, so this append makes the assistant's the
              // last one, which is refused.
              j["messages"].push_back({ { "role", "assistant" }, { "content", "x" } });
          },
          400 },

        { "as sent", Provider::openai, [](Json &) {}, 200 },
        { "documented optional fields",
          Provider::openai,
          [](Json &j) {
              j["top_p"] = 0.9;
              j["user"] = "u1";
              j["n"] = 1;
              // Streaming is refused only when asked for: false passes here, and a later row with
              // true expects 400.
              j["stream"] = false;
              // An explicit null is accepted for this optional field.
              j["seed"] = nullptr;
          },
          200 },
        { "no model", Provider::openai, drop("model"), 400 },
        { "no messages", Provider::openai, drop("messages"), 400 },
        { "unknown field", Provider::openai, set("temprature", 0.8), 400 },
        { "temperature as text", Provider::openai, set("temperature", "0.8"), 400 },
        { "temperature out of range", Provider::openai, set("temperature", 3), 400 },
        { "token cap as real", Provider::openai, set("max_completion_tokens", 50.5), 400 },
        { "streaming", Provider::openai, set("stream", true), 400 },
        { "unknown role",
          Provider::openai,
          [](Json &j) { j["messages"][0]["role"] = "narrator"; },
          400 },
        { "unknown model", Provider::openai, set("model", "gpt-0"), 404 },

        { "as sent", Provider::anthropic, [](Json &) {}, 200 },
        { "documented optional fields",
          Provider::anthropic,
          [](Json &j) {
              j["top_k"] = 5;
              j["stop_sequences"] = Json::array({ "\n\n" });
              j["metadata"] = { { "user_id", "u1" } };
              // Replaces the plain string from body() with a list of text blocks. Both forms are
              // accepted, while the number 5 in a later row is not.
              j["system"] = Json::array({ { { "type", "text" }, { "text", "Be kind." } } });
          },
          200 },
        { "no max_tokens", Provider::anthropic, drop("max_tokens"), 400 },
        { "unknown field", Provider::anthropic, set("max_completion_tokens", 50), 400 },
        { "system as a number", Provider::anthropic, set("system", 5), 400 },
        { "temperature above 1", Provider::anthropic, set("temperature", 1.5), 400 },
        { "opening with the assistant",
          Provider::anthropic,
          [](Json &j) {
              // Json is spelled out because insert also has an overload taking a list of elements,
              // and bare braces could be read as two elements instead of one message object.
              j["messages"].insert(j["messages"].begin(),
                                   Json { { "role", "assistant" }, { "content", "x" } });
          },
          400 },
        { "unknown model", Provider::anthropic, set("model", "claude-0"), 404 },

        { "as sent", Provider::gemini, [](Json &) {}, 200 },
        { "snake-case names and safety settings",
          Provider::gemini,
          [](Json &j) {
              // The copy has to come before the erase. Reading the key after erasing it would
              // create it again as null, and the settings would be lost.
              j["generation_config"] = j["generationConfig"];
              j.erase("generationConfig");
              j["safetySettings"] = Json::array();
          },
          200 },
        { "no contents", Provider::gemini, drop("contents"), 400 },
        { "unknown field", Provider::gemini, set("messages", Json::array()), 400 },
        { "unknown config field",
          Provider::gemini,
          [](Json &j) { j["generationConfig"]["max_tokens"] = 5; },
          400 },
        { "parts as text",
          Provider::gemini,
          [](Json &j) { j["contents"][0]["parts"] = "hi"; },
          400 },
        { "role assistant",
          Provider::gemini,
          [](Json &j) { j["contents"][0]["role"] = "assistant"; },
          400 },
    };
    for (const Case &c : cases) {
        // Several rows share the text "as sent" or "unknown field", so the provider's name is
        // needed to tell which one failed.
        SCOPED_TRACE(std::string(nameOf(c.provider)) + ": " + c.what);
        // A fresh body for each row keeps one row's change out of the next.
        Json json = body(c.provider);
        c.change(json);
        const Response response = post(c.provider, json, headers(c.provider));
        EXPECT_EQ(response.status, c.status) << response.body.toStdString();
        // Looking for the user's text anywhere in the raw answer avoids knowing four reply
        // layouts. Refusals are checked for shape only, not for their wording.
        if (c.status == 200)
            EXPECT_THAT(response.body.toStdString(), ::testing::HasSubstr("hello there"));
        else
            EXPECT_TRUE(inProviderShape(c.provider, response.json)) << response.body.toStdString();
    }
}

// The counterpart of the body test: the body stays valid and one header is removed or replaced.
// Besides the status and shape, it compares the error word where the service has a field for one.
TEST_F(FennetServiceTest, HeadersAndKeysAreCheckedAsEachProviderDoes)
{
    struct Case
    {
        const char *what;
        Provider provider;
        std::function<void(Headers &)> change;
        int status;
        std::string errorType; // the provider's own word for it
    };
    // Names are compared exactly, including case, so they have to be spelled as in headers(). A
    // different spelling would remove nothing and leave the request valid.
    const auto without = [](const char *name) {
        return [name](Headers &h) {
            h.removeIf([name](const auto &header) { return header.first == name; });
        };
    };
    // The old header is removed first so that the request carries one value for the name, not the
    // valid one and the new one together.
    const auto with = [](const char *name, const char *value) {
        return [name, value](Headers &h) {
            h.removeIf([name](const auto &header) { return header.first == name; });
            h.append({ QByteArray(name), QByteArray(value) });
        };
    };
    // A missing and a wrong key are told apart. OpenAI answers 401 to both but gives a code only
    // for the wrong key; Gemini answers 403 without a key and 400 to a wrong one. The key sk-a is
    // registered, but for Anthropic, so OpenAI has to refuse it too.
    const Case cases[] = {
        { "no token", Provider::hosted, without("Authorization"), 401, "" },
        { "no JSON type", Provider::hosted, with("Content-Type", "text/plain"), 400, "" },
        { "no key", Provider::openai, without("Authorization"), 401, "" },
        { "wrong key",
          Provider::openai,
          with("Authorization", "Bearer sk-x"),
          401,
          "invalid_api_key" },
        { "another provider's key",
          Provider::openai,
          with("Authorization", "Bearer sk-a"),
          401,
          "invalid_api_key" },
        { "no key", Provider::anthropic, without("x-api-key"), 401, "authentication_error" },
        { "wrong key",
          Provider::anthropic,
          with("x-api-key", "sk-x"),
          401,
          "authentication_error" },
        { "no version",
          Provider::anthropic,
          without("anthropic-version"),
          400,
          "invalid_request_error" },
        { "no JSON type",
          Provider::anthropic,
          with("Content-Type", "text/plain"),
          400,
          "invalid_request_error" },
        { "no key", Provider::gemini, without("x-goog-api-key"), 403, "PERMISSION_DENIED" },
        { "wrong key", Provider::gemini, with("x-goog-api-key", "sk-x"), 400, "INVALID_ARGUMENT" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.provider)) + ": " + c.what);
        Headers h = headers(c.provider);
        c.change(h);
        const Response response = post(c.provider, body(c.provider), h);
        EXPECT_EQ(response.status, c.status) << response.body.toStdString();
        EXPECT_TRUE(inProviderShape(c.provider, response.json)) << response.body.toStdString();
        const Json &error = response.json["error"];
        // The error word is in code, type or status depending on the service. An empty errorType
        // means that OpenAI's code must be null, as in its "no key" row. Hosted errors are plain
        // text without such a field, so they have no branch here.
        if (c.provider == Provider::openai) {
            EXPECT_EQ(error["code"], c.errorType.empty() ? Json(nullptr) : Json(c.errorType));
        } else if (c.provider == Provider::anthropic) {
            EXPECT_EQ(error["type"], c.errorType);
        } else if (c.provider == Provider::gemini) {
            EXPECT_EQ(error["status"], c.errorType);
        }
    }

    // Gemini names a wrong key in the error's details.
    Headers wrong = headers(Provider::gemini);
    with("x-goog-api-key", "sk-x")(wrong);
    // details is a copy, not a reference, because the response it is taken from is a temporary
    // that is gone after this statement.
    const Json details
        = post(Provider::gemini, body(Provider::gemini), wrong).json["error"]["details"];
    ASSERT_TRUE(details.is_array());
    // One matching entry is enough. An entry without a reason yields the empty string and does not
    // match, so other kinds of detail may stand beside it.
    EXPECT_TRUE(std::any_of(details.begin(), details.end(), [](const Json &d) {
        return d.value("reason", "") == "API_KEY_INVALID";
    }));
    // The keys never reach the log.
    standin.recordDetails(true);
    // These two services take the bare key as a header value, which is what the startsWith check
    // below looks for; an OpenAI value begins with "Bearer " instead.
    post(Provider::gemini, body(Provider::gemini), headers(Provider::gemini));
    post(Provider::anthropic, body(Provider::anthropic), headers(Provider::anthropic));
    for (const StandinRequest &request : standin.requests()) {
        for (const auto &[name, value] : request.headers)
            EXPECT_FALSE(value.startsWith("sk-")) << name.toStdString();
    }
}

// The first half expects a registered key without credit to give 402, where an unknown key gives
// 401 in the test above. The second half uses up a small allowance and expects it to be back a day
// later.
TEST_F(FennetServiceTest, KeysWithoutCreditAndTheDailyAllowance)
{
    standin.fennet(QStringLiteral("keys"),
                   { { "provider", "openai" }, { "key", "sk-broke" }, { "credit", false } });
    Headers broke = headers(Provider::openai);
    // Entry 1 is Authorization, because headers() puts Content-Type at 0.
    broke[1].second = "Bearer sk-broke";
    const Response noCredit = post(Provider::openai, body(Provider::openai), broke);
    EXPECT_EQ(noCredit.status, 402);
    EXPECT_TRUE(inProviderShape(Provider::openai, noCredit.json));

    standin.fennet(QStringLiteral("allowance"), { { "perDay", 2 } });
    // Holds the whole answers, not just the counts, because the third one is expected to carry an
    // error instead of a count.
    std::vector<Json> remaining;
    for (int i = 0; i < 3; ++i)
        remaining.push_back(
            post(Provider::hosted, body(Provider::hosted), headers(Provider::hosted)).json);
    // The count already includes the message being answered: with 2 per day the first answer says
    // 1, the second 0, and the third message is refused.
    EXPECT_EQ(remaining[0]["remaining"], 1);
    EXPECT_EQ(remaining[1]["remaining"], 0);
    EXPECT_EQ(remaining[2]["error"],
              "You've used today's free Fennet messages. Come back tomorrow 🐾");
    // The next day of the stand-in's clock brings a new allowance.
    standin.advanceClock(24 * 3600);
    // Signs in to the account from the constructor rather than a new one, so a count of 1 below (2
    // less this message) shows that the day renewed the allowance, not that a new user started
    // with a full one. Assigning the member is enough, since headers() reads it for the next
    // request.
    token = QString::fromStdString(
        client.signIn("ann@example.com", "correct horse 42")["access_token"].get<std::string>());
    EXPECT_EQ(
        post(Provider::hosted, body(Provider::hosted), headers(Provider::hosted)).json["remaining"],
        1);
}

} // namespace df::testing

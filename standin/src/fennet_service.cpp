/*
 * Answers chat requests in the shapes of the hosted Fennet route and of the OpenAI, Anthropic and
 * Gemini APIs. A handler first finds out who is calling, then checks the body, and replies with
 * text built from the last user turn, so a test can work out the answer beforehand. Helpers report
 * a bad body by throwing BodyRefused, which the handler turns into its provider's error shape.
 * Provider keys have to be registered through a /_dev/ route first and may lack credit; the hosted
 * route instead counts each user's messages per day against an allowance.
 */
#include "fennet_service.h"

#include "json_body.h"

#include <QRegularExpression>
#include <QStringList>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// The model lists are compared by whole name, so a known name with a suffix added is an unknown
// model and gets a 404.
const QStringList kOpenAiModels { u"gpt-4o-mini"_s,  u"gpt-4o"_s,       u"gpt-4.1"_s,
                                  u"gpt-4.1-mini"_s, u"gpt-4.1-nano"_s, u"gpt-5"_s,
                                  u"gpt-5-mini"_s,   u"gpt-5-nano"_s };
const QStringList kAnthropicModels {
    u"claude-haiku-5-5"_s, u"claude-haiku-4-5"_s, u"claude-sonnet-4-5"_s, u"claude-opus-4-1"_s
};
const QStringList kGeminiModels {
    u"gemini-2.5-flash-lite"_s, u"gemini-2.5-flash"_s, u"gemini-2.5-pro"_s, u"gemini-2.0-flash"_s
};

std::string utf8(const QString &text)
{
    return text.toStdString();
}
// The value must be a string already: on another type get throws the JSON library's own error,
// which the handlers' catch of BodyRefused does not cover.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The error shapes, one per provider.
Reply hostedError(int status, const QString &message)
{
    return Reply::json(status, { { "error", utf8(message) } });
}

// code and param are sent as null when not given, not left out, so the error object has the same
// four fields each time.
Reply openaiError(int status,
                  const QString &message,
                  const Json &code = nullptr,
                  const Json &param = nullptr)
{
    return Reply::json(status,
                       { { "error",
                           { { "message", utf8(message) },
                             { "type", "invalid_request_error" },
                             { "param", param },
                             { "code", code } } } });
}

Reply anthropicError(int status, const char *type, const QString &message)
{
    return Reply::json(
        status,
        { { "type", "error" }, { "error", { { "type", type }, { "message", utf8(message) } } } });
}

// The code is used twice, as the HTTP status and inside the body, so the two cannot differ.
// details is left out altogether when null.
Reply geminiError(int code, const char *status, const QString &message, Json details = nullptr)
{
    Json error = { { "code", code }, { "message", utf8(message) }, { "status", status } };
    if (!details.is_null())
        error["details"] = std::move(details);
    return Reply::json(code, { { "error", std::move(error) } });
}

// Throws BodyRefused unless `value` is one of `allowed`.
void oneOf(const Json &value, const QStringList &allowed, const QString &what)
{
    if (!allowed.contains(text(value))) {
        throw BodyRefused(400, u"Field %1 must be one of %2"_s.arg(what, allowed.join(u", "_s)));
    }
}

// A missing field passes, as it is optional to the callers. Both ends belong to the range: with 0
// to 2, a temperature of 2 is accepted and 2.1 refused. The type must have been checked before, as
// get<double> throws on a text.
void numberWithin(const Json &body, const char *key, double low, double high)
{
    if (!body.contains(key))
        return;
    const double value = body.at(key).get<double>();
    if (value < low || value > high) {
        throw BodyRefused(
            400,
            u"Field %1 must be from %2 to %3"_s.arg(QString::fromLatin1(key)).arg(low).arg(high));
    }
}

void positive(const Json &body, const char *key)
{
    if (body.contains(key) && body.at(key).get<qint64>() < 1)
        throw BodyRefused(400, u"Field %1 must be at least 1"_s.arg(QString::fromLatin1(key)));
}

// Replies go out as one whole JSON document. "stream": false asks for just that and is accepted,
// so clients that send the field every time still work.
void noStreaming(const Json &body)
{
    if (body.contains("stream") && body.at("stream").get<bool>())
        throw BodyRefused(400, u"Field stream is not supported here"_s);
}

// A message's content: a text, or a list of blocks whose text blocks are joined.
QString contentText(const Json &content, const QString &what)
{
    // A plain string is taken as it is, even when empty; an empty list is refused below.
    if (content.is_string())
        return text(content);
    if (!content.is_array() || content.empty())
        throw BodyRefused(400, u"Field %1 must be a string or a list of blocks"_s.arg(what));
    QStringList parts;
    for (const Json &block : content) {
        if (!block.is_object() || !block.contains("type") || !block.at("type").is_string())
            throw BodyRefused(400, u"Field %1 must hold blocks with a type"_s.arg(what));
        // Blocks of other types are skipped, not refused: text "a", an image and text "b" give "a"
        // and "b" on two lines. A list with no text block at all gives an empty text.
        if (block.at("type") == "text") {
            if (!block.contains("text") || !block.at("text").is_string())
                throw BodyRefused(400, u"Missing field: %1.text"_s.arg(what));
            parts.append(text(block.at("text")));
        }
    }
    return parts.join(u'\n');
}

// The last user turn of a list of {"role", "content"} messages; throws when there is none.
QString lastUserTurn(const Json &messages, const QStringList &roles)
{
    // Callers have checked that messages is an array. Refusing an empty one here also lets them
    // use front() and back() afterwards.
    if (messages.empty())
        throw BodyRefused(400, u"Field messages must not be empty"_s);
    QString last;
    // Kept apart from the text because a user turn may be empty, which is not the same as having
    // none.
    bool found = false;
    // Runs to the end even after a user turn is found, so a bad message anywhere in the list is
    // refused. For user "a", assistant "b", user "c", assistant "d" the result is "c".
    for (const Json &message : messages) {
        checkObject(message,
                    { { "role", JsonType::string },
                      { "content", JsonType::any },
                      { "name", JsonType::string, false } },
                    u"messages"_s);
        oneOf(message.at("role"), roles, u"messages.role"_s);
        const QString content = contentText(message.at("content"), u"messages.content"_s);
        if (message.at("role") == "user") {
            last = content;
            found = true;
        }
    }
    if (!found)
        throw BodyRefused(400, u"Field messages must hold a user turn"_s);
    return last;
}

QByteArray bearer(const Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    // The scheme is compared in lower case, but the token is cut from the untouched header, since
    // its case matters. "Bearer abc" gives "abc": 7 is the length of "bearer " with its space. A
    // missing header and another scheme both give an empty result.
    if (!authorization.toLower().startsWith("bearer "))
        return {};
    return authorization.mid(7).trimmed();
}

} // namespace

FennetService::FennetService(Store &store, Clock &clock)
    : _store(store)
    , _clock(clock)
{ }

// "hi" becomes "Fennet heard: hi". The hosted chat and the three provider routes share this, so a
// test can expect the same text from each of them.
QString FennetService::chatReply(const QString &last)
{
    return u"Fennet heard: "_s + last;
}

// For "Sam" and "see you" this gives "Hi Sam! see you"; an empty name becomes "friend".
QString FennetService::draftReply(const QString &to, const QString &last)
{
    return u"Hi "_s + (to.isEmpty() ? u"friend"_s : to) + u"! "_s + last;
}

void FennetService::addRoutes(Router &router)
{
    // The handlers capture this, so the service has to live as long as the router may call them.
    router.add("POST", kHostedPath.toString(), [this](const Request &r) { return hosted(r); });
    router.add("POST", u"/v1/chat/completions"_s, [this](const Request &r) { return openai(r); });
    router.add("POST", u"/v1/messages"_s, [this](const Request &r) { return anthropic(r); });
    // Added by prefix because the model name is part of the path. No method is given here, so
    // gemini checks for POST itself.
    router.addPrefix(u"/v1beta/models/"_s, [this](const Request &r) { return gemini(r); });
    router.add("POST", u"/_dev/fennet/keys"_s, [this](const Request &r) { return registerKey(r); });
    router.add(
        "POST", u"/_dev/fennet/allowance"_s, [this](const Request &r) { return setAllowance(r); });
}

std::optional<FennetService::Key> FennetService::keyOf(const QString &provider,
                                                       const QByteArray &key) const
{
    const auto found = _keys.find(key);
    // A key registered for another provider counts as unknown: an openai key sent to the Anthropic
    // route is answered like one never seen. The caller gets a copy, which later changes to _keys
    // do not touch.
    if (found == _keys.end() || found->second.provider != provider)
        return std::nullopt;
    return found->second;
}

Reply FennetService::registerKey(const Request &request)
{
    const Json body = readJsonBody(request,
                                   { { "provider", JsonType::string },
                                     { "key", JsonType::string },
                                     { "credit", JsonType::boolean, false } });
    const QString provider = textField(body, "provider");
    if (provider != u"openai" && provider != u"anthropic" && provider != u"gemini")
        failWithMessage(400, u"Field provider must be openai, anthropic or gemini"_s);
    const QByteArray key = textField(body, "key").toUtf8();
    if (key.isEmpty())
        failWithMessage(400, u"Field key must not be empty"_s);
    // Registering a key again overwrites its entry, so a key belongs to one provider at a time,
    // and a test can take its credit away or give it back. Without the credit field the key has
    // credit.
    _keys[key] = { provider, body.value("credit", true) };
    return Reply::json(200, { { "ok", true } });
}

Reply FennetService::setAllowance(const Request &request)
{
    const Json body = readJsonBody(request, { { "perDay", JsonType::integer } });
    const qint64 perDay = body.at("perDay").get<qint64>();
    // Checked as a 64-bit number, before the narrowing to int below. 0 is allowed and makes the
    // hosted route refuse every message that gets as far as the count.
    if (perDay < 0 || perDay > 100000)
        failWithMessage(400, u"Field perDay must be from 0 to 100000"_s);
    _perDay = int(perDay);
    // Starts all users afresh under the new limit. Otherwise someone who had already sent 5
    // messages today would be refused at once when the limit is set to 2.
    _used.clear();
    return Reply::json(200, { { "perDay", _perDay } });
}

Reply FennetService::hosted(const Request &request)
{
    const std::optional<TokenOwner> owner
        = _store.accessTokenOwner(QString::fromUtf8(bearer(request)));
    if (!owner)
        return hostedError(401, u"Please sign in again."_s);
    // Declared outside the try because the reply is built from them after the checks.
    Json body;
    QString last;
    try {
        body = parseJsonBody(request,
                             { { "messages", JsonType::array },
                               { "mode", JsonType::string },
                               { "kind", JsonType::string },
                               { "name", JsonType::string, false },
                               { "to", JsonType::string, false } });
        last = lastUserTurn(body.at("messages"), { u"user"_s, u"assistant"_s });
        // Must follow lastUserTurn, which has refused an empty list; back() on an empty array is
        // undefined. As the final turn has to be the user's, last is the text of the final
        // message.
        if (body.at("messages").back().at("role") != "user")
            throw BodyRefused(400, u"Field messages must end with a user turn"_s);
        // The mode is only checked: no value of it changes the reply. The kind decides between the
        // two reply texts below.
        oneOf(body.at("mode"), { u"chat"_s, u"bf"_s, u"gf"_s }, u"mode"_s);
        oneOf(body.at("kind"), { u"chat"_s, u"draft"_s }, u"kind"_s);
    } catch (const BodyRefused &refused) {
        return hostedError(refused.status(), refused.message());
    }

    // Days are counted in UTC by the service's clock, so the allowance renews at midnight UTC,
    // whatever the local time zone.
    const QDate today = _clock.now().toUTC().date();
    // A reference, so that the reset and the increment below reach the map and not a copy.
    Used &used = _used[owner->userId];
    // Tests for a different day, not a later one, so a clock set back to yesterday starts a new
    // count as well.
    if (used.day != today)
        used = { today, 0 };
    // With an allowance of 2, the first message leaves 1 remaining, the second 0, and the third
    // gets the 429.
    if (used.count >= _perDay) {
        return hostedError(429,
                           u"You've used today's free Fennet messages. Come back tomorrow 🐾"_s);
    }
    // Counted only after the body has passed its checks, so a refused request costs the user
    // nothing.
    ++used.count;
    const bool draft = body.at("kind") == "draft";
    // The "to" field matters to drafts alone; a chat may carry it, but it is not read.
    const QString reply = draft
        ? draftReply(body.contains("to") ? textField(body, "to") : QString(), last)
        : chatReply(last);
    return Reply::json(200,
                       { { "reply", utf8(reply) },
                         { "remaining", _perDay - used.count },
                         { "kind", draft ? "draft" : "chat" } });
}

Reply FennetService::openai(const Request &request)
{
    const QByteArray key = bearer(request);
    // No key and a wrong key are both a 401; only the wrong one carries a code, by which a client
    // can tell them apart.
    if (key.isEmpty()) {
        return openaiError(401,
                           u"You didn't provide an API key. You need to provide your API key "
                           "in an Authorization header using Bearer auth."_s);
    }
    const std::optional<Key> known = keyOf(u"openai"_s, key);
    if (!known) {
        return openaiError(401,
                           u"Incorrect API key provided. You can find your API key in your "
                           "account settings."_s,
                           "invalid_api_key");
    }
    Json body;
    QString last;
    try {
        // The types are checked here first because the range checks below read the values with
        // get, which throws on a wrong type.
        body = parseJsonBody(request,
                             { { "model", JsonType::string },
                               { "messages", JsonType::array },
                               { "max_completion_tokens", JsonType::integer, false, true },
                               { "max_tokens", JsonType::integer, false, true },
                               { "temperature", JsonType::number, false, true },
                               { "top_p", JsonType::number, false, true },
                               { "n", JsonType::integer, false, true },
                               { "stop", JsonType::any, false, true },
                               { "presence_penalty", JsonType::number, false, true },
                               { "frequency_penalty", JsonType::number, false, true },
                               { "seed", JsonType::integer, false, true },
                               { "user", JsonType::string, false },
                               { "store", JsonType::boolean, false, true },
                               { "metadata", JsonType::object, false, true },
                               { "response_format", JsonType::object, false },
                               { "stream", JsonType::boolean, false, true },
                               { "reasoning_effort", JsonType::string, false, true },
                               { "service_tier", JsonType::string, false, true } });
        numberWithin(body, "temperature", 0, 2);
        numberWithin(body, "top_p", 0, 1);
        positive(body, "max_completion_tokens");
        positive(body, "max_tokens");
        noStreaming(body);
        // System and developer turns are allowed and checked like the rest, but only a user turn
        // is echoed.
        last = lastUserTurn(body.at("messages"),
                            { u"system"_s, u"developer"_s, u"user"_s, u"assistant"_s });
    } catch (const BodyRefused &refused) {
        return openaiError(refused.status(), refused.message());
    }
    const QString model = textField(body, "model");
    // Looked at after the body, so a request with both a bad body and an unknown model gets the
    // 400. Only the first 100 characters of the name are repeated in the message.
    if (!kOpenAiModels.contains(model)) {
        return openaiError(404,
                           u"The model `%1` does not exist or you do not have access to it."_s.arg(
                               model.left(100)),
                           "model_not_found");
    }
    // The last check of all: a key without credit still gets 400 or 404 for a faulty request, and
    // 402 only for one that would otherwise be answered.
    if (!known->credit) {
        return openaiError(402,
                           u"You exceeded your current quota, please check your plan and "
                           "billing details."_s,
                           "insufficient_quota");
    }
    // The id and the token counts are fixed (10 + 5 = 15) whatever the message; the time, the
    // model and the content vary. Json::array makes choices a list for certain, where bare braces
    // are read as a list or an object by what they hold.
    return Reply::json(
        200,
        { { "id", "chatcmpl-standin" },
          { "object", "chat.completion" },
          { "created", _clock.now().toSecsSinceEpoch() },
          { "model", utf8(model) },
          { "choices",
            Json::array({ { { "index", 0 },
                            { "message",
                              { { "role", "assistant" },
                                { "content", utf8(chatReply(last)) },
                                { "refusal", nullptr } } },
                            { "logprobs", nullptr },
                            { "finish_reason", "stop" } } }) },
          { "usage",
            { { "prompt_tokens", 10 }, { "completion_tokens", 5 }, { "total_tokens", 15 } } } });
}

Reply FennetService::anthropic(const Request &request)
{
    const QByteArray key = request.header("x-api-key");
    // The key comes from its own header here; an Authorization header is not looked at. Key,
    // version and body are checked in that order, so a request wrong in all three gets the 401.
    if (key.isEmpty())
        return anthropicError(401, "authentication_error", u"x-api-key header is required"_s);
    const std::optional<Key> known = keyOf(u"anthropic"_s, key);
    if (!known)
        return anthropicError(401, "authentication_error", u"invalid x-api-key"_s);
    const QByteArray version = request.header("anthropic-version");
    if (version.isEmpty()) {
        return anthropicError(
            400, "invalid_request_error", u"anthropic-version: header is required"_s);
    }
    // Compared as exact text: no other version is accepted, not even a later one.
    if (version != "2023-06-01" && version != "2023-01-01")
        return anthropicError(400, "invalid_request_error", u"anthropic-version: invalid"_s);
    Json body;
    QString last;
    try {
        body = parseJsonBody(request,
                             { { "model", JsonType::string },
                               { "max_tokens", JsonType::integer },
                               { "messages", JsonType::array },
                               { "system", JsonType::any, false },
                               { "temperature", JsonType::number, false },
                               { "top_p", JsonType::number, false },
                               { "top_k", JsonType::integer, false },
                               { "stop_sequences", JsonType::array, false },
                               { "stream", JsonType::boolean, false },
                               { "metadata", JsonType::object, false },
                               { "service_tier", JsonType::string, false } });
        // The upper limit is 1 here, while the OpenAI and Gemini routes accept up to 2.
        numberWithin(body, "temperature", 0, 1);
        numberWithin(body, "top_p", 0, 1);
        positive(body, "max_tokens");
        noStreaming(body);
        // Called for its checks alone: the joined text is dropped, and system instructions do not
        // affect the reply.
        if (body.contains("system"))
            contentText(body.at("system"), u"system"_s);
        last = lastUserTurn(body.at("messages"), { u"user"_s, u"assistant"_s });
        // Relies on lastUserTurn having refused an empty list. Only the first role is fixed: user
        // "a" followed by assistant "b" is accepted and answers "a".
        if (body.at("messages").front().at("role") != "user")
            throw BodyRefused(400, u"messages: first message must use the \"user\" role"_s);
    } catch (const BodyRefused &refused) {
        return anthropicError(refused.status(), "invalid_request_error", refused.message());
    }
    const QString model = textField(body, "model");
    // As on the OpenAI route, the model is judged before the credit, so an unknown model gives 404
    // even for a key with no credit.
    if (!kAnthropicModels.contains(model))
        return anthropicError(404, "not_found_error", u"model: "_s + model.left(100));
    if (!known->credit) {
        return anthropicError(
            402, "billing_error", u"Your credit balance is too low to access the Anthropic API."_s);
    }
    return Reply::json(
        200,
        { { "id", "msg_standin" },
          { "type", "message" },
          { "role", "assistant" },
          { "model", utf8(model) },
          { "content", Json::array({ { { "type", "text" }, { "text", utf8(chatReply(last)) } } }) },
          { "stop_reason", "end_turn" },
          { "stop_sequence", nullptr },
          { "usage", { { "input_tokens", 10 }, { "output_tokens", 5 } } } });
}

namespace {

// Gemini reads its JSON by the proto's field names, in either spelling.
const Json *either(const Json &object, const char *camel, const char *snake)
{
    if (object.contains(camel))
        return &object.at(camel);
    if (object.contains(snake))
        return &object.at(snake);
    return nullptr;
}

QString geminiParts(const Json &content, const QString &what)
{
    // The role is only checked for its type here, because system instructions pass through as
    // well; geminiLastUser checks its value.
    checkObject(
        content, { { "role", JsonType::string, false }, { "parts", JsonType::array } }, what);
    const Json &parts = content.at("parts");
    if (parts.empty())
        throw BodyRefused(400, u"Field %1.parts must not be empty"_s.arg(what));
    QStringList texts;
    for (const Json &part : parts) {
        checkObject(part,
                    { { "text", JsonType::string, false },
                      { "thought", JsonType::boolean, false },
                      { "inlineData", JsonType::object, false },
                      { "inline_data", JsonType::object, false },
                      { "fileData", JsonType::object, false },
                      { "file_data", JsonType::object, false } },
                    what + u".parts"_s);
        // A part with only inline or file data adds nothing, so a turn made of such parts gives an
        // empty text. Parts "a" and "b" give two lines.
        if (part.contains("text"))
            texts.append(text(part.at("text")));
    }
    return texts.join(u'\n');
}

QString geminiLastUser(const Json &body)
{
    // This field has one spelling, hence the same name twice. parseJsonBody has already required
    // it in gemini, which is why the pointer is used without a null test.
    const Json *contents = either(body, "contents", "contents");
    if (contents->empty())
        throw BodyRefused(400, u"Field contents must not be empty"_s);
    QString last;
    bool found = false;
    for (const Json &content : *contents) {
        const QString joined = geminiParts(content, u"contents"_s);
        // A turn without a role counts as the user's, so a body with a single list of parts is
        // enough.
        const QString role = content.contains("role") ? text(content.at("role")) : u"user"_s;
        if (role != u"user" && role != u"model")
            throw BodyRefused(400, u"Field contents.role must be user or model"_s);
        if (role == u"user") {
            last = joined;
            found = true;
        }
    }
    if (!found)
        throw BodyRefused(400, u"Field contents must hold a user turn"_s);
    return last;
}

void checkGenerationConfig(const Json &config)
{
    checkObject(config,
                { { "maxOutputTokens", JsonType::integer, false },
                  { "max_output_tokens", JsonType::integer, false },
                  { "temperature", JsonType::number, false },
                  { "topP", JsonType::number, false },
                  { "top_p", JsonType::number, false },
                  { "topK", JsonType::integer, false },
                  { "top_k", JsonType::integer, false },
                  { "candidateCount", JsonType::integer, false },
                  { "candidate_count", JsonType::integer, false },
                  { "stopSequences", JsonType::array, false },
                  { "stop_sequences", JsonType::array, false },
                  { "responseMimeType", JsonType::string, false },
                  { "response_mime_type", JsonType::string, false },
                  { "thinkingConfig", JsonType::object, false },
                  { "thinking_config", JsonType::object, false } },
                u"generationConfig"_s);
    // Only the temperature and the token limit have their values checked; topP, topK and the
    // others pass with any value of the right type. The limit is tested under both spellings,
    // since a body may use either.
    numberWithin(config, "temperature", 0, 2);
    positive(config, "maxOutputTokens");
    positive(config, "max_output_tokens");
}

} // namespace

Reply FennetService::gemini(const Request &request)
{
    // Static, so the pattern is compiled once, on the first call. It takes "gemini-2.5-pro" from
    // "/v1beta/models/gemini-2.5-pro:generateContent"; another method after the colon does not
    // match and gets the 404.
    static const QRegularExpression route(u"^/v1beta/models/([A-Za-z0-9._-]+):generateContent$"_s);
    const QRegularExpressionMatch match = route.match(request.path);
    if (!match.hasMatch()) {
        return geminiError(
            404, "NOT_FOUND", u"The requested method is not found for API version v1beta."_s);
    }
    // Comes after the path test: a GET on an unknown path is a 404, on a proper one a 405.
    if (request.method != "POST")
        return geminiError(405, "METHOD_NOT_ALLOWED", u"Only POST is allowed here."_s);
    QByteArray key = request.header("x-goog-api-key");
    // The query parameter is read only when the header is missing or empty, so the header wins
    // when both are sent.
    if (key.isEmpty())
        key = request.queryValue(u"key"_s).toUtf8();
    if (key.isEmpty()) {
        return geminiError(403,
                           "PERMISSION_DENIED",
                           u"Method doesn't allow unregistered callers (callers without "
                           "established identity). Please use API Key or other form of API "
                           "consumer identity to call this API."_s);
    }
    const std::optional<Key> known = keyOf(u"gemini"_s, key);
    // An unknown key is a 400 here, not a 401 as on the other two provider routes, so a client has
    // to go by the reason API_KEY_INVALID in the details to tell it from a bad body.
    if (!known) {
        const QString message = u"API key not valid. Please pass a valid API key."_s;
        return geminiError(
            400,
            "INVALID_ARGUMENT",
            message,
            Json::array(
                { { { "@type", "type.googleapis.com/google.rpc.ErrorInfo" },
                    { "reason", "API_KEY_INVALID" },
                    { "domain", "googleapis.com" },
                    { "metadata", { { "service", "generativelanguage.googleapis.com" } } } },
                  { { "@type", "type.googleapis.com/google.rpc.LocalizedMessage" },
                    { "locale", "en-US" },
                    { "message", utf8(message) } } }));
    }
    QString last;
    try {
        // The body can stay local to the try: the model comes from the path, and only the last
        // user turn is needed afterwards.
        const Json body = parseJsonBody(request,
                                        { { "contents", JsonType::array },
                                          { "systemInstruction", JsonType::object, false },
                                          { "system_instruction", JsonType::object, false },
                                          { "generationConfig", JsonType::object, false },
                                          { "generation_config", JsonType::object, false },
                                          { "safetySettings", JsonType::array, false },
                                          { "safety_settings", JsonType::array, false },
                                          { "cachedContent", JsonType::string, false },
                                          { "cached_content", JsonType::string, false } });
        // Both calls only check. Neither the system text nor the settings change the reply, but a
        // mistake in them refuses the request.
        if (const Json *system = either(body, "systemInstruction", "system_instruction"))
            geminiParts(*system, u"systemInstruction"_s);
        if (const Json *config = either(body, "generationConfig", "generation_config"))
            checkGenerationConfig(*config);
        last = geminiLastUser(body);
    } catch (const BodyRefused &refused) {
        return geminiError(refused.status(), "INVALID_ARGUMENT", refused.message());
    }
    const QString model = match.captured(1);
    // The name was only checked for its characters by the route pattern; whether such a model
    // exists is decided here, after key and body.
    if (!kGeminiModels.contains(model)) {
        return geminiError(404,
                           "NOT_FOUND",
                           u"models/%1 is not found for API version v1beta, or is not supported "
                           "for generateContent."_s.arg(model));
    }
    if (!known->credit) {
        return geminiError(
            402, "FAILED_PRECONDITION", u"Your project has run out of credit for this API."_s);
    }
    // The token counts are fixed as on the other routes, and modelVersion repeats the name taken
    // from the path.
    return Reply::json(
        200,
        { { "candidates",
            Json::array({ { { "content",
                              { { "parts", Json::array({ { { "text", utf8(chatReply(last)) } } }) },
                                { "role", "model" } } },
                            { "finishReason", "STOP" },
                            { "index", 0 } } }) },
          { "usageMetadata",
            { { "promptTokenCount", 10 },
              { "candidatesTokenCount", 5 },
              { "totalTokenCount", 15 } } },
          { "modelVersion", utf8(model) } });
}

} // namespace df::standin

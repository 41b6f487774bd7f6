/*
 * Turns a Fennet request into an HTTP call for one of four answering services and turns the HTTP
 * answer back into text or an error. run() has build() check the request and lay out url, headers
 * and JSON, posts it under size and time limits, decodes the bytes by their charset and hands the
 * text to decode(). decodeValue() then maps status and body to a reply or to a sentence for the
 * user. Refusals and failed answers are thrown as FennetError, whose message is ready to show. The
 * methods are const, so requests share no changing state here.
 */
#include "df_fennet/fennet_providers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <df_api/bounded_reply.h>
#include <df_core/text.h>

namespace df::fennet {

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixed texts for one provider kind. The name is what providerFromName() matches and what the
// store saves in its settings, so changing one makes saved settings unreadable. The hosted row
// leaves model, hint and provider empty: it takes a token instead of a key, and build() sends no
// model for it.
struct KindInfo
{
    const char *name;
    const char *label;
    const char *model;
    const char *hint;
    const char *provider; // as the add-your-key sentence names it
};

// The numeric value of the kind is the index, so the rows must stand in the order of the
// enumerators. The subscript does no bounds check, so a new kind needs a new row.
const KindInfo &info(FennetProviderKind kind)
{
    static const std::array<KindInfo, 4> infos { {
        { "hosted", "Fennet (free)", "", "", "" },
        { "openai",
          "ChatGPT",
          "gpt-4o-mini",
          "Create an API key at platform.openai.com → API keys.",
          "OpenAI" },
        { "anthropic",
          "Claude",
          "claude-haiku-5-5",
          "Create an API key at console.anthropic.com → API keys.",
          "Claude" },
        { "gemini",
          "Gemini",
          "gemini-2.5-flash-lite",
          "Create an API key at aistudio.google.com → Get API key.",
          "Gemini" },
    } };
    return infos[static_cast<std::size_t>(kind)];
}

const QString kNoAnswer = u"Fennet didn't have an answer. Try asking another way 🙈"_s;
const QString kUnreachable = u"Couldn't reach the AI. Check your internet and try again."_s;
const QString kKeyRefused = u"That API key wasn't accepted. Check it in Fennet settings."_s;
const QString kNoCredit = u"Your AI account is out of credit."_s;
const QString kRest = u"Fennet needs a little rest. Try again in a moment 💤"_s;
constexpr double kTemperature = 0.8;
// A count beyond this is no longer an exact integer as a double.
constexpr double kExactLimit = 9007199254740992.0;
// Counted in UTF-16 units: the most of a server's own error text that a message repeats.
constexpr qsizetype kServerTextUnits = 200;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The value must already be known to be a string, since get<std::string>() throws on other types;
// stringOf() checks this first.
QString qtext(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The element at `key` of an object, or nothing.
const Json *at(const Json *value, const char *key)
{
    // A null value is passed on as null, so nested calls can walk a path through JSON of unknown
    // shape and end in null at the first gap.
    if (!value || !value->is_object())
        return nullptr;
    const auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

// Null unless the value is a non-empty array, which lets it stand inside a chain of at() calls.
const Json *first(const Json *value)
{
    if (!value || !value->is_array() || value->empty())
        return nullptr;
    return &value->front();
}

// Ends a chain of at() and first(). Numbers, objects and a JSON null count as no text; nothing is
// converted.
std::optional<QString> stringOf(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return qtext(*value);
}

// Walks to the place where each provider puts its answer. For openai,
// {"choices":[{"message":{"content":"hi"}}]} gives "hi"; a missing step along the way gives
// nothing, which decodeValue() reports as no answer.
std::optional<QString> replyText(FennetProviderKind kind, const Json &body)
{
    switch (kind) {
    case FennetProviderKind::hosted:
        return stringOf(at(&body, "reply"));
    case FennetProviderKind::openai:
        return stringOf(at(at(first(at(&body, "choices")), "message"), "content"));
    case FennetProviderKind::anthropic: {
        const Json *content = at(&body, "content");
        if (!content || !content->is_array())
            return std::nullopt;
        // The first part of type "text" decides. Parts of other types before it are skipped, but
        // if its own text is not a string the result is nothing and later parts are not tried.
        for (const Json &part : *content) {
            const std::optional<QString> type = stringOf(at(&part, "type"));
            if (part.is_object() && type == u"text")
                return stringOf(at(&part, "text"));
        }
        return std::nullopt;
    }
    case FennetProviderKind::gemini:
        // Reads only the first part of the first candidate.
        return stringOf(
            at(first(at(at(first(at(&body, "candidates")), "content"), "parts")), "text"));
    }
    return std::nullopt;
}

// The count is optional extra information: a missing or odd value gives nothing and the reply
// itself still stands. Fractions are cut toward zero, so 12.9 becomes 12.
std::optional<qint64> remainingOf(const Json &body)
{
    const Json *value = at(&body, "remaining");
    if (!value || !value->is_number())
        return std::nullopt;
    const double count = std::trunc(value->get<double>());
    // Must come before the cast, because converting a double outside the range of qint64 is
    // undefined. 1e300 is finite but stops at the second test.
    if (!std::isfinite(count) || std::abs(count) > kExactLimit)
        return std::nullopt;
    return static_cast<qint64>(count);
}

// Gemini answers a wrong key with 400 and says why in the error's details.
bool keyInvalid(const Json &body)
{
    const Json *details = at(at(&body, "error"), "details");
    if (!details || !details->is_array())
        return false;
    // Entries that are not objects, or have no string reason, compare unequal and are passed over.
    return std::any_of(details->begin(), details->end(), [](const Json &detail) {
        return stringOf(at(&detail, "reason")) == u"API_KEY_INVALID";
    });
}

// Shared by the hosted, openai and anthropic bodies, which take the same role and content pairs.
// Roles go out unchanged, so the turns must already use the words those services expect.
Json turnObjects(const QList<FennetTurn> &turns)
{
    Json list = Json::array();
    for (const FennetTurn &turn : turns)
        list.push_back({ { "role", utf8(turn.role) }, { "content", utf8(turn.content) } });
    return list;
}

// Replaces whatever path the base had, while scheme, host and port stay.
QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    url.setPath(path);
    return url;
}

// The body as text, by the charset the reply names; nothing when it is not valid in it.
std::optional<QString> bodyText(const QByteArray &contentType, const QByteArray &body)
{
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray media = parts.value(0).trimmed().toLower();
    // Element 0 is the media type, so parameters start at 1. If charset appears twice, the later
    // one wins.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && part.left(eq).trimmed().toLower() == "charset") {
            charset = part.mid(eq + 1).trimmed();
            // Strips quotes, so charset="utf-8" names utf-8. The size test keeps a single quote
            // mark from counting as both the opening and the closing one.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty())
        encoding = QStringConverter::encodingForName(charset.constData());
    // An unknown name is treated like a missing one, and so is System, which would make the result
    // depend on the machine. UTF-8 is the fallback only for application/json that names no
    // charset; a JSON reply with an unknown charset is read as Latin-1.
    if (!encoding || *encoding == QStringConverter::System) {
        encoding = media == "application/json" && charset.isEmpty() ? QStringConverter::Utf8
                                                                    : QStringConverter::Latin1;
    }
    // Stateless makes a character cut off at the end of the body an error, instead of bytes held
    // back for a next piece.
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    // decode() is lazy and the conversion happens when its result becomes a QString, so hasError()
    // must be asked after this line.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// Keeps the QString beside the UTF-8 copy that what() returns, so the sentence is available in
// either form.
FennetError::FennetError(const QString &message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{ }

QString providerName(FennetProviderKind kind)
{
    return QString::fromLatin1(info(kind).name);
}
QString providerLabel(FennetProviderKind kind)
{
    return QString::fromUtf8(info(kind).label);
}
QString defaultModel(FennetProviderKind kind)
{
    return QString::fromLatin1(info(kind).model);
}
QString keyHint(FennetProviderKind kind)
{
    // The hints contain an arrow, which Latin-1 cannot hold, hence UTF-8 here.
    return QString::fromUtf8(info(kind).hint);
}

// The match is exact and case-sensitive. An unknown name gives nothing, which the store treats as
// no provider chosen.
std::optional<FennetProviderKind> providerFromName(const QString &name)
{
    for (const FennetProviderKind kind : kProviderKinds) {
        if (providerName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// The model becomes part of the path in the gemini url. A slash is not among the allowed
// characters, so it stays within one path segment. An empty model does not match.
bool isValidModel(const QString &model)
{
    static const QRegularExpression form(u"^[A-Za-z0-9._:-]{1,80}$"_s);
    return form.match(model).hasMatch();
}

FennetProviders::FennetProviders(const FennetRules &rules,
                                 QUrl hosted,
                                 FennetHosts hosts,
                                 QNetworkAccessManager *network,
                                 Clock &clock)
    : _rules(rules)
    , _hosted(std::move(hosted))
    , _hosts(std::move(hosts))
    , _network(network)
    , _clock(clock)
{ }

// The function holds this object by pointer, so the object must outlive both the function and the
// tasks it has started.
FennetRun FennetProviders::runner() const
{
    return [this](FennetRequest request) { return run(std::move(request)); };
}

// Checks come first and the body second, so a request that cannot succeed is refused with a
// sentence before anything goes on the wire.
FennetHttpRequest FennetProviders::build(const FennetRequest &request) const
{
    const QList<FennetTurn> turns = _rules.normalized(request.turns);
    // normalized() leaves a list that ends in a user turn, or an empty one when no user turn was
    // kept, so the last element is what the user wants answered.
    if (turns.isEmpty() || turns.last().content.trimmed().isEmpty())
        throw FennetError(u"Type something for Fennet first 💭"_s);
    const QString system = _rules.system(request.draft, request.mode, request.name, request.to);

    FennetHttpRequest http;
    http.method = "POST";
    http.headers.append(
        { QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8") });
    // The switch below dereferences the token or the key without asking again; this block
    // guarantees that the one it needs is present and not empty. The model is checked only for the
    // kinds that send it.
    if (request.kind == FennetProviderKind::hosted) {
        if (!request.token || request.token->isEmpty())
            throw FennetError(u"Sign in first to use free Fennet."_s);
    } else {
        const bool keyMissing = !request.key || request.key->isEmpty();
        if (keyMissing || !isValidModel(request.model)) {
            throw FennetError(u"Add your "_s + QString::fromLatin1(info(request.kind).provider)
                              + u" key and model in Fennet settings."_s);
        }
    }

    Json body = Json::object();
    const std::string model = utf8(request.model);
    switch (request.kind) {
    case FennetProviderKind::hosted:
        http.url = _hosted;
        http.headers.append({ QByteArray("Authorization"), "Bearer " + request.token->toUtf8() });
        // Carries mode, kind and names where the other three services get the system text.
        body["messages"] = turnObjects(turns);
        body["mode"] = utf8(modeName(request.mode));
        body["kind"] = request.draft ? "draft" : "chat";
        // An empty name is left out instead of being sent as an empty string; the same goes for
        // the recipient.
        if (!request.name.isEmpty())
            body["name"] = utf8(request.name);
        if (!request.to.isEmpty())
            body["to"] = utf8(request.to);
        break;
    case FennetProviderKind::openai: {
        http.url = withPath(_hosts.openai, u"/v1/chat/completions"_s);
        http.headers.append({ QByteArray("Authorization"), "Bearer " + request.key->toUtf8() });
        // The system text travels as the first message here, while anthropic and gemini have a
        // field of their own for it.
        Json messages = Json::array({ { { "role", "system" }, { "content", utf8(system) } } });
        for (Json &turn : turnObjects(turns))
            messages.push_back(std::move(turn));
        body["model"] = model;
        body["messages"] = std::move(messages);
        body["max_completion_tokens"] = _rules.maxTokens();
        body["temperature"] = kTemperature;
        break;
    }
    case FennetProviderKind::anthropic:
        http.url = withPath(_hosts.anthropic, u"/v1/messages"_s);
        http.headers.append({ QByteArray("x-api-key"), request.key->toUtf8() });
        http.headers.append({ QByteArray("anthropic-version"), QByteArray("2023-06-01") });
        body["model"] = model;
        body["max_tokens"] = _rules.maxTokens();
        body["temperature"] = kTemperature;
        body["system"] = utf8(system);
        body["messages"] = turnObjects(turns);
        break;
    case FennetProviderKind::gemini: {
        http.url
            = withPath(_hosts.gemini, u"/v1beta/models/"_s + request.model + u":generateContent"_s);
        http.headers.append({ QByteArray("x-goog-api-key"), request.key->toUtf8() });
        Json contents = Json::array();
        for (const FennetTurn &turn : turns) {
            // Gemini calls the answering side "model", so each role other than "user" is renamed
            // to that.
            contents.push_back(
                { { "role", turn.role == u"user" ? "user" : "model" },
                  { "parts", Json::array({ { { "text", utf8(turn.content) } } }) } });
        }
        body["systemInstruction"] = { { "parts", Json::array({ { { "text", utf8(system) } } }) } };
        body["contents"] = std::move(contents);
        body["generationConfig"]
            = { { "maxOutputTokens", _rules.maxTokens() }, { "temperature", kTemperature } };
        break;
    }
    }
    http.body = QByteArray::fromStdString(body.dump());
    return http;
}

// A body that is too long, does not parse or is not an object becomes an empty object, so the
// status still decides the outcome: 200 ends in the no-answer sentence, 429 in the rest sentence.
FennetReply FennetProviders::decode(FennetProviderKind kind, const QString &body, int status) const
{
    Json value = Json::object();
    if (body.size() < kMaxBodyChars) {
        try {
            value = parseJson(body.toUtf8());
        } catch (const JsonError &) {
            value = Json::object();
        }
        if (!value.is_object())
            value = Json::object();
    }
    return decodeValue(kind, value, status);
}

// Only 200 is success. Other codes, a 204 or a redirect included, end in a thrown sentence, and
// the order of the tests picks the most specific one.
FennetReply
FennetProviders::decodeValue(FennetProviderKind kind, const Json &value, int status) const
{
    const bool hosted = kind == FennetProviderKind::hosted;
    if (status == 200) {
        const std::optional<QString> text = replyText(kind, value);
        if (!text || text->trimmed().isEmpty())
            throw FennetError(kNoAnswer);
        return { *text, hosted ? remainingOf(value) : std::nullopt };
    }
    // Read only when "error" is a plain string; an error sent as an object leaves this empty.
    const std::optional<QString> serverText = stringOf(at(&value, "error"));
    const QString shortText = serverText ? cutToUtf16(*serverText, kServerTextUnits) : QString();
    const QString code = QString::number(status);
    // The same refusal needs a different remedy: the hosted service was given a sign-in token, the
    // others a key the user typed.
    if (status == 401 || status == 403)
        throw FennetError(hosted ? u"Please sign in again to chat with Fennet."_s : kKeyRefused);
    if (status == 402)
        throw FennetError(kNoCredit);
    if (status == 429)
        throw FennetError(serverText ? shortText : kRest);
    // The hosted service may speak to the user in its own words. For the other kinds only the code
    // is shown at this point, as in "Your AI provider could not answer (503). Try again."
    if (hosted)
        throw FennetError(serverText ? shortText
                                     : u"Fennet could not answer ("_s + code + u"). Try again."_s);
    if (kind == FennetProviderKind::gemini && status == 400 && keyInvalid(value))
        throw FennetError(kKeyRefused);
    throw FennetError(u"Your AI provider could not answer ("_s + code + u"). Try again."_s);
}

// The request is taken by value because the coroutine still reads its kind after the wait. What
// build() throws reaches the caller when the task is awaited.
QCoro::Task<FennetReply> FennetProviders::run(FennetRequest request) const
{
    const FennetHttpRequest http = build(request);
    if (!_network)
        throw FennetError(kUnreachable);
    QNetworkRequest wire(http.url);
    for (const auto &[name, value] : http.headers)
        wire.setRawHeader(name, value);
    // A redirect is handed back as the answer and not followed, so the headers with the key or
    // token are not sent on to another address.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    // The bound is ours, on the injectable clock; Qt's own timer would measure inactivity.
    wire.setTransferTimeout(0);
    const api::ReplyPtr reply(_network->post(wire, http.body));
    const api::ReplyLimits limits { kHeadersLimit, api::Bound::headers, kMaxBodyBytes };
    const api::ReplyEnd end = co_await api::finishWithin(reply.get(), _clock, limits);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With an empty object, a 200 ends in the no-answer sentence. Without a status there is
    // nothing to judge by, and the next test reports the service as unreachable.
    if (end == api::ReplyEnd::tooLarge && status.isValid()) {
        // Counted as a body too large to parse: what its status says, without its content.
        co_return decodeValue(request.kind, Json::object(), status.toInt());
    }
    if (end != api::ReplyEnd::finished || !status.isValid() || api::failedInTransport(*reply))
        throw FennetError(kUnreachable);
    const std::optional<QString> text
        = bodyText(reply->rawHeader("Content-Type"), reply->readAll());
    // Text that does not fit its own charset counts as a broken connection, whatever the status
    // was.
    if (!text)
        throw FennetError(kUnreachable);
    co_return decode(request.kind, *text, status.toInt());
}

} // namespace df::fennet

// The relay transport: addressing, headers, limits, failures and the sealed items of replies.

#include "df_api/relay_client.h"

#include "df_api/message_sealer.h"
#include "df_api/reply_text.h"
#include "json_read.h"
#include "relay_text.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <df_api/bounded_reply.h>
#include <df_core/waits.h>

#ifndef DF_RELAY_PLATFORM
#error "DF_RELAY_PLATFORM names the platform of the build"
#endif

namespace df::api {
namespace {

// Sends JSON and binary calls to the relay and turns each outcome into a parsed reply, a
// BinaryReply or a thrown failure. Both kinds await a token, build a request with the device
// headers, go out through _send, which registers the reply so that stop can abort it, and then
// wait in finishWithin. A JSON reply has its sealed items opened by the sealer, or marked as
// locked when there is none, before the caller sees it. Sync calls also share _revision and
// _lastSync: the revision goes out as a header, and a 304 is answered from the kept reply.
const char *const kSyncPath = "v2/sync";

// The capabilities this client announces; "e2ee-v1" once the engine is in play.
const QByteArray kCapabilities = "partner-greetings-v1,library-v2";
const QByteArray kCapabilitiesE2ee = "partner-greetings-v1,library-v2,e2ee-v1";

// The address of `path` (which may carry a query) under the relay.
QUrl relayAddress(const BackendConfig &config, const QString &path)
{
    // The path is appended as it stands, so it has to arrive percent-encoded; strict parsing gives
    // an invalid URL instead of repairing a stray character. The slash is added here, so "v2/sync"
    // carries none in front.
    return QUrl::fromEncoded(config.relay().toEncoded() + '/' + path.toUtf8(), QUrl::StrictMode);
}

// Nothing when no HTTP status line was received, which both callers report as an unreachable
// relay.
std::optional<int> statusOf(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

// Sends with the method's own operation, so Qt treats redirects by the method's rules.
QNetworkReply *sendRequest(QNetworkAccessManager &client,
                           const QNetworkRequest &request,
                           const QByteArray &method,
                           const std::optional<QByteArray> &body)
{
    if (method == "GET" && !body)
        return client.get(request);
    if (method == "DELETE" && !body)
        return client.deleteResource(request);
    if (method == "POST" && body)
        return client.post(request, *body);
    if (method == "PUT" && body)
        return client.put(request, *body);
    // Pairs not matched above, such as a DELETE with a body or a POST without one, go out as
    // custom verbs.
    return body ? client.sendCustomRequest(request, method, *body)
                : client.sendCustomRequest(request, method);
}

// The fallback when a reply carries no error text of its own: 503 gives "Connection service
// returned 503. Please try again."
QString genericFailure(int status)
{
    return QStringLiteral("Connection service returned %1. Please try again.").arg(status);
}

} // namespace

// The first match wins, whatever its case. A missing header and an empty one both read as an empty
// array.
QByteArray BinaryReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A client passed in is used without being owned; otherwise one is made here. Since _client reads
// _ownClient, _ownClient has to be declared before it in the class: members are initialised in
// order of declaration, not in the order of this list.
RelayClient::RelayClient(BackendConfig config,
                         QString deviceName,
                         std::optional<QString> installId,
                         TokenGetter token,
                         Clock &clock,
                         QNetworkAccessManager *client)
    : _deviceName(std::move(deviceName))
    , _installId(std::move(installId))
    , _config(std::move(config))
    , _token(std::move(token))
    , _clock(clock)
    , _ownClient(client ? nullptr : makeNetworkManager())
    , _client(client ? client : _ownClient.get())
    , _inFlight(std::make_unique<RepliesInFlight>())
{ }

RelayClient::~RelayClient()
{
    delete _ownClient.get();
}

QString RelayClient::platform()
{
    return QStringLiteral(DF_RELAY_PLATFORM);
}

// Until setLockState supplies a source the answer is unlocking, so the texts chosen from it ask
// for patience and not for a link.
LockState RelayClient::lockState() const
{
    return _lockState ? _lockState() : LockState::unlocking;
}

void RelayClient::setLockState(std::function<LockState()> lockState)
{
    _lockState = std::move(lockState);
}

QString RelayClient::lockedText() const
{
    return QString::fromUtf8(lockState() == LockState::needsLink ? kLinkToRead : kUnlocking);
}

// The kept reply and its revision have to go together. A revision left behind could bring a 304
// with nothing kept to answer it, and _request would throw on that status.
void RelayClient::resetSync()
{
    _revision.reset();
    _lastSync.reset();
    _lastSnapshot.reset();
}

// The flag is set before the aborts, so a call that resumes because of them, or one still awaiting
// its token, is turned away in _send and cannot start a new request.
void RelayClient::stop()
{
    _stopped = true;
    _inFlight->abortAll();
}

QNetworkReply *RelayClient::_send(const QNetworkRequest &request,
                                  const QByteArray &method,
                                  const std::optional<QByteArray> &body)
{
    // A call that was waiting for its token when the client stopped goes no further.
    if (_stopped)
        throw DfFailure(QString::fromUtf8(kUnreachable));
    QNetworkReply *reply = sendRequest(*_client, request, method, body);
    // Registration is what lets stop reach the reply. The caller still holds it, and both request
    // paths put it straight into a ReplyPtr.
    _inFlight->add(reply);
    return reply;
}

// An empty device name or an unset install id leaves its header out. With the extra characters
// kept as they are, "Mom's PC" travels as "Mom's%20PC".
HeaderList RelayClient::deviceHeaders() const
{
    HeaderList headers;
    // Percent-encoded as a URI component, so any name travels in plain ASCII.
    if (!_deviceName.isEmpty())
        headers.append({ "X-DF-Device", QUrl::toPercentEncoding(_deviceName, "!~*'()") });
    headers.append({ "X-DF-Platform", platform().toUtf8() });
    if (_installId)
        headers.append({ "X-DF-Install", _installId->toUtf8() });
    return headers;
}

// Throws only when encryption is expected and the sealer is not there yet. With a sealer, or with
// no encryption expected, the call goes on.
void RelayClient::_mustBeUnlocked() const
{
    if (_sealer || !_e2eeExpected)
        return;
    if (lockState() == LockState::needsLink)
        throw DfFailure(QString::fromUtf8(kLinkFirst));
    throw DfFailure(QString::fromUtf8(kStillUnlocking));
}

// Rewrites the reply in place, in the two lists and the single moment. The text is fetched once,
// so the items of one reply all carry the same wording.
void RelayClient::markLocked(Json &reply) const
{
    const QString text = lockedText();
    const auto mark = [&text](Json &item) {
        if (!item.is_object())
            return;
        // An item without an envelope, or with a null one, was not sealed and keeps its own text.
        const auto envelope = item.find("envelope");
        if (envelope == item.end() || envelope->is_null())
            return;
        // Moment refuses an item whose gesture is not text, so this value lets a sealed item
        // without one still show up in the list. The null surprise reads as no spark, and "locked"
        // is the flag that Moment::locked reads.
        item["gesture"] = "wave";
        item["text"] = toJson(text);
        item["surprise"] = nullptr;
        item["locked"] = true;
    };
    for (const char *key : { "moments", "groupMoments" }) {
        const auto list = reply.find(key);
        if (list != reply.end() && list->is_array()) {
            for (Json &item : *list)
                mark(item);
        }
    }
    const auto moment = reply.find("moment");
    if (moment != reply.end())
        mark(*moment);
}

// The arguments are taken by value because the coroutine suspends at its first step, and
// references to a caller's temporaries could dangle by the time it resumes.
QCoro::Task<SharedJson> RelayClient::_request(QString path,
                                              QByteArray method,
                                              std::optional<Json> body,
                                              std::shared_ptr<AbortHook> abort)
{
    const QString token = co_await _token();
    // The whole path has to match. A sync path with a query added would count as an ordinary call:
    // no revision header, no kept reply and the ordinary time limit.
    const bool isSync = path == QLatin1String(kSyncPath);

    QNetworkRequest request(relayAddress(_config, path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // The longer list is also sent while the sealer is only expected, so the announcement does not
    // wait for the keys.
    request.setRawHeader("X-DF-Capabilities",
                         _sealer || _e2eeExpected ? kCapabilitiesE2ee : kCapabilities);
    for (const auto &[name, value] : deviceHeaders())
        request.setRawHeader(name, value);
    if (isSync && _revision)
        request.setRawHeader("X-DF-Revision", _revision->toUtf8());
    // The bearer token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);

    // Stays unset for a call without a body, as sendRequest chooses the operation by its presence.
    // An empty JSON object still counts as a body and goes out as "{}".
    std::optional<QByteArray> data;
    if (body)
        data = QByteArray::fromStdString(body->dump());
    ReplyPtr reply(_send(request, method, data));
    if (abort) {
        // The hook can outlive the reply, so it holds a QPointer, which turns null when the reply
        // is deleted. A reply that has already finished is left alone.
        abort->set([guarded = QPointer<QNetworkReply>(reply.get())] {
            if (guarded && !guarded->isFinished())
                guarded->abort();
        });
    }
    const ReplyEnd end = co_await finishWithin(reply.get(),
                                               _clock,
                                               { .limit = isSync ? kSyncLimit : kCallLimit,
                                                 .bound = Bound::headers,
                                                 .maxBodyBytes = qint64(kJsonMaxBytes) });
    // Tested before the status, so a call that ran out of time says so even if its status had
    // already come in.
    if (end == ReplyEnd::late)
        throw DfFailure(QString::fromUtf8(kTooLong));
    const std::optional<int> status = statusOf(*reply);
    // A body over the cap skips the transport test, so its status still counts: an oversized 500
    // is reported as a 500, while an oversized 200 ends as unreadable further down.
    if (end == ReplyEnd::stalled || !status
        || (end != ReplyEnd::tooLarge && failedInTransport(*reply)))
        throw DfFailure(QString::fromUtf8(kUnreachable));

    // An unchanged world: the reply kept from the last sync, already opened or marked.
    if (isSync && *status == 304 && _lastSync) {
        // The very object of the last sync is handed out, not a copy, so a change made to it by a
        // caller would show in later 304 answers. Without a kept reply, a 304 falls through to the
        // status check below and throws.
        SharedJson cached = _lastSync; // co_return moves from what it is given
        co_return cached;
    }

    // A body past the cap was not read to its end: it reads as no JSON at all.
    std::optional<Json> value;
    if (end == ReplyEnd::finished)
        value = readReplyJson(decodeReplyText(reply->rawHeader("Content-Type"), reply->readAll()));

    if (*status < 200 || *status > 299) {
        // A body that is not an object is replaced by an empty one, so the failure always carries
        // an object. The error and reason are read first, because the object is moved into the
        // failure at the end.
        Json object = value && value->is_object() ? std::move(*value) : Json::object();
        const std::optional<QString> error = optionalText(object, "error");
        std::optional<QString> reason = optionalText(object, "reason");
        throw DfFailure(
            error.value_or(genericFailure(*status)), std::move(reason), *status, std::move(object));
    }
    if (!value || !value->is_object())
        throw DfFailure(QString::fromUtf8(kUnreadable));

    auto shared = std::make_shared<Json>(std::move(*value));
    const auto isList = [&shared](const char *key) {
        const Json *item = member(*shared, key);
        return item && item->is_array();
    };
    const Json *single = member(*shared, "moment");
    if (_sealer) {
        // The sealer is awaited only when the reply has moments in one of the three places; other
        // replies pass straight on.
        if (isList("moments") || isList("groupMoments") || (single && single->is_object()))
            co_await _sealer->openReply(shared);
    } else {
        // Also before the engine starts (the first sync of a sign-in): a sealed moment left out
        // of that reply would come back as new once the keys open it.
        markLocked(*shared);
    }

    // Kept only after the items were opened or marked. If openReply throws, the old revision
    // stays, so the relay is not told that this client holds a reply it never kept.
    if (isSync) {
        if (reply->hasRawHeader("x-df-revision"))
            _revision = QString::fromUtf8(reply->rawHeader("x-df-revision"));
        _lastSync = shared;
    }
    co_return shared;
}

// The status is not judged here: an HTTP error that passes the transport test comes back as a
// BinaryReply, which _problem can turn into a failure.
QCoro::Task<BinaryReply> RelayClient::_binary(QString path,
                                              QByteArray method,
                                              std::optional<QByteArray> body,
                                              HeaderList headers,
                                              qint64 maxBodyBytes)
{
    const QString token = co_await _token();

    QNetworkRequest request(relayAddress(_config, path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &[name, value] : deviceHeaders())
        request.setRawHeader(name, value);
    // Set last, so a caller's header replaces a device header of the same name.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A redirect comes back as its own reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    ReplyPtr reply(_send(request, method, body));
    const ReplyEnd end = co_await finishWithin(
        reply.get(),
        _clock,
        { .limit = kPictureLimit, .bound = Bound::headers, .maxBodyBytes = maxBodyBytes });
    const std::optional<int> status = statusOf(*reply);
    // Size comes first and has its own exception type, so a caller can tell an oversized reply
    // from an unreachable relay.
    if (end == ReplyEnd::tooLarge)
        throw ReplyTooLarge(QString::fromUtf8(kUnreadable), std::nullopt, status);
    // Lateness has no text of its own here, unlike in _request; it reads as unreachable.
    if (end != ReplyEnd::finished || failedInTransport(*reply) || !status)
        throw DfFailure(QString::fromUtf8(kUnreachable));

    // Body and headers are copied out because the reply is released when this coroutine ends.
    BinaryReply out { *status, reply->readAll(), {} };
    for (const auto &[name, value] : reply->rawHeaderPairs())
        out.headers.append({ name, value });
    co_return out;
}

// Prefers the relay's own words: a 413 with {"error":"Too big"} reads "Too big", while a body
// without such a text gives the generic sentence. Unlike in _request, neither the reason nor the
// body is carried along.
DfFailure RelayClient::_problem(const BinaryReply &reply)
{
    const std::optional<Json> value
        = readReplyJson(decodeReplyText(reply.header("Content-Type"), reply.body));
    const std::optional<QString> error
        = value ? optionalText(*value, "error") : std::optional<QString>();
    return DfFailure(error.value_or(genericFailure(reply.status)), std::nullopt, reply.status);
}

} // namespace df::api

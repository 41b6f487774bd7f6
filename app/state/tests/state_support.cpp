/*
 * Stands in for the relay and the auth service inside the test process. Each request is recorded
 * with its fake time and then either answered through the event loop, as the test's handler says,
 * or held until the test releases or drops it. A reply and its record are joined by position in
 * the list of requests, so a client's abort shows in the record afterwards. The remaining helpers
 * move fake time for sync loops, keep a session in memory and build the JSON that the fake
 * services send.
 */
#include "state_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <df_api/df_failure.h>
#include <df_api/relay_client.h>
#include <df_testkit/processes.h>

namespace df::testing {

// A reply that ends once, by respond() or by abort(), whichever comes first: both return early
// when it is finished. A stalled answer does not finish it, so abort() can still end it later.
class FakeReply final : public QNetworkReply
{
public:
    FakeReply(QNetworkAccessManager::Operation operation,
              const QNetworkRequest &request,
              std::function<void()> onAbort,
              QObject *parent)
        : QNetworkReply(parent)
        , _onAbort(std::move(onAbort))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        // Unbuffered, so reads go straight to readData() and bytesAvailable() can count from _body
        // alone. With QIODevice's own buffer, bytes already moved there would be missing from that
        // count.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void respond(const Answer &answer)
    {
        if (isFinished())
            return;
        if (answer.dropped) {
            // The error and the finished state are set before the signals, because slots run at
            // once and look at both.
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("dropped"));
            setFinished(true);
            Q_EMIT errorOccurred(QNetworkReply::RemoteHostClosedError);
            Q_EMIT finished();
            return;
        }
        // A 404 or 503 sets this attribute only and leaves error() at NoError, so such an answer
        // is told from a 200 by its status.
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        setRawHeader("Content-Type", "application/json");
        _body = answer.body;
        Q_EMIT metaDataChanged();
        // The reply stays unfinished: the begun bytes can be read, but finished() comes only if
        // the client aborts.
        if (answer.stalls) {
            Q_EMIT readyRead();
            return;
        }
        setFinished(true);
        Q_EMIT readyRead();
        Q_EMIT finished();
    }

    void abort() override
    {
        if (isFinished())
            return;
        // Runs before the signals, so the request's record already says aborted when a slot of
        // finished() looks at it.
        if (_onAbort)
            _onAbort();
        setError(QNetworkReply::OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError);
        Q_EMIT finished();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _body.size() - _read; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // At the end of the body this is 0, not -1. With 10 bytes of which 8 are read, a request
        // for 16 gets 2.
        const qint64 count = std::min<qint64>(maxSize, _body.size() - _read);
        std::copy_n(_body.constData() + _read, count, data);
        _read += count;
        return count;
    }

private:
    std::function<void()> _onAbort;
    QByteArray _body;
    qint64 _read = 0;
};

void drain()
{
    // One round is not enough: an answer may resume a coroutine that sends another request, whose
    // answer is queued in turn. The count is fixed, so a longer chain needs another drain().
    for (int i = 0; i < 6; ++i)
        settle();
}

bool waitReal(const std::function<bool()> &done, int timeoutMs)
{
    return waitUntil(done, timeoutMs);
}

bool driveFakeTime(FakeClock &clock,
                   const std::function<bool()> &idle,
                   const std::function<bool()> &done,
                   int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        if (done())
            return true;
        // Asking `idle` may let work finish, so `done` is looked at again before time moves. With
        // `seconds` at 60 the clock advances at most 60 times, and the last advance is still
        // followed by a check.
        if (!idle())
            return false;
        if (done())
            return true;
        clock.advance(std::chrono::seconds(1));
    }
    return done();
}

Answer Answer::json(const Json &body, int status)
{
    return { status, QByteArray::fromStdString(body.dump()), false };
}

Answer Answer::failure(int status, const QString &error)
{
    return json({ { "error", error.toStdString() } }, status);
}

Answer Answer::drop()
{
    return { 0, {}, true };
}

Answer Answer::stall(const QByteArray &begun)
{
    return { 200, begun, false, true };
}

FakeNetwork::FakeNetwork(const Clock &clock)
    : _clock(clock)
{ }

FakeNetwork::~FakeNetwork()
{
    // Held replies end while the members of this class still exist. As children of this object
    // they would otherwise be deleted only by the QObject destructor, without any finished().
    dropHeld();
}

QNetworkReply *
FakeNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing)
{
    FakeRequest seen;
    switch (op) {
    case GetOperation:
        seen.method = "GET";
        break;
    case PostOperation:
        seen.method = "POST";
        break;
    case PutOperation:
        seen.method = "PUT";
        break;
    case DeleteOperation:
        seen.method = "DELETE";
        break;
    default:
        // Verbs without an operation of their own, such as PATCH, carry their name in this
        // attribute.
        seen.method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    }
    QString path = request.url().path();
    for (const QString &prefix :
         { QStringLiteral("/functions/v1/relay/"), QStringLiteral("/auth/v1/") }) {
        // "/functions/v1/relay/v2/sync" becomes "v2/sync". A path with neither prefix is kept
        // whole, with its leading slash.
        if (path.startsWith(prefix))
            path = path.mid(prefix.size());
    }
    seen.operation = path;
    seen.query = request.url().query();
    if (outgoing) {
        seen.bytes = outgoing->readAll();
        // Pictures go out as PNG; everything else is JSON.
        if (!seen.bytes.isEmpty() && request.rawHeader("Content-Type") != "image/png")
            seen.body = parseJson(seen.bytes);
    }
    seen.authorization = request.rawHeader("Authorization");
    seen.at = _clock.elapsed();
    requests.push_back(seen);

    // An index stays right when the vector grows and moves its elements, where a pointer would
    // dangle. Clear `requests` only when no reply can still be aborted.
    const size_t index = requests.size() - 1;
    auto *reply = new FakeReply(
        op, request, [this, index] { requests[index].aborted = true; }, this);
    // Without a handler everything gets a 404 with an empty error. A handler that returns nothing
    // is a different case: its request is held.
    const std::optional<Answer> given = answer ? answer(seen) : Answer::failure(404, {});
    if (!given) {
        _held.push_back(reply);
        return reply;
    }
    // Answered from the event loop, after the caller has started waiting.
    QMetaObject::invokeMethod(
        reply, [reply, a = *given] { reply->respond(a); }, Qt::QueuedConnection);
    return reply;
}

std::vector<FakeRequest> FakeNetwork::to(const QString &operation, const QByteArray &method) const
{
    std::vector<FakeRequest> found;
    for (const FakeRequest &request : requests) {
        // An empty `method` matches every verb.
        if (request.operation == operation && (method.isEmpty() || request.method == method))
            found.push_back(request);
    }
    return found;
}

int FakeNetwork::heldCount() const
{
    return int(
        std::count_if(_held.begin(), _held.end(), [](const auto &r) { return !r.isNull(); }));
}

void FakeNetwork::releaseOldest(const Answer &answer)
{
    // Replies already deleted are skipped. One that was aborted but not yet deleted still uses up
    // the release, since respond() then does nothing.
    while (!_held.empty()) {
        QPointer<FakeReply> reply = _held.front();
        _held.erase(_held.begin());
        if (reply) {
            QMetaObject::invokeMethod(
                reply, [reply, answer] { reply->respond(answer); }, Qt::QueuedConnection);
            return;
        }
    }
    throw std::runtime_error("no request is held");
}

void FakeNetwork::dropHeld()
{
    // respond() emits signals at once, and a slot may send a request that is held again. Swapping
    // first keeps that push out of the list being walked.
    std::vector<QPointer<FakeReply>> held;
    held.swap(_held);
    for (const QPointer<FakeReply> &reply : held) {
        if (reply)
            reply->respond(Answer::drop());
    }
}

QCoro::Task<std::optional<api::AccountSession>> MemorySessionStore::read()
{
    // A copy: QCoro moves from an lvalue handed to co_return.
    std::optional<api::AccountSession> copy = stored;
    co_return copy;
}

QCoro::Task<> MemorySessionStore::write(api::AccountSession session)
{
    stored = std::move(session);
    co_return;
}

QCoro::Task<> MemorySessionStore::clear()
{
    // Thrown inside the coroutine, so it reaches whoever awaits the task, and `stored` keeps its
    // session.
    if (failClear)
        throw api::DfFailure(QStringLiteral("The keychain is locked."));
    stored.reset();
    co_return;
}

std::function<std::shared_ptr<api::RelayClient>(api::TokenGetter)>
testRelay(const api::BackendConfig &backend, Clock &clock, QNetworkAccessManager *network)
{
    // The backend is copied, but the clock is held by reference and must outlive this function and
    // the clients it makes.
    return [backend, &clock, network](api::TokenGetter token) {
        return std::make_shared<api::RelayClient>(
            backend,
            QStringLiteral("Test desk"),
            QStringLiteral("0123456789abcdef0123456789abcdef"),
            std::move(token),
            clock,
            network);
    };
}

api::BackendConfig fakeBackend()
{
    return api::BackendConfig(
        QStringLiteral("http://127.0.0.1:9"), QStringLiteral("test-key"), kInviteHost);
}

api::AccountSession sessionFor(const QString &userId, const QString &email, const Clock &clock)
{
    // Expiry is in seconds since the epoch. The tokens carry the user id, so "access-YOU" in a
    // request tells whose session sent it.
    const double inADay = double(clock.now().toSecsSinceEpoch()) + 86400.0;
    return { QStringLiteral("access-") + userId,
             QStringLiteral("refresh-") + userId,
             inADay,
             userId,
             email };
}

Json sessionReply(const api::AccountSession &session)
{
    // A session without an expiry is sent as 0 and one without an email as null; the keys are
    // there either way.
    return { { "access_token", session.accessToken.toStdString() },
             { "refresh_token", session.refreshToken.toStdString() },
             { "expires_at", session.expiresAt.value_or(0.0) },
             { "user",
               { { "id", session.userId.toStdString() },
                 { "email", session.email ? Json(session.email->toStdString()) : Json() } } } };
}

Catalogue testCatalogue()
{
    return Catalogue::fromJson(R"({
        "gestures": [
            {"id": "wave", "title": "Wave", "message": "Hello there!"},
            {"id": "hug", "title": "Hug", "message": "Sending you a hug"},
            {"id": "cookie", "title": "Cookie", "message": "A cookie for you"},
            {"id": "kiss", "title": "Kiss", "message": "Mwah", "partnerOnly": true}
        ],
        "sparks": [
            {"id": "stars", "title": "Stars", "detail": "Look up"},
            {"id": "rain", "title": "Rain", "detail": "Cosy"}
        ]
    })");
}

Json person(const QString &id, const QString &name)
{
    return { { "id", id.toStdString() }, { "name", name.toStdString() } };
}

Json moment(const QString &id,
            const QString &sender,
            const QString &recipient,
            double date,
            const QString &spark,
            const QString &text)
{
    // An empty spark is sent as a null "surprise", while an empty text leaves its key out
    // altogether.
    Json item = { { "id", id.toStdString() },
                  { "sender", sender.toStdString() },
                  { "recipient", recipient.toStdString() },
                  { "gesture", "hug" },
                  { "tone", "friendly" },
                  { "date", date },
                  { "surprise", spark.isEmpty() ? Json() : Json(spark.toStdString()) } };
    if (!text.isEmpty())
        item["text"] = text.toStdString();
    return item;
}

} // namespace df::testing

#include "standin_server.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <df_core/async.h>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

Request toRequest(const QHttpServerRequest &raw)
{
    Request request;
    request.method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
        static_cast<int>(raw.method()));
    request.method = request.method.toUpper();
    request.path = raw.url().path(QUrl::FullyEncoded);
    request.query = raw.query();
    request.headers = raw.headers();
    request.body = raw.body();
    request.peer = raw.remoteAddress().toString();
    return request;
}

void send(const Reply &reply, QHttpServerResponder &&responder)
{
    const auto status = static_cast<QHttpServerResponse::StatusCode>(reply.status);
    QHttpServerResponse response = reply.contentType.isEmpty()
        ? QHttpServerResponse(status)
        : QHttpServerResponse(reply.contentType, reply.body, status);
    for (const auto &[name, value] : reply.headers)
        response.addHeader(name, value);
    response.write(std::move(responder));
}

Reply faultReply(const Fault &fault)
{
    if (!fault.body)
        return Reply::empty(fault.status);
    if (fault.body->is_string())
        return Reply::text(fault.status, QByteArray::fromStdString(fault.body->get<std::string>()));
    return Reply::json(fault.status, *fault.body);
}

} // namespace

StandinServer::StandinServer(Clock &clock, const Settings &settings, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _settings(settings)
    , _server(std::make_unique<QHttpServer>())
{
    _server->setMissingHandler(
        [this](const QHttpServerRequest &raw, QHttpServerResponder &&responder) {
            handle(raw, std::move(responder));
        });
}

StandinServer::~StandinServer() = default;

std::optional<quint16> StandinServer::listen(quint16 port)
{
    const quint16 bound = _server->listen(QHostAddress::LocalHost, port);
    if (bound == 0)
        return std::nullopt;
    _port = bound;
    return bound;
}

bool StandinServer::hostIsOurs(const QByteArray &host) const
{
    const QByteArray suffix = ':' + QByteArray::number(_port);
    return host == "127.0.0.1" + suffix || host.toLower() == "localhost" + suffix;
}

void StandinServer::handle(const QHttpServerRequest &raw, QHttpServerResponder &&responder)
{
    Request request = toRequest(raw);
    if (!hostIsOurs(request.header("Host"))) {
        send(messageReply(421, u"This server answers only for its own loopback address"_s),
             std::move(responder));
        return;
    }
    if (request.path.startsWith(u"/_dev/"_s)) {
        send(_router.dispatch(request), std::move(responder));
        return;
    }

    const std::optional<Fault> fault = _faults.take(request.path, request.query);
    if (fault && fault->kind == Fault::Kind::drop) {
        // The request is lost before the service sees it.
        _log.record(request, 0, detailsFor(request));
        if (QTcpSocket *socket = responder.socket())
            socket->abort();
        return;
    }
    if (fault && fault->kind == Fault::Kind::status) {
        finish(request, faultReply(*fault), fault, std::move(responder));
        return;
    }
    detach(answer(std::move(request), fault, std::move(responder)), u"A request"_s);
}

QCoro::Task<>
StandinServer::answer(Request request, std::optional<Fault> fault, QHttpServerResponder responder)
{
    // A route that waits (password hashing) lets other requests in meanwhile; the client may be
    // gone when it is done, which send() and sendLater() notice.
    QPointer<QTcpSocket> socket = responder.socket();
    QPointer<StandinServer> self(this);
    // Named before it is awaited: g++ 12 mishandles temporaries in an awaited expression.
    QCoro::Task<Reply> task = _router.answer(request);
    Reply reply = co_await std::move(task);
    if (!self || !socket || socket->state() != QAbstractSocket::ConnectedState) {
        if (self)
            _log.record(request, reply.status, detailsFor(request), reply.ignoredFields);
        co_return;
    }
    finish(request, std::move(reply), fault, std::move(responder));
}

void StandinServer::finish(const Request &request,
                           Reply reply,
                           const std::optional<Fault> &fault,
                           QHttpServerResponder &&responder)
{
    _log.record(request, reply.status, detailsFor(request), reply.ignoredFields);
    if (fault && fault->kind == Fault::Kind::delay)
        sendLater(fault->delayMs, std::move(reply), std::move(responder));
    else
        send(reply, std::move(responder));
}

RequestLog::Details StandinServer::detailsFor(const Request &request) const
{
    if (!_settings.recordDetails)
        return RequestLog::Details::none;
    // Relay bodies are what tests compare; other bodies (auth) carry passwords.
    return request.path.startsWith(u"/functions/v1/relay/"_s) ? RequestLog::Details::headersAndBody
                                                              : RequestLog::Details::headers;
}

void StandinServer::sendLater(int delayMs, Reply reply, QHttpServerResponder &&responder)
{
    // The responder outlives this call in a shared holder, since slot functors must be
    // copyable. A client that gave up meanwhile has closed its socket, which the server then
    // deletes: nobody is left to answer.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    // Owned by this server until it has fired.
    Timer *timer = _clock.createTimer(this).release();
    QObject::connect(timer, &Timer::timeout, this, [held, socket, reply, timer] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            send(reply, std::move(*held));
        timer->deleteLater();
    });
    timer->start(Millis(delayMs));
}

} // namespace df::standin

#include "standin_server.h"

#include <QPointer>
#include <df_core/async.h>

namespace df::standin {

using namespace Qt::StringLiterals;

StandinServer::StandinServer(Clock &clock, const Settings &settings, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _settings(settings)
    , _gate(std::make_unique<HttpGate>(
          clock,
          [this](const Request &request) { return _router.bodyLimit(request); },
          [this](const Request &request, const Answer &answer) { handle(request, answer); }))
{ }

StandinServer::~StandinServer() = default;

std::optional<quint16> StandinServer::listen(quint16 port)
{
    const std::optional<quint16> bound = _gate->listen(port);
    if (bound)
        _port = *bound;
    return bound;
}

void StandinServer::addUpgrade(const QString &path, UpgradeHandler handler)
{
    _upgrades[path] = std::move(handler);
}

bool StandinServer::hostIsOurs(const QByteArray &host) const
{
    const QByteArray suffix = ':' + QByteArray::number(_port);
    return host == "127.0.0.1" + suffix || host.toLower() == "localhost" + suffix;
}

void StandinServer::handle(Request request, const Answer &answer)
{
    if (!hostIsOurs(request.header("Host"))) {
        answer.send(messageReply(421, u"This server answers only for its own loopback address"_s));
        return;
    }
    if (const auto upgrade = _upgrades.find(request.path); upgrade != _upgrades.end()) {
        const int status = upgrade->second(request, answer);
        _log.record(request, status, detailsFor(request));
        return;
    }
    if (request.path.startsWith(u"/_dev/"_s)) {
        answer.send(_router.dispatch(request));
        return;
    }

    const std::optional<Fault> fault = _faults.take(request.path, request.query);
    if (fault && fault->kind == Fault::Kind::drop) {
        // The request is lost before the service sees it.
        _log.record(request, 0, detailsFor(request));
        answer.drop();
        return;
    }
    if (fault && fault->kind == Fault::Kind::status) {
        finish(request, FaultInjector::replyFor(*fault), fault, answer);
        return;
    }
    if (fault && fault->kind == Fault::Kind::hold) {
        // The service sees the request only later, so whatever it reads of its clock is late.
        Timer *timer = _clock.createTimer(this).release();
        QObject::connect(timer, &Timer::timeout, this, [this, request, fault, answer, timer] {
            timer->deleteLater();
            detach(this->answer(request, fault, answer), u"A held request"_s);
        });
        timer->start(Millis(fault->delayMs));
        return;
    }
    detach(this->answer(std::move(request), fault, answer), u"A request"_s);
}

QCoro::Task<> StandinServer::answer(Request request, std::optional<Fault> fault, Answer answer)
{
    // A route that waits (password hashing) lets other requests in meanwhile; a client gone by
    // the time it is done gets nothing, which the answer notices.
    QPointer<StandinServer> self(this);
    // Named before it is awaited: g++ 12 mishandles temporaries in an awaited expression.
    QCoro::Task<Reply> task = _router.answer(request);
    const Reply reply = co_await std::move(task);
    if (!self)
        co_return;
    finish(request, reply, fault, answer);
}

void StandinServer::finish(const Request &request,
                           const Reply &reply,
                           const std::optional<Fault> &fault,
                           const Answer &answer)
{
    _log.record(request, reply.status, detailsFor(request), reply.ignoredFields);
    if (fault && fault->kind == Fault::Kind::delay)
        sendLater(fault->delayMs, reply, answer);
    else
        answer.send(reply, fault ? fault->delivery : Delivery {});
}

RequestLog::Details StandinServer::detailsFor(const Request &request) const
{
    if (!_settings.recordDetails)
        return RequestLog::Details::none;
    // Relay and assistant bodies are what tests compare; other bodies (auth) carry passwords.
    // The assistant's keys travel in headers, which the log masks.
    const bool assistant = request.path == u"/functions/v1/fennet-chat"_s
        || request.path == u"/v1/chat/completions"_s || request.path == u"/v1/messages"_s
        || request.path.startsWith(u"/v1beta/models/"_s);
    return request.path.startsWith(u"/functions/v1/relay/"_s) || assistant
        ? RequestLog::Details::headersAndBody
        : RequestLog::Details::headers;
}

void StandinServer::sendLater(int delayMs, const Reply &reply, const Answer &answer)
{
    // A client that gave up meanwhile has closed its connection: the answer then goes nowhere.
    // Owned by this server until it has fired.
    Timer *timer = _clock.createTimer(this).release();
    QObject::connect(timer, &Timer::timeout, this, [answer, reply, timer] {
        answer.send(reply);
        timer->deleteLater();
    });
    timer->start(Millis(delayMs));
}

} // namespace df::standin

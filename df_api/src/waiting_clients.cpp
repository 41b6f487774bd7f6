#include "df_api/waiting_clients.h"

#include <QTcpSocket>
#include <algorithm>

namespace df::api {

WaitingClients::WaitingClients(Clock &clock, Millis limit, int most, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _limit(limit)
    , _most(most)
{ }

WaitingClients::~WaitingClients()
{
    clear();
}

void WaitingClients::add(QTcpSocket *socket)
{
    socket->setParent(this);
    Timer *limit = _clock.createTimer(socket).release();
    _held.push_back({ socket, limit });
    connect(limit, &Timer::timeout, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    limit->start(_limit);
    if (int(_held.size()) > _most)
        drop(_held.front().socket);
}

bool WaitingClients::forget(QTcpSocket *socket)
{
    const auto it = std::find_if(
        _held.begin(), _held.end(), [socket](const Held &held) { return held.socket == socket; });
    if (it == _held.end())
        return false;
    // Later: this may run inside the timer's own timeout.
    it->limit->stop();
    it->limit->deleteLater();
    _held.erase(it);
    socket->disconnect(this);
    return true;
}

void WaitingClients::release(QTcpSocket *socket)
{
    if (forget(socket))
        socket->setParent(nullptr);
}

void WaitingClients::finish(QTcpSocket *socket)
{
    if (!forget(socket))
        return;
    // Still owned here, so a peer that never lets it close cannot outlive the listener.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void WaitingClients::drop(QTcpSocket *socket)
{
    if (!forget(socket))
        return;
    socket->abort();
    socket->deleteLater();
}

void WaitingClients::clear()
{
    while (!_held.empty())
        drop(_held.front().socket);
}

bool WaitingClients::holds(const QTcpSocket *socket) const
{
    return std::any_of(
        _held.begin(), _held.end(), [socket](const Held &held) { return held.socket == socket; });
}

} // namespace df::api

#pragma once
// Connections to a loopback listener that have not yet said what they want. Every process on the
// machine, and every web page through the browser, can connect there, so none of them may wait
// for good and only a few at once: each is dropped when its time runs out, and past the cap the
// one that has waited longest goes, so a new client always gets its turn.

#include <QObject>
#include <df_core/clock.h>
#include <vector>

class QTcpSocket;

namespace df::api {

class WaitingClients : public QObject
{
public:
    // Each socket gets `limit` to be released or finished; at most `most` wait at once.
    WaitingClients(Clock &clock, Millis limit, int most, QObject *parent = nullptr);
    // Closes every socket still held.
    ~WaitingClients() override;

    // Holds `socket`, which this list now owns, and starts its time. One that disconnects while
    // held is deleted.
    void add(QTcpSocket *socket);
    // Lets `socket` go open and without an owner: it said what it wanted and is handed on.
    void release(QTcpSocket *socket);
    // Stops holding `socket` and closes it once what was written to it is sent; it is deleted
    // when closed.
    void finish(QTcpSocket *socket);
    // Closes `socket` at once; it is deleted later.
    void drop(QTcpSocket *socket);
    // Drops every socket held.
    void clear();

    bool holds(const QTcpSocket *socket) const;
    // The sockets held now.
    int count() const { return int(_held.size()); }

private:
    struct Held
    {
        QTcpSocket *socket;
        Timer *limit; // a child of the socket
    };

    // Takes `socket` out of the list and cuts its ties to this list; false when it was not held.
    bool forget(QTcpSocket *socket);

    Clock &_clock;
    Millis _limit;
    int _most;
    std::vector<Held> _held; // oldest first
};

} // namespace df::api

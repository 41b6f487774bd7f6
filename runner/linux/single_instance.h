#pragma once
// One running program per user session: a lock file in the user's runtime folder decides who is
// first, and a local socket beside it carries the wake-up of a second start to the first.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder` defaults to $XDG_RUNTIME_DIR (Qt's runtime location when that is unset).
    explicit SingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then holds the lock until it ends. The kernel drops
    // the lock of a process that dies, so a crash leaves nothing stale. Needs no application
    // object, so a second start can end before it touches the display.
    bool claim();
    // The first instance listens for wake-ups (needs the application's event loop).
    void listen();

    // Asks the first instance to come forward, waiting at most `timeoutMs`. False when nobody
    // answered (the first may still be starting).
    bool wakeFirst(int timeoutMs = 1000);

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    void wakeRequested();

private:
    void readWake(class QLocalSocket *socket);

    QString _folder;
    int _lockFd = -1;
    std::unique_ptr<QLocalServer> _server;
};

/*
 * Delivers channel messages through Qt's event loop. Sending queues a closure on the application
 * object, and the handler is looked up when that closure runs, so one installed after the send but
 * before delivery still gets the message.
 */
#include "qt_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace df::engine {

QtMessenger::QtMessenger() = default;

QtMessenger::~QtMessenger()
{
    *_alive = false;
}

void QtMessenger::send(const std::string &channel, EncodableBytes message, BinaryReply reply)
{
    // The closure holds just a weak reference, and checks it before touching the messenger; once
    // it has expired, the message is dropped and no reply is made.
    std::weak_ptr<bool> alive = _alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            if (alive.expired())
                return;
            deliver(channel, message, std::move(reply));
        },
        Qt::QueuedConnection);
}

void QtMessenger::deliver(const std::string &channel,
                          const EncodableBytes &message,
                          BinaryReply reply)
{
    auto it = _handlers.find(channel);
    if (it == _handlers.end()) {
        // Empty bytes tell the sender that nobody handled the message.
        if (reply)
            reply({});
        return;
    }
    // A copy: the handler may replace itself while it runs.
    BinaryMessageHandler handler = it->second;
    handler(message, std::move(reply));
}

void QtMessenger::setMessageHandler(const std::string &channel, BinaryMessageHandler handler)
{
    if (handler)
        _handlers[channel] = std::move(handler);
    else
        _handlers.erase(channel);
}

} // namespace df::engine

#pragma once
// Both ends of the method channels in one process: what one side sends reaches the other's
// handler from the event loop, as between the program and the application; a channel without a
// handler answers empty, which the channel reads as not implemented.

#include <QMap>
#include <QTimer>
#include <df_engine/binary_messenger.h>

namespace df::testing {

class LoopbackMessenger final : public engine::BinaryMessenger
{
public:
    void send(const std::string &channel,
              engine::EncodableBytes message,
              engine::BinaryReply reply) override
    {
        QTimer::singleShot(0, [this, channel, message, reply] {
            const auto handler = _handlers.value(channel);
            if (handler)
                handler(
                    message, reply ? reply : [](const engine::EncodableBytes &) {});
            else if (reply)
                reply({});
        });
    }
    void setMessageHandler(const std::string &channel,
                           engine::BinaryMessageHandler handler) override
    {
        _handlers.insert(channel, std::move(handler));
    }

private:
    QMap<std::string, engine::BinaryMessageHandler> _handlers;
};

} // namespace df::testing

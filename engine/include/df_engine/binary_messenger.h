#pragma once
// Named channels carrying encoded messages between the program and the application library.

#include "df_engine/encodable_value.h"

#include <functional>
#include <string>

namespace df::engine {

// Called once with the reply's bytes; empty bytes mean nobody handled the message.
using BinaryReply = std::function<void(const EncodableBytes &reply)>;
using BinaryMessageHandler = std::function<void(const EncodableBytes &message, BinaryReply reply)>;

class BinaryMessenger
{
public:
    virtual ~BinaryMessenger() = default;
    // Delivers `message` to the channel's handler from the event loop, never from inside this
    // call. `reply` may be empty when the sender expects nothing back.
    virtual void
    send(const std::string &channel, EncodableBytes message, BinaryReply reply = nullptr)
        = 0;
    // Installs or, with an empty handler, removes the handler of `channel`.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

} // namespace df::engine

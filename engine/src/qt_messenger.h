#pragma once

#include "df_engine/binary_messenger.h"

#include <map>
#include <memory>

namespace df::engine {

// The in-process messenger: both ends live in this process and its event loop.
class QtMessenger final : public BinaryMessenger
{
public:
    QtMessenger();
    ~QtMessenger() override;
    void
    send(const std::string &channel, EncodableBytes message, BinaryReply reply = nullptr) override;
    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override;

private:
    void deliver(const std::string &channel, const EncodableBytes &message, BinaryReply reply);

    std::map<std::string, BinaryMessageHandler> _handlers;
    // Posted deliveries check this before touching a messenger that may be gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace df::engine

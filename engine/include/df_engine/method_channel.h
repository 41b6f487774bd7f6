#pragma once

#include "df_engine/binary_messenger.h"
#include "df_engine/standard_codec.h"

#include <functional>
#include <memory>

namespace df::engine {

// The answer to one method call. Exactly one reply counts; later ones are ignored.
class MethodResult
{
public:
    virtual ~MethodResult() = default;
    void success(const EncodableValue &value = {});
    void error(const std::string &code,
               const std::string &message = {},
               const EncodableValue &details = {});
    void notImplemented();
    bool replied() const { return _replied; }

protected:
    virtual void onReply(const MethodReply &reply) = 0;

private:
    bool _replied = false;
};

// A MethodResult made of callbacks, for callers that only want a closure.
class MethodResultFunctions final : public MethodResult
{
public:
    explicit MethodResultFunctions(std::function<void(const MethodReply &)> onReply)
        : _onReply(std::move(onReply))
    { }

protected:
    void onReply(const MethodReply &reply) override
    {
        if (_onReply)
            _onReply(reply);
    }

private:
    std::function<void(const MethodReply &)> _onReply;
};

using MethodCallHandler
    = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

class MethodChannel
{
public:
    MethodChannel(BinaryMessenger &messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return _name; }

    // Sends a call; `result` (may be null) gets the reply, or notImplemented when the other side
    // has no handler. A reply that cannot be decoded arrives as the error "malformed-reply".
    void invokeMethod(const std::string &method,
                      const EncodableValue &arguments = {},
                      std::unique_ptr<MethodResult> result = nullptr);

    // Calls that cannot be decoded are answered with the error "malformed-call" and never reach
    // the handler. An empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger &_messenger;
    std::string _name;
    bool _hasHandler = false;
};

} // namespace df::engine

/*
 * Carries method calls over a binary messenger in both directions. An outgoing call is encoded and
 * sent, and its reply bytes are decoded into one of three answers on the caller's result. An
 * incoming message is decoded and passed to the handler with a result that encodes whichever
 * answer it is given. Both directions rely on a result accepting just its first answer.
 */
#include "df_engine/method_channel.h"

#include <utility>

namespace df::engine {

void MethodResult::success(const EncodableValue &value)
{
    // The flag is set before onReply runs, so a second answer is dropped even when it is made from
    // inside onReply.
    if (std::exchange(_replied, true))
        return;
    onReply(MethodSuccess { value });
}

void MethodResult::error(const std::string &code,
                         const std::string &message,
                         const EncodableValue &details)
{
    if (std::exchange(_replied, true))
        return;
    onReply(MethodError { code, message, details });
}

void MethodResult::notImplemented()
{
    if (std::exchange(_replied, true))
        return;
    onReply(MethodNotImplemented {});
}

namespace {

// Turns the handler's answer into reply bytes for the messenger.
class EncodingResult final : public MethodResult
{
public:
    explicit EncodingResult(BinaryReply reply)
        : _reply(std::move(reply))
    { }

protected:
    void onReply(const MethodReply &reply) override
    {
        // The sender may have expected nothing back, in which case the answer is discarded before
        // any encoding.
        if (!_reply)
            return;
        if (auto *s = std::get_if<MethodSuccess>(&reply))
            _reply(StandardMethodCodec::encodeSuccess(s->value));
        else if (auto *e = std::get_if<MethodError>(&reply))
            _reply(StandardMethodCodec::encodeError(e->code, e->message, e->details));
        else
            _reply(StandardMethodCodec::encodeNotImplemented());
    }

private:
    BinaryReply _reply;
};

} // namespace

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : _messenger(messenger)
    , _name(std::move(name))
{ }

MethodChannel::~MethodChannel()
{
    // A channel that installed no handler leaves the name alone, since another channel may have
    // registered one under it.
    if (_hasHandler)
        _messenger.setMessageHandler(_name, nullptr);
}

void MethodChannel::invokeMethod(const std::string &method,
                                 const EncodableValue &arguments,
                                 std::unique_ptr<MethodResult> result)
{
    EncodableBytes message = StandardMethodCodec::encodeMethodCall({ method, arguments });
    if (!result) {
        _messenger.send(_name, std::move(message));
        return;
    }
    // BinaryReply is a std::function, which needs a copyable callable, so the unique_ptr becomes
    // shared before it is captured. The callback holds no reference to the channel, so the reply
    // can arrive after the channel is gone.
    std::shared_ptr<MethodResult> shared(std::move(result));
    _messenger.send(_name, std::move(message), [shared](const EncodableBytes &reply) {
        auto decoded = StandardMethodCodec::decodeReply(reply);
        if (!decoded) {
            shared->error("malformed-reply", "The reply could not be decoded.");
            return;
        }
        std::visit(
            [&shared](const auto &r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, MethodSuccess>)
                    shared->success(r.value);
                else if constexpr (std::is_same_v<T, MethodError>)
                    shared->error(r.code, r.message, r.details);
                else
                    shared->notImplemented();
            },
            *decoded);
    });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    // Must be read before the handler is moved into the lambda below, because the destructor
    // depends on it.
    _hasHandler = bool(handler);
    if (!handler) {
        _messenger.setMessageHandler(_name, nullptr);
        return;
    }
    _messenger.setMessageHandler(
        _name, [handler = std::move(handler)](const EncodableBytes &message, BinaryReply reply) {
            // Built before decoding, so that a malformed call can be answered through it too.
            auto result = std::make_unique<EncodingResult>(std::move(reply));
            auto call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                result->error("malformed-call", "The call could not be decoded.");
                return;
            }
            handler(*call, std::move(result));
        });
}

} // namespace df::engine

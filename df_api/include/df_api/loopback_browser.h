#pragma once
// The desktop AuthBrowser: opens the authorize address in the user's browser and takes the
// redirect on a one-shot HTTP listener on 127.0.0.1.

#include <QUrl>
#include <chrono>
#include <df_api/google_sign_in.h>
#include <df_core/clock.h>
#include <functional>
#include <memory>

namespace df {
template<typename T> class SharedResult;
}

namespace df::api {

class LoopbackListener;

class LoopbackBrowser final : public AuthBrowser
{
public:
    // Opens an address in the external browser; false when it could not.
    using Opener = std::function<bool(const QUrl &)>;

    static constexpr std::chrono::seconds kLimit { 300 };
    static constexpr const char *kCallbackPath = "/auth-callback";
    // Random bytes in the last segment of each attempt's callback path.
    static constexpr std::size_t kSegmentBytes = 16;

    // The wait runs on `clock`, which must outlive this object.
    LoopbackBrowser(Opener open, Clock &clock, Millis limit = kLimit);
    ~LoopbackBrowser() override;

    // Closes any earlier listener, listens on 127.0.0.1 with a port the system picks and gives
    // "http://127.0.0.1:<port>/auth-callback/<segment>", the segment random for each attempt.
    QCoro::Task<QUrl> prepare() override;
    // Opens the address and waits for the first redirect that carries a result. Throws
    // GoogleCancelled when the limit runs out. The listener is closed however this ends.
    QCoro::Task<QUrl> authenticate(QUrl authorizeUrl) override;

    // The open listener's port; 0 when none is open.
    quint16 port() const;

private:
    void close();

    Opener _open;
    Clock &_clock;
    Millis _limit;
    std::shared_ptr<LoopbackListener> _server;
    std::shared_ptr<SharedResult<QUrl>> _wait;
};

// A LoopbackBrowser that opens addresses with the desktop's default browser, 300 s limit.
std::shared_ptr<LoopbackBrowser> makeAuthBrowser(Clock &clock);

} // namespace df::api

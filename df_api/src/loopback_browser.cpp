#include "df_api/loopback_browser.h"

#include "df_api/df_failure.h"
#include "loopback_listener.h"

#include <QDesktopServices>
#include <QScopeGuard>
#include <array>
#include <df_api/bounded_reply.h>
#include <df_core/random_source.h>
#include <df_core/shared_result.h>

namespace df::api {

LoopbackBrowser::LoopbackBrowser(Opener open, Clock &clock, Millis limit)
    : _open(std::move(open))
    , _clock(clock)
    , _limit(limit)
{ }

LoopbackBrowser::~LoopbackBrowser()
{
    close();
}

quint16 LoopbackBrowser::port() const
{
    return _server ? _server->port() : 0;
}

QCoro::Task<QUrl> LoopbackBrowser::prepare()
{
    close();
    // Deleted from the event loop: the listener may be inside one of its own handlers.
    // A path of its own for each attempt: whoever finds the port still cannot guess where the
    // result goes, so a stray request can neither end nor answer this attempt.
    std::array<std::byte, kSegmentBytes> segment;
    RandomSource::system().fill(segment);
    const QByteArray path = QByteArray(kCallbackPath) + '/'
        + QByteArray(reinterpret_cast<const char *>(segment.data()), segment.size())
              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    std::shared_ptr<LoopbackListener> server(new LoopbackListener(path), DeleteLater());
    if (!server->listen())
        throw DfFailure(QStringLiteral("Google sign-in could not start. Please try again."));
    _server = server;
    QUrl redirect;
    redirect.setScheme(QStringLiteral("http"));
    redirect.setHost(QStringLiteral("127.0.0.1"));
    redirect.setPort(server->port());
    redirect.setPath(QString::fromLatin1(path));
    co_return redirect;
}

QCoro::Task<QUrl> LoopbackBrowser::authenticate(QUrl authorizeUrl)
{
    if (!_server)
        throw DfFailure(QStringLiteral("Google sign-in could not start. Please try again."));
    std::shared_ptr<LoopbackListener> server = _server;
    auto result = std::make_shared<SharedResult<QUrl>>();
    _wait = result;
    // However the wait ends, the port closes with it (unless a new attempt has taken over).
    const auto closeListener = qScopeGuard([this, server] {
        if (_server == server)
            close();
    });
    server->startAnswering([result](const QUrl &returned) { result->succeed(returned); });
    if (!_open(authorizeUrl))
        throw DfFailure(QStringLiteral("Could not open your browser. Please try again."));

    std::unique_ptr<Timer> limit = _clock.createTimer();
    QObject::connect(limit.get(), &Timer::timeout, server.get(), [result] {
        result->fail(std::make_exception_ptr(GoogleCancelled()));
    });
    limit->start(_limit);
    auto returned = SharedResult<QUrl>::wait(result);
    co_return co_await returned;
}

void LoopbackBrowser::close()
{
    if (_server) {
        _server->close();
        _server.reset();
    }
    // An attempt still waiting is abandoned, which is no failure for the user.
    if (std::shared_ptr<SharedResult<QUrl>> wait = std::exchange(_wait, nullptr))
        wait->fail(std::make_exception_ptr(GoogleCancelled()));
}

std::shared_ptr<LoopbackBrowser> makeAuthBrowser(Clock &clock)
{
    return std::make_shared<LoopbackBrowser>(
        [](const QUrl &address) { return QDesktopServices::openUrl(address); }, clock);
}

} // namespace df::api

/*
 * Builds replies and picks the handler for a request. Services fill the router's tables first;
 * afterwards a request passes through answer(), which awaits a matching task handler itself and
 * leaves everything else to dispatch(). That looks for an exact path, then a method under it, and
 * tries prefixes only when the path is unknown. Handlers may throw HttpError to end early, and
 * both routes turn exceptions into replies, so a handler's failure reaches the caller as a plain
 * value.
 */
#include "http.h"

#include <cstdio>

namespace df::standin {

using namespace Qt::StringLiterals;

// An absent header and one sent with an empty value look the same to the caller.
QByteArray Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Percent sequences are decoded but a plus sign stays a plus, since QUrlQuery does not read it as
// a space.
QString Request::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Reply Reply::json(int status, const Json &value)
{
    // Every text in a value comes from parsed JSON or from a QString, so it is valid UTF-8; the
    // replacing handler only keeps a surprise from becoming an exception.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return { status, "application/json"_ba, QByteArray::fromStdString(text), {} };
}

Reply Reply::html(int status, QByteArray page)
{
    // The pages run no script, cannot be framed and tell nobody where the browser came from.
    return { status,
             "text/html; charset=utf-8"_ba,
             std::move(page),
             { { "Cache-Control"_ba, "no-store"_ba },
               { "Content-Security-Policy"_ba,
                 "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"_ba },
               { "Referrer-Policy"_ba, "no-referrer"_ba } } };
}

Reply Reply::text(int status, QByteArray text)
{
    return { status, "text/plain; charset=utf-8"_ba, std::move(text), {} };
}

Reply Reply::empty(int status)
{
    return { status, {}, {}, {} };
}

// The location goes out as given, only turned into UTF-8, so the caller must have percent-encoded
// its parts.
Reply Reply::redirect(const QString &location)
{
    return {
        302, {}, {}, { { "Location"_ba, location.toUtf8() }, { "Cache-Control"_ba, "no-store"_ba } }
    };
}

Reply messageReply(int status, const QString &message)
{
    return Reply::json(status, Json { { "msg", message.toStdString() } });
}

void failWithMessage(int status, const QString &message)
{
    throw HttpError(messageReply(status, message));
}

// Adding the same method and path again replaces the earlier handler.
void Router::add(const QByteArray &method, const QString &path, Handler handler)
{
    _routes[path][method] = std::move(handler);
}

void Router::addTask(const QByteArray &method, const QString &path, TaskHandler handler)
{
    _taskRoutes[path][method] = std::move(handler);
    // The path is known to dispatch(), which answers its other methods with 405.
    _routes[path];
}

// Registration order matters: dispatch() takes the first prefix that matches, not the longest, so
// a narrower prefix must be added before a wider one.
void Router::addPrefix(const QString &prefix, Handler handler)
{
    _prefixes.emplace_back(prefix, std::move(handler));
}

void Router::limitBodies(const QByteArray &method,
                         const QString &prefix,
                         qint64 maxBytes,
                         Reply tooLarge)
{
    _bodies.push_back({ method, prefix, { maxBytes, std::move(tooLarge) } });
}

BodyLimit Router::bodyLimit(const Request &request) const
{
    const BodyRule *best = nullptr;
    // With rules for "/a" and "/a/b", a request to "/a/b/c" gets the second whichever was added
    // first. Between prefixes of equal length the earlier rule stays, even if the later one names
    // the method.
    for (const BodyRule &rule : _bodies) {
        if ((rule.method.isEmpty() || rule.method == request.method)
            && request.path.startsWith(rule.prefix)
            && (!best || rule.prefix.size() > best->prefix.size()))
            best = &rule;
    }
    if (best)
        return best->limit;
    return { qint64(kMaxBodyBytes), messageReply(413, u"Request body is too large"_s) };
}

Reply Router::dispatch(const Request &request) const
{
    const auto route = _routes.find(request.path);
    if (route == _routes.end()) {
        for (const auto &[prefix, handler] : _prefixes) {
            if (request.path.startsWith(prefix))
                return run(handler, request);
        }
        return messageReply(404, u"Not found"_s);
    }
    // A known path never falls back to a prefix handler, even when its method is missing here.
    const auto handler = route->second.find(request.method);
    if (handler != route->second.end())
        return run(handler->second, request);
    const auto tasks = _taskRoutes.find(request.path);
    if (tasks != _taskRoutes.end() && tasks->second.contains(request.method))
        return messageReply(500, u"Internal error"_s);
    return messageReply(405, u"Method not allowed"_s);
}

// The request is taken by value because the coroutine may outlive the caller's copy, and failed()
// still reads it after the wait.
QCoro::Task<Reply> Router::answer(Request request) const
{
    const auto route = _taskRoutes.find(request.path);
    const auto handler = route == _taskRoutes.end()
        ? std::map<QByteArray, TaskHandler>::const_iterator()
        : route->second.find(request.method);
    // The route is tested first, so the placeholder iterator is never compared.
    if (route == _taskRoutes.end() || handler == route->second.end())
        co_return dispatch(request);
    Reply reply;
    try {
        // Calling and awaiting both sit inside the try, which catches what the handler throws
        // before or after it suspends.
        QCoro::Task<Reply> task = handler->second(request);
        reply = co_await std::move(task);
    } catch (const HttpError &error) {
        reply = error.reply();
    } catch (const std::exception &error) {
        reply = failed(request, error);
    }
    co_return reply;
}

Reply Router::run(const Handler &handler, const Request &request) const
{
    try {
        return handler(request);
    } catch (const HttpError &error) {
        return error.reply();
    } catch (const std::exception &error) {
        return failed(request, error);
    }
}

Reply Router::failed(const Request &request, const std::exception &error)
{
    // Store failures land here; their text names tables and constraints, never values.
    std::fprintf(stderr,
                 "df-standin: %s %s failed: %s\n",
                 request.method.constData(),
                 qPrintable(request.path),
                 error.what());
    return messageReply(500, u"Internal error"_s);
}

} // namespace df::standin

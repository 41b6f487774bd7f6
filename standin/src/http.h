#pragma once
// The stand-in's view of HTTP: a request as a plain value, a reply as a plain value, and a router
// that services fill with their routes. Most handlers are synchronous; the few that wait for work
// off the server's thread (password hashing) are tasks. The server decides when and whether a
// reply goes out (fault injection), so no handler ever sees a socket.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <cstddef>
#include <df_core/json_limits.h>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace df::standin {

// The largest body a route takes unless it allows more.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

struct Request
{
    QByteArray method; // "GET", "POST", ...
    // As received, percent-encoding kept and dot segments left alone, without the query: what
    // the router matches and the request log records.
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The client's address as text ("127.0.0.1"), for limits per address.
    QString peer;

    // The value of the first header with this name, compared without regard to case; empty when
    // absent.
    QByteArray header(QByteArrayView name) const;
    // The query parameter's decoded value; empty when absent.
    QString queryValue(const QString &key) const;
};

struct Reply
{
    int status = 200;
    QByteArray contentType; // empty for a reply without a body
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Body fields the handler accepted without using them: noted in the request log, never sent.
    QStringList ignoredFields;
    // A body of `fileBytes` read from this open file as the peer takes it, in place of `body`,
    // so that a large file is never held whole for each download.
    std::shared_ptr<QFile> file;
    qint64 fileBytes = 0;

    qint64 bodySize() const { return file ? fileBytes : body.size(); }

    static Reply json(int status, const Json &value);
    static Reply html(int status, QByteArray page);
    static Reply text(int status, QByteArray text);
    static Reply empty(int status);
    static Reply redirect(const QString &location);
};

// The largest body a request may bring, and the refusal beyond it.
struct BodyLimit
{
    qint64 maxBytes = 0;
    Reply tooLarge;
};

// Thrown by handlers (and the helpers they call) to answer with `reply` at once.
class HttpError : public std::exception
{
public:
    explicit HttpError(Reply reply)
        : _reply(std::move(reply))
    { }
    const Reply &reply() const { return _reply; }
    const char *what() const noexcept override { return "http error"; }

private:
    Reply _reply;
};

// The reply {"msg": message} most refusals carry.
Reply messageReply(int status, const QString &message);
[[noreturn]] void failWithMessage(int status, const QString &message);

class Router
{
public:
    using Handler = std::function<Reply(const Request &)>;
    using TaskHandler = std::function<QCoro::Task<Reply>(Request)>;

    // One handler per method and exact path.
    void add(const QByteArray &method, const QString &path, Handler handler);
    void addTask(const QByteArray &method, const QString &path, TaskHandler handler);
    // One handler for every method and every path under `prefix` that has no exact route; it
    // does its own matching (a service with ids in its paths).
    void addPrefix(const QString &prefix, Handler handler);
    // Requests with `method` (any when empty) to paths under `prefix` may bring bodies of up to
    // `maxBytes`, and are refused with `tooLarge` beyond. The longest matching prefix counts;
    // without one, the cap is kMaxBodyBytes and the refusal {"msg"}.
    void
    limitBodies(const QByteArray &method, const QString &prefix, qint64 maxBytes, Reply tooLarge);
    // The cap for `request`, judged from its method and path alone, before its body is read.
    BodyLimit bodyLimit(const Request &request) const;
    // Runs the matching handler. Unknown paths get 404, known paths with another method 405, an
    // HttpError its reply, any other exception 500; the text of an exception never reaches the
    // reply.
    // Task routes are answered by answer() only; dispatch() gives them 500.
    Reply dispatch(const Request &request) const;
    // dispatch() for every route: a synchronous handler's task has finished when it returns.
    QCoro::Task<Reply> answer(Request request) const;

private:
    Reply run(const Handler &handler, const Request &request) const;
    static Reply failed(const Request &request, const std::exception &error);

    std::map<QString, std::map<QByteArray, Handler>> _routes;
    std::map<QString, std::map<QByteArray, TaskHandler>> _taskRoutes;
    std::vector<std::pair<QString, Handler>> _prefixes;
    struct BodyRule
    {
        QByteArray method;
        QString prefix;
        BodyLimit limit;
    };
    std::vector<BodyRule> _bodies;
};

// A part of the backend (auth, relay, ...) that answers under its own paths.
class Service
{
public:
    virtual ~Service() = default;
    virtual void addRoutes(Router &router) = 0;
};

} // namespace df::standin

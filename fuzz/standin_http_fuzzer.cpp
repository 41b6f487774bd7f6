// The stand-in's request reading: routes, path ids, headers, query and JSON or form bodies, run
// through the auth service and the relay on a fresh in-memory store for each input. An input is
// one or more requests, each
//     METHOD TARGET
//     Name: value            (any number of header lines)
//                            (an empty line)
//     body
// separated by a line "===". "$TOKEN" in a header stands for the access token of a user the
// store starts with, or the last one a reply handed out, so an input can sign up and then call
// the relay as that user. (Sign-ups hash a password, which is slow by design; the user made up
// front keeps most inputs fast.)
//
// Every request is answered, never with a server error: hostile input is refused with a 4xx.

#include "fuzz_support.h"

#include <QCoreApplication>
#include <auth_service.h>
#include <http.h>
#include <json_body.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <relay_checks.h>
#include <relay_service.h>
#include <settings.h>
#include <store.h>

using namespace df::standin;
using df::Json;

namespace {

Request readRequest(const QByteArray &text)
{
    Request request;
    const qsizetype headEnd = text.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? text : text.left(headEnd);
    request.body = headEnd < 0 ? QByteArray() : text.mid(headEnd + 2);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    request.method = requestLine.value(0).toUpper();
    // As the server builds it from the request target.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:54321" + requestLine.value(1));
    request.path = url.path(QUrl::FullyEncoded);
    request.query = QUrlQuery(url);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({ lines[i].left(colon), lines[i].mid(colon + 1).trimmed() });
    }
    return request;
}

// The pure readers, on every request whatever its route.
void readParts(const Request &request)
{
    mediaType(request);
    try {
        const Json body = parseJsonBody(request,
                                        { { "email", JsonType::string },
                                          { "password", JsonType::string, false },
                                          { "data", JsonType::object, false },
                                          { "at", JsonType::number, false } });
        DF_FUZZ_CHECK(body.is_object() && body.contains("email"));
        textField(body, "email");
        boundedText(body, "email", 64, false);
    } catch (const BodyRefused &refused) {
        DF_FUZZ_CHECK(refused.status() == 400 || refused.status() == 413);
    } catch (const HttpError &error) {
        DF_FUZZ_CHECK(error.reply().status == 400);
    }
    try {
        readFormBody(request);
    } catch (const HttpError &error) {
        DF_FUZZ_CHECK(error.reply().status == 400 || error.reply().status == 413);
    }
    for (const QString &segment : request.path.split(u'/')) {
        if (isUpperUuid(segment) || isLowerUuid(segment))
            DF_FUZZ_CHECK(isUuid(segment) && segment.size() == 36);
        isBase64Url(segment, 32);
    }
}

// Routes that hash passwords answer on a worker thread: the loop turns until the reply is in.
Reply answerOf(const Router &router, Request request)
{
    std::optional<Reply> reply;
    [](const Router &router, Request request, std::optional<Reply> &out) -> QCoro::Task<> {
        out = co_await router.answer(std::move(request));
    }(router, std::move(request), reply);
    while (!reply)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *reply;
}

QString accessTokenIn(const Reply &reply)
{
    if (!reply.contentType.startsWith("application/json"))
        return {};
    const Json body = df::parseJson(reply.body);
    const auto token = body.is_object() ? body.find("access_token") : body.end();
    return body.is_object() && token != body.end() && token->is_string()
        ? QString::fromStdString(token->get<std::string>())
        : QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    df::fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Settings settings;
    settings.publishableKey = QStringLiteral("fuzz");
    settings.confirmSignups = false;
    Store store(QString(), df::Clock::system());
    AuthService auth(store, settings, df::RandomSource::system());
    RelayService relay(store, settings, df::RandomSource::system());
    Router router;
    auth.addRoutes(router);
    relay.addRoutes(router);

    const qint64 now = store.nowMs();
    const QString userId = QStringLiteral("6D0F4C8A-2B1E-4A3D-9C7B-5E8F1A2B3C4D");
    store.insertUser({ userId,
                       QStringLiteral("fuzz@example.com"),
                       QString(),
                       { QStringLiteral("email") },
                       now,
                       now,
                       now,
                       now });
    QString token = QStringLiteral("fuzz-access-token");
    store.startSession(QStringLiteral("0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9"),
                       userId,
                       { token, QStringLiteral("fuzz-refresh-token"), now + 3600 * 1000 });
    const auto run = [&](const QByteArray &text) {
        Request request = readRequest(text);
        for (auto &header : request.headers)
            header.second.replace("$TOKEN", token.toUtf8());
        readParts(request);
        const Reply reply = answerOf(router, request);
        DF_FUZZ_CHECK(reply.status >= 200 && reply.status < 500);
        if (const QString issued = accessTokenIn(reply); !issued.isEmpty())
            token = issued;
    };
    const QByteArray input = df::fuzz::bytesOf(data, size);
    for (qsizetype from = 0;;) {
        const qsizetype mark = input.indexOf("\n===\n", from);
        run(input.mid(from, mark < 0 ? -1 : mark - from));
        if (mark < 0)
            break;
        from = mark + 5;
    }
    return 0;
}

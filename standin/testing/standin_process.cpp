/*
 * Starts the server program as a child process, learns its port from the first line it prints, and
 * drives it with hand-written HTTP requests over blocking sockets. Requests pass through exchange,
 * which returns the status and body as they came; jsonFrom adds the demand for a 2xx status and a
 * JSON body. The development-page helpers and the sign-up and sign-in calls build on these two,
 * while relay hands the status back for its caller to judge. The port is set once in the
 * constructor, and each request opens its own connection to it.
 */
#include "standin_process.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <df_build/paths.h>
#include <stdexcept>

namespace df::testing {

using namespace Qt::StringLiterals;

namespace {

// Generous: a sign-up hashes a password, which a loaded machine may take seconds for.
constexpr int kWaitMs = 30000;

// Being noreturn, it can end a function that has a result, as in the catch block of jsonFrom.
[[noreturn]] void failed(const QString &what)
{
    throw std::runtime_error("df-standin: " + what.toStdString());
}

// A missing key or a value that is not a string throws, so a changed answer shows up as an error
// and not as an empty field.
QString text(const Json &value, const char *key)
{
    return QString::fromStdString(value.at(key).get<std::string>());
}

} // namespace

StandinProcess::StandinProcess(const QStringList &arguments)
    : _process(std::make_unique<QProcess>())
{
    // The child's error output appears among the test's own, while standard output stays readable
    // here for the port line.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(df::paths::standin(), QStringList { u"--port"_s, u"0"_s } + arguments);
    if (!_process->waitForStarted(kWaitMs))
        failed(u"could not start "_s + df::paths::standin());
    QByteArray out;
    const QDeadlineTimer deadline(kWaitMs);
    // The line may arrive in pieces, so output is gathered up to a newline. The state check ends
    // the wait early when the program exits, for example over a bad argument.
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || _process->state() != QProcess::Running)
            failed(u"did not report its port"_s);
        _process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        out += _process->readAllStandardOutput();
    }
    static const QRegularExpression line(u"^listening on 127\\.0\\.0\\.1:(\\d+)\\n"_s);
    const auto match = line.match(QString::fromUtf8(out));
    if (!match.hasMatch())
        failed(u"printed an unexpected first line"_s);
    _port = static_cast<quint16>(match.captured(1).toUInt());
}

StandinProcess::~StandinProcess()
{
    if (_process->state() == QProcess::NotRunning)
        return;
    // Asks first, so the program can shut down by itself, and kills it only after five seconds.
    // With the last wait, the destructor blocks for about six seconds at worst.
    _process->terminate();
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(1000);
    }
}

qint64 StandinProcess::processId() const
{
    return _process->processId();
}

QString StandinProcess::baseUrl() const
{
    return u"http://127.0.0.1:%1"_s.arg(_port);
}

QString StandinProcess::publishableKey()
{
    return QStringLiteral(DF_PUBLISHABLE_KEY);
}

// Sends one request and blocks until its answer is complete. `path` goes out as given, so it must
// already be percent-encoded and include any query, as in "/auth/v1/token?grant_type=password".
// Statuses are not judged here; only a failed connection or an incomplete answer throws.
StandinProcess::Answer StandinProcess::exchange(const QByteArray &method,
                                                const QString &path,
                                                const QByteArray &jsonBody,
                                                const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, _port);
    if (!socket.waitForConnected(kWaitMs))
        failed(u"could not connect"_s);
    QByteArray request = method + ' ' + path.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(_port) + "\r\nConnection: close\r\n";
    if (!jsonBody.isEmpty())
        request += "Content-Type: application/json\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "Content-Length: " + QByteArray::number(jsonBody.size()) + "\r\n\r\n" + jsonBody;
    // This only fills the socket's buffer; with no event loop running, the bytes leave during the
    // waits below.
    socket.write(request);

    // The server always sends Content-Length, so the answer ends after that many body bytes.
    QByteArray data;
    // One deadline covers the whole answer, so a body that trickles in cannot extend it with each
    // piece.
    const QDeadlineTimer deadline(kWaitMs);
    static const QRegularExpression lengthHeader(u"\\r\\ncontent-length:\\s*(\\d+)"_s,
                                                 QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QString head = QString::fromLatin1(data.left(headEnd));
            const auto length = lengthHeader.match(head);
            const qsizetype bodyStart = headEnd + 4;
            // With the blank line found at 120, the body starts at 124, and a declared length of
            // 15 completes the answer at 139 bytes. Without a declared length the loop reads on
            // until the connection closes.
            if (length.hasMatch() && data.size() >= bodyStart + length.captured(1).toLongLong()) {
                // The second word of the status line: "HTTP/1.1 204 No Content" gives 204.
                const int status = head.section(u' ', 1, 1).toInt();
                return { status, data.mid(bodyStart, length.captured(1).toLongLong()) };
            }
        }
        if (deadline.hasExpired())
            failed(u"no complete answer to %1 %2"_s.arg(QString::fromLatin1(method), path));
        // A failed wait alone may be a timeout, which the deadline check catches on the next turn.
        // The connection counts as over only when it is also closed with no bytes left to read, so
        // data that came just before the close is still used.
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))
            && socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            // An answer without a body (304) may come without Content-Length and end with the
            // connection.
            if (headEnd >= 0)
                return { QString::fromLatin1(data.left(headEnd)).section(u' ', 1, 1).toInt(), {} };
            failed(u"connection closed during %1 %2"_s.arg(QString::fromLatin1(method), path));
        }
        data += socket.readAll();
    }
}

// For pages that must succeed: other statuses throw with the answer's body in the message, which
// usually names the cause in the test's output.
Json StandinProcess::jsonFrom(const QByteArray &method,
                              const QString &path,
                              const QByteArray &jsonBody,
                              const QList<QPair<QByteArray, QByteArray>> &headers)
{
    const Answer answer = exchange(method, path, jsonBody, headers);
    if (answer.status < 200 || answer.status > 299)
        failed(u"%1 %2 answered %3: %4"_s.arg(QString::fromLatin1(method), path)
                   .arg(answer.status)
                   .arg(QString::fromUtf8(answer.body)));
    try {
        return parseJson(answer.body);
    } catch (const JsonError &) {
        failed(u"%1 %2 did not answer with JSON"_s.arg(QString::fromLatin1(method), path));
    }
}

std::vector<StandinRequest> StandinProcess::requests()
{
    std::vector<StandinRequest> out;
    for (const Json &entry : jsonFrom("GET", u"/_dev/requests"_s)) {
        // Filled by position, so this order must match the fields of StandinRequest; the first
        // three are all strings, and a swap would still compile.
        StandinRequest request { text(entry, "method"),
                                 text(entry, "path"),
                                 text(entry, "query"),
                                 entry.at("status").get<int>() };
        if (entry.contains("headers")) {
            request.hasDetails = true;
            // The headers come as a list of pairs, which keeps their order and any repeated name.
            for (const Json &pair : entry.at("headers")) {
                request.headers.append(
                    { QByteArray::fromStdString(pair.at(0).get<std::string>()),
                      QByteArray::fromStdString(pair.at(1).get<std::string>()) });
            }
        }
        // Text comes under "body" and other bytes as base64. With neither key the optional stays
        // unset, which tells an unrecorded body from an empty one.
        if (entry.contains("body"))
            request.body = QByteArray::fromStdString(entry.at("body").get<std::string>());
        else if (entry.contains("bodyBase64"))
            request.body = QByteArray::fromBase64(
                QByteArray::fromStdString(entry.at("bodyBase64").get<std::string>()));
        for (const Json &field : entry.value("ignored", Json::array()))
            request.ignored.append(QString::fromStdString(field.get<std::string>()));
        request.ignoredCount = entry.value("ignoredCount", qsizetype(0));
        out.push_back(std::move(request));
    }
    return out;
}

void StandinProcess::clearRequests()
{
    // Success here is a 204, which has no body to parse, so this goes through exchange and not
    // jsonFrom.
    if (exchange("DELETE", u"/_dev/requests"_s).status != 204)
        failed(u"could not clear the request log"_s);
}

std::vector<StandinMail> StandinProcess::mail()
{
    std::vector<StandinMail> out;
    for (const Json &entry : jsonFrom("GET", u"/_dev/mail.json"_s))
        out.push_back(
            { text(entry, "to"), text(entry, "kind"), text(entry, "code"), text(entry, "at") });
    return out;
}

QString StandinProcess::latestCode(const QString &to, const QString &kind)
{
    const std::vector<StandinMail> all = mail();
    // The log is oldest first, so walking it backwards finds the newest match. Addresses compare
    // without regard to case, the kind exactly. It looks once and does not wait for a mail still
    // to come.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->to.compare(to, Qt::CaseInsensitive) == 0 && (kind.isEmpty() || it->kind == kind))
            return it->code;
    }
    return {};
}

void StandinProcess::addFault(const Json &fault)
{
    jsonFrom("POST", u"/_dev/faults"_s, QByteArray::fromStdString(fault.dump()));
}

void StandinProcess::clearFaults()
{
    if (exchange("DELETE", u"/_dev/faults"_s).status != 204)
        failed(u"could not clear the faults"_s);
}

Json StandinProcess::settings(const Json &changes)
{
    return jsonFrom("POST", u"/_dev/settings"_s, QByteArray::fromStdString(changes.dump()));
}

void StandinProcess::recordDetails(bool on)
{
    settings({ { "recordDetails", on } });
}

void StandinProcess::advanceClock(long long seconds)
{
    const Json now = jsonFrom("GET", u"/_dev/settings"_s);
    // The setting is a total, not a step, so the present offset is read and added to: advancing by
    // 3600 and then by 60 leaves 3660.
    settings({ { "clockOffsetSeconds", now.at("clockOffsetSeconds").get<long long>() + seconds } });
}

Json StandinProcess::realtime(const QByteArray &method, const QString &page, const Json &body)
{
    // A null body must become no bytes at all; dumped, it would be sent as the JSON text "null".
    return jsonFrom(method,
                    u"/_dev/realtime/"_s + page,
                    body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
}

Json StandinProcess::fennet(const QString &page, const Json &body)
{
    return jsonFrom("POST", u"/_dev/fennet/"_s + page, QByteArray::fromStdString(body.dump()));
}

StandinUser StandinProcess::signIn(const StandinUser &user, const QString &password)
{
    const QList<QPair<QByteArray, QByteArray>> key { { "apikey", publishableKey().toUtf8() } };
    const Json credentials
        = { { "email", user.email.toStdString() }, { "password", password.toStdString() } };
    const Json session = jsonFrom("POST",
                                  u"/auth/v1/token?grant_type=password"_s,
                                  QByteArray::fromStdString(credentials.dump()),
                                  key);
    // Only the tokens are replaced; id and email stay those of `user`. The caller's own copy keeps
    // its earlier session, so a test can hold both.
    StandinUser out = user;
    out.accessToken = QString::fromStdString(session.at("access_token").get<std::string>());
    out.refreshToken = QString::fromStdString(session.at("refresh_token").get<std::string>());
    return out;
}

StandinUser StandinProcess::createUser(const QString &email, const QString &password)
{
    const QList<QPair<QByteArray, QByteArray>> key { { "apikey", publishableKey().toUtf8() } };
    const Json credentials
        = { { "email", email.toStdString() }, { "password", password.toStdString() } };
    Json session = jsonFrom(
        "POST", u"/auth/v1/signup"_s, QByteArray::fromStdString(credentials.dump()), key);
    // With confirmation off, the sign-up answer is already a session. Otherwise it has no token,
    // and the newest "signup" code mailed to this address is exchanged for one, replacing the
    // answer.
    if (!session.contains("access_token")) {
        const Json proof = { { "email", email.toStdString() },
                             { "token", latestCode(email, u"signup"_s).toStdString() },
                             { "type", "signup" } };
        session
            = jsonFrom("POST", u"/auth/v1/verify"_s, QByteArray::fromStdString(proof.dump()), key);
    }
    // Both kinds of answer have the same shape by now. The values follow the field order of
    // StandinUser, where a swapped pair of strings would still compile.
    return { text(session.at("user"), "id"),
             text(session.at("user"), "email"),
             text(session, "access_token"),
             text(session, "refresh_token") };
}

// A refusal such as 403 is returned and not thrown, so tests can check for it; callers that need
// success compare the status themselves.
std::pair<int, QByteArray> StandinProcess::relay(const QByteArray &method,
                                                 const QString &operation,
                                                 const StandinUser &user,
                                                 const Json &body)
{
    const Answer answer
        = exchange(method,
                   u"/functions/v1/relay/"_s + operation,
                   body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()),
                   { { "Authorization", "Bearer " + user.accessToken.toUtf8() } });
    return { answer.status, answer.body };
}

StandinUser StandinProcess::registeredUser(const QString &email, const QString &name)
{
    // The account must exist first, because registering its profile uses the access token that
    // createUser returns.
    const StandinUser user = createUser(email);
    const Json profile
        = { { "name", name.toStdString() },
            { "avatar",
              { { "character", "human-1" }, { "style", 0 }, { "traits", Json::object() } } } };
    const auto [status, body] = relay("POST", u"v2/register"_s, user, profile);
    if (status != 200)
        failed(u"could not register %1: %2"_s.arg(email, QString::fromUtf8(body)));
    return user;
}

// Builds the body without sending it, so it needs no running process. The explicit empty array
// keeps "stateRecipients" a list although it names nobody.
Json StandinProcess::chosenNameProfile(const std::string &name, const Json &avatar)
{
    return { { "name", name },
             { "avatar", avatar },
             { "paused", false },
             { "privatePreview", false },
             { "state", "Awake" },
             { "stateUntil", 0 },
             { "stateRecipients", Json::array() },
             { "shareOnline", true },
             { "nameChosen", true } };
}

void StandinProcess::keepChosenName(const StandinUser &user, const QString &name)
{
    // The same avatar that registeredUser sends, so for such a user the save leaves the look
    // unchanged.
    const Json profile = chosenNameProfile(
        name.toStdString(),
        { { "character", "human-1" }, { "style", 0 }, { "traits", Json::object() } });
    const auto [status, body] = relay("PUT", u"v2/profile"_s, user, profile);
    if (status != 200)
        failed(u"could not keep the name of %1: %2"_s.arg(user.email, QString::fromUtf8(body)));
}

// Both users need a relay profile before this. `a` asks first, then `b`, and each call must answer
// 200; if the second fails, nothing takes the first request back.
void StandinProcess::makeFriends(const StandinUser &a, const StandinUser &b)
{
    // Asked both ways, the second request makes them friends.
    for (const auto &[from, to] : { std::pair(&a, &b), std::pair(&b, &a) }) {
        const Json ask = { { "email", to->email.toStdString() }, { "partner", false } };
        const auto [status, body] = relay("POST", u"v2/friends"_s, *from, ask);
        if (status != 200)
            failed(u"could not befriend %1: %2"_s.arg(to->email, QString::fromUtf8(body)));
    }
}

} // namespace df::testing

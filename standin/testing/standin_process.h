#pragma once
// Runs the built df-standin for a test: on a free port, with an in-memory database, stopped when
// the object goes. The helpers talk to its development pages (and, to make users and friends, to
// its auth service and relay) and block until answered (a plain socket, no event loop, so no
// other test code runs meanwhile). A helper that gets no proper answer throws
// std::runtime_error, which fails the test.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QProcess;

namespace df::testing {

// One entry of the stand-in's request log. `status` is 0 when the connection was dropped.
struct StandinRequest
{
    QString method; // "POST"
    // Both as received (percent-encoding kept), a long one cut to its first 512 characters and "…".
    QString path; // "/auth/v1/token"
    QString query; // "grant_type=password"; secret parameters show as "redacted"
    int status = 0;
    // Only while details are recorded (recordDetails): the headers in the order received, the
    // Authorization value as "Bearer <redacted>", and for relay calls the body bytes.
    bool hasDetails = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Body fields the service accepted without using them (fields other clients send): the
    // first few named, all of them counted.
    QStringList ignored;
    qsizetype ignoredCount = 0;
};

// An account made through the auth service, signed in.
struct StandinUser
{
    QString id; // upper-case UUID
    QString email;
    QString accessToken;
    QString refreshToken;
};

// One e-mailed code.
struct StandinMail
{
    QString to;
    QString kind; // "signup" or "email"
    QString code; // six digits
    QString at; // ISO 8601 in UTC
};

class StandinProcess
{
public:
    // Starts the program with "--port 0" followed by `arguments` (for example
    // "--no-confirm-signups") and waits for its port. Throws when it does not come up.
    explicit StandinProcess(const QStringList &arguments = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    quint16 port() const { return _port; }
    // The program's process id, for tests that watch what it holds.
    qint64 processId() const;
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString baseUrl() const;
    // The key the build gives both the stand-in and the client, for the "apikey" header.
    static QString publishableKey();

    // The request log, oldest first. Requests to the development pages are not in it.
    std::vector<StandinRequest> requests();
    void clearRequests();
    // Every code mailed so far, oldest first.
    std::vector<StandinMail> mail();
    // The newest code mailed to `to` (of `kind` when not empty); empty when there is none.
    QString latestCode(const QString &to, const QString &kind = {});

    // Adds a fault, for example {"path": "/auth/v1/token", "status": 500, "times": 1}, or
    // {"path": "/auth/v1/token?grant_type=refresh_token", "delayMs": 200}, or {"drop": true}.
    // A status fault may give its body's "contentType" (a text body then goes out byte for
    // byte), fill it with spaces to "bodyBytes", or redirect with "location". The delivery of a
    // status fault's reply, or alone of the route's own, is shaped with
    // "trickle": {"bytes": N, "everyMs": M} and "cutAfter": N (the connection closes after N body
    // bytes; with "withLength": false the head declares no length, so the body just ends).
    void addFault(const Json &fault);
    void clearFaults();
    // Changes any of "confirmSignups", "tokenLifetimeSeconds", "codeLifetimeSeconds",
    // "recordDetails", "clockOffsetSeconds" and "iceServers"; gives the settings now in force.
    Json settings(const Json &changes);
    // From now on the request log also keeps headers and relay bodies (off at start).
    void recordDetails(bool on);
    // Moves the stand-in's clock `seconds` ahead (forward only), so that tokens, codes and link
    // requests expire: advanceClock(3601) ends every access token issued an hour before.
    void advanceClock(long long seconds);

    // A development page of the realtime service under "/_dev/realtime/" ("log", "faults",
    // "drop", "sockets"); gives its JSON answer.
    Json realtime(const QByteArray &method, const QString &page, const Json &body = nullptr);

    // A development page of the assistant's services under "/_dev/fennet/" ("keys",
    // "allowance"); gives its JSON answer.
    Json fennet(const QString &page, const Json &body);

    // A new session of an existing account (password sign-in), with its own tokens.
    StandinUser signIn(const StandinUser &user, const QString &password = kTestPassword);

    // A confirmed account, signed in: a sign-up confirmed with the mailed code (or at once when
    // sign-ups are not confirmed). The password is only for tests that sign in again.
    StandinUser createUser(const QString &email, const QString &password = kTestPassword);
    // createUser, then the relay profile ("v2/register") with `name` and a drawn avatar.
    StandinUser registeredUser(const QString &email, const QString &name);
    // The profile saved as the client saves it once the user has chosen `name` (awake, shown
    // online), so a program that signs in as `user` asks for no name.
    void keepChosenName(const StandinUser &user, const QString &name);
    // The body of that save ("v2/profile") with `name` and the look `avatar`.
    static Json chosenNameProfile(const std::string &name, const Json &avatar);
    // Two registered users become friends: each asks the other by e-mail.
    void makeFriends(const StandinUser &a, const StandinUser &b);
    // One relay call with the user's token and, when not null, a JSON body; `operation` is the
    // path after the relay's address, such as "v2/sync". Gives the status and the body. These
    // calls are logged like the client's.
    std::pair<int, QByteArray> relay(const QByteArray &method,
                                     const QString &operation,
                                     const StandinUser &user,
                                     const Json &body = nullptr);

    static inline const QString kTestPassword = QStringLiteral("correct horse 42");

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };
    Answer exchange(const QByteArray &method,
                    const QString &path,
                    const QByteArray &jsonBody = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {});
    Json jsonFrom(const QByteArray &method,
                  const QString &path,
                  const QByteArray &jsonBody = {},
                  const QList<QPair<QByteArray, QByteArray>> &headers = {});

    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
};

} // namespace df::testing

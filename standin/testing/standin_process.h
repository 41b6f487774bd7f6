#pragma once
// Runs the built df-standin for a test: on a free port, with an in-memory database, stopped when
// the object goes. The helpers talk to its development pages and block until answered (a plain
// socket, no event loop, so no other test code runs meanwhile). A helper that gets no proper
// answer throws std::runtime_error, which fails the test.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <df_core/json_limits.h>
#include <memory>
#include <vector>

class QProcess;

namespace df::testing {

// One entry of the stand-in's request log. `status` is 0 when the connection was dropped.
struct StandinRequest
{
    QString method; // "POST"
    QString path; // "/auth/v1/token"
    QString query; // "grant_type=password"; secret parameters show as "redacted"
    int status = 0;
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
    void addFault(const Json &fault);
    void clearFaults();
    // Changes any of "confirmSignups", "tokenLifetimeSeconds", "codeLifetimeSeconds"; gives
    // the settings now in force.
    Json settings(const Json &changes);

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };
    Answer exchange(const QByteArray &method, const QString &path, const QByteArray &jsonBody = {});
    Json jsonFrom(const QByteArray &method, const QString &path, const QByteArray &jsonBody = {});

    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
};

} // namespace df::testing

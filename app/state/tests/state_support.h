#pragma once
// Support for the central state's tests: a network that answers the relay and the auth service
// from the test (at once, later, or never), a session store in memory, and a way to run
// coroutines to their end.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <df_api/account_auth.h>
#include <df_api/account_session.h>
#include <df_api/backend_config.h>
#include <df_core/catalogue.h>
#include <df_core/json_limits.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df::api {
class RelayClient;
}

namespace df::testing {

// Delivers queued work until nothing more comes of it (fake network, fake clock: no real waits).
void drain();

// Runs a task on the fake network to its end and gives its value (or throws its failure).
template<typename T> T run(QCoro::Task<T> task)
{
    auto started = start(std::move(task));
    drain();
    if (!started->done)
        throw std::runtime_error("the task is still waiting");
    if (started->error)
        std::rethrow_exception(started->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*started->value);
}

// Waits with real time for a real backend: true when `done` came true.
bool waitReal(const std::function<bool()> &done, int timeoutMs = 15000);

// Lets sync loops against a real backend run: a second of fake time whenever `idle` finds no
// call under way, until `done`. False when `idle` gave up or `seconds` ran out first.
bool driveFakeTime(FakeClock &clock,
                   const std::function<bool()> &idle,
                   const std::function<bool()> &done,
                   int seconds = 60);

// What the fake network answers.
struct Answer
{
    int status = 200;
    QByteArray body;
    bool dropped = false; // a transport failure: no status at all
    bool stalls = false; // the status and `body` come, then nothing more, ever

    static Answer json(const Json &body, int status = 200);
    static Answer failure(int status, const QString &error);
    static Answer drop();
    // A 200 whose body stops after `begun`.
    static Answer stall(const QByteArray &begun);
};

struct FakeRequest
{
    QByteArray method;
    QString operation; // after the relay's or the auth service's address: "v2/sync", "token"
    QString query;
    std::optional<Json> body;
    QByteArray bytes; // the body as sent
    QByteArray authorization;
    Millis at; // fake time it was sent
    bool aborted = false; // the client gave up on it before it ended
};

class FakeReply;

// Answers every request through `answer`; a handler that gives nothing holds the request until
// the test releases it.
class FakeNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using Handler = std::function<std::optional<Answer>(const FakeRequest &)>;

    explicit FakeNetwork(const Clock &clock);
    ~FakeNetwork() override;

    Handler answer;
    std::vector<FakeRequest> requests;

    // The requests to one operation, and the held ones.
    std::vector<FakeRequest> to(const QString &operation, const QByteArray &method = {}) const;
    int heldCount() const;
    // Answers the oldest held request.
    void releaseOldest(const Answer &answer);
    // Ends every held request as dropped.
    void dropHeld();

protected:
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override;

private:
    const Clock &_clock;
    std::vector<QPointer<FakeReply>> _held;
};

// A session store in memory; clear() can be made to fail like a locked keychain.
class MemorySessionStore final : public api::SessionStore
{
public:
    QCoro::Task<std::optional<api::AccountSession>> read() override;
    QCoro::Task<> write(api::AccountSession session) override;
    QCoro::Task<> clear() override;

    std::optional<api::AccountSession> stored;
    bool failClear = false;
};

// The fake network's backend: relay at /functions/v1/relay, auth at /auth/v1.
api::BackendConfig fakeBackend();
// The invite host of fakeBackend().
inline const QString kInviteHost = QStringLiteral("dovel.example");

// How a test's central state makes its relay client: the desk "Test desk" of one fixed install,
// talking to `backend` over `network` (which outlives the clients) on `clock`.
std::function<std::shared_ptr<api::RelayClient>(api::TokenGetter)>
testRelay(const api::BackendConfig &backend, Clock &clock, QNetworkAccessManager *network);

// A session that needs no refresh for a day of fake time from `clock`'s start.
api::AccountSession sessionFor(const QString &userId, const QString &email, const Clock &clock);
// The auth service's reply for that session.
Json sessionReply(const api::AccountSession &session);

// Gestures wave, hug, cookie and kiss (partner-only); sparks "stars" and "rain".
Catalogue testCatalogue();

// A profile object with an id and a name.
Json person(const QString &id, const QString &name);
// A direct moment object.
Json moment(const QString &id,
            const QString &sender,
            const QString &recipient,
            double date,
            const QString &spark = {},
            const QString &text = {});

} // namespace df::testing

#pragma once
// A stand-in relay with signed-in users, and devices: each a relay client with its own secure
// storage and encryption engine, all on one fake clock that starts at the real time (the
// stand-in dates its tokens by the real clock) and moves only when a test says so.

#include "encryption/e2ee.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <df_api/df_failure.h>
#include <df_api/relay_client.h>
#include <df_crypto/crypto_failure.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <exception>
#include <memory>
#include <optional>
#include <standin_process.h>
#include <stdexcept>

namespace df::testing {

// The user-facing message of what `task` throws; empty when it succeeds.
template<typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const crypto::CryptoFailure &e) {
        return e.message();
    } catch (const crypto::FormatError &e) {
        return e.message();
    } catch (const api::DfFailure &e) {
        return e.message();
    }
    return {};
}

inline QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline const QRegularExpression kLinkCodeForm(
    QStringLiteral("^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{2}$"));
inline const QRegularExpression
    kRecoveryKeyForm(QStringLiteral("^([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}$"));

struct Device
{
    StandinUser user;
    std::shared_ptr<MemorySecureStorage> storage;
    std::shared_ptr<api::RelayClient> client;
    std::unique_ptr<E2ee> engine;

    QString keyEntry() const { return storage->entries().value(SecureKeyStore::keyName(user.id)); }
};

class E2eeWorld : public ::testing::Test
{
protected:
    std::shared_ptr<api::RelayClient> clientFor(const StandinUser &user)
    {
        const QString token = user.accessToken;
        return std::make_shared<api::RelayClient>(
            api::BackendConfig::build().withBaseUrl(standin.baseUrl()),
            QStringLiteral("Test device"),
            std::nullopt,
            [token] { return giveToken(token); },
            clock);
    }

    // A device of `user` with its own keychain (or the given one), its engine not started.
    std::unique_ptr<Device> device(const StandinUser &user,
                                   std::shared_ptr<MemorySecureStorage> storage = nullptr)
    {
        auto made = std::make_unique<Device>();
        made->user = user;
        made->storage = storage ? storage : std::make_shared<MemorySecureStorage>();
        made->client = clientFor(user);
        made->engine = std::make_unique<E2ee>(made->storage, clock);
        return made;
    }

    void start(Device &d) { await(d.engine->start(d.client, d.user.id)); }

    // A device whose engine has started, made new keys and had its recovery key saved.
    std::unique_ptr<Device> readyDevice(const StandinUser &user)
    {
        auto made = device(user);
        start(*made);
        if (made->engine->status() != E2eeStatus::showRecoveryKey)
            throw std::runtime_error("the engine did not make new keys");
        made->engine->recoveryKeySaved();
        return made;
    }

    // How many requests the stand-in logged for `method` on the relay path `operation`.
    int requestsTo(const QString &method, const QString &operation)
    {
        const QString path = QStringLiteral("/functions/v1/relay/") + operation;
        int count = 0;
        for (const StandinRequest &r : standin.requests())
            count += r.method == method && r.path == path;
        return count;
    }

    // A relay call made straight, past any client and engine.
    Json relay(const QByteArray &method,
               const QString &operation,
               const StandinUser &user,
               const Json &body = nullptr)
    {
        const auto [status, reply] = standin.relay(method, operation, user, body);
        if (status != 200)
            throw std::runtime_error("relay " + operation.toStdString() + " answered "
                                     + std::to_string(status) + ": " + reply.toStdString());
        return Json::parse(reply.toStdString());
    }

    // The moment with `id` in a reply's "moments" or "groupMoments".
    static Json momentIn(const Json &reply, const QString &id)
    {
        for (const char *list : { "moments", "groupMoments" }) {
            for (const Json &moment : reply.value(list, Json::array())) {
                if (moment.value("id", "") == id.toStdString())
                    return moment;
            }
        }
        throw std::runtime_error("no moment " + id.toStdString());
    }

    // The client's last sync reply, opened in place by its engine.
    static Json synced(Device &d)
    {
        await(d.client->sync());
        return *d.client->lastSync();
    }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
};

} // namespace df::testing

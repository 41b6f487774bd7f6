#pragma once
// An AccountAuth against a fresh stand-in, on a fake clock that starts at the real time (the
// stand-in dates its tokens by the real clock) and moves only when the test says so.

#include <QDateTime>
#include <df_api/account_auth.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

namespace df::testing {

inline const QString kPassword = QStringLiteral("correct horse 42");

class StandinAuth : public ::testing::Test
{
protected:
    api::BackendConfig config() const
    {
        return api::BackendConfig::build().withBaseUrl(standin.baseUrl());
    }

    // A new account, signed in at once.
    api::AccountSession signUpAtOnce(const QString &email)
    {
        standin.settings({ { "confirmSignups", false } });
        std::optional<api::AccountSession> session = await(auth.signUp(email, kPassword));
        if (!session)
            throw std::runtime_error("the stand-in asked for a code");
        return *session;
    }

    // The log entries of `path` (and `query`, when given).
    int requestsTo(const QString &path, const QString &query = {})
    {
        int count = 0;
        for (const StandinRequest &r : standin.requests())
            count += r.path == path && (query.isNull() || r.query == query);
        return count;
    }

    std::optional<QString> storedEntry()
    {
        const QString key = QString::fromLatin1(api::SecureSessionStore::kKey);
        if (!storage->entries().contains(key))
            return std::nullopt;
        return storage->entries().value(key);
    }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    api::AccountAuth auth { config(), std::make_shared<api::SecureSessionStore>(storage), clock };
};

} // namespace df::testing

#include "failure.h"

#include <df_api/account_session.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>

using df::Json;
using df::api::AccountSession;
using df::api::SecureSessionStore;

namespace {

const QString kKey = QStringLiteral("dovelfennet.session");

AccountSession sample()
{
    return AccountSession { QStringLiteral("access-1"),
                            QStringLiteral("refresh-1"),
                            1767225600.0,
                            QStringLiteral("7E0C6F0A-0000-4000-8000-000000000001"),
                            QStringLiteral("ana@example.org") };
}

} // namespace

TEST(AccountSession, StoredFormHasItsKeysInOrderAndReadsBack)
{
    const AccountSession session = sample();
    EXPECT_EQ(session.toJson().dump(),
              R"({"access_token":"access-1","refresh_token":"refresh-1","expires_at":1767225600.0,)"
              R"("user":{"id":"7E0C6F0A-0000-4000-8000-000000000001","email":"ana@example.org"}})");
    EXPECT_EQ(AccountSession::fromJson(session.toJson()), session);

    AccountSession bare = session;
    bare.expiresAt.reset();
    bare.email.reset();
    EXPECT_EQ(bare.toJson().dump(),
              R"({"access_token":"access-1","refresh_token":"refresh-1","expires_at":null,)"
              R"("user":{"id":"7E0C6F0A-0000-4000-8000-000000000001","email":null}})");
    EXPECT_EQ(AccountSession::fromJson(bare.toJson()), bare);
}

TEST(AccountSession, ReadsATokenReplyAndRefusesMissingOrMistypedFields)
{
    const Json reply = Json::parse(R"({"access_token":"a","token_type":"bearer","expires_in":3600,
        "expires_at":1767225600,"refresh_token":"r","user":{"id":"U1","email":"b@example.org",
        "aud":"authenticated"}})");
    const AccountSession session = AccountSession::fromJson(reply);
    EXPECT_EQ(session.accessToken, QStringLiteral("a"));
    EXPECT_EQ(session.refreshToken, QStringLiteral("r"));
    EXPECT_EQ(session.expiresAt, 1767225600.0);
    EXPECT_EQ(session.userId, QStringLiteral("U1"));
    EXPECT_EQ(session.email, QStringLiteral("b@example.org"));

    const char *damaged[] = {
        R"({"refresh_token":"r","user":{"id":"U1"}})",
        R"({"access_token":"a","user":{"id":"U1"}})",
        R"({"access_token":"a","refresh_token":"r"})",
        R"({"access_token":"a","refresh_token":"r","user":{}})",
        R"({"access_token":"a","refresh_token":"r","user":"U1"})",
        R"({"access_token":7,"refresh_token":"r","user":{"id":"U1"}})",
        R"({"access_token":"a","refresh_token":"r","user":{"id":1}})",
        R"({"access_token":"a","refresh_token":"r","expires_at":"soon","user":{"id":"U1"}})",
        R"({"access_token":"a","refresh_token":"r","user":{"id":"U1","email":5}})",
        R"(["a","r"])",
    };
    for (const char *text : damaged) {
        SCOPED_TRACE(text);
        EXPECT_THROW(AccountSession::fromJson(Json::parse(text)), df::api::DfFailure);
    }
}

TEST(SecureSessionStore, WritesReadsBackAndClearsTheSessionEntry)
{
    auto storage = std::make_shared<df::testing::MemorySecureStorage>();
    SecureSessionStore store(storage);
    EXPECT_EQ(df::testing::await(store.read()), std::nullopt);

    df::testing::await(store.write(sample()));
    EXPECT_EQ(storage->entries().value(kKey), QString::fromStdString(sample().toJson().dump()));
    EXPECT_EQ(df::testing::await(store.read()), sample());

    df::testing::await(store.clear());
    EXPECT_FALSE(storage->entries().contains(kKey));
    EXPECT_EQ(df::testing::await(store.read()), std::nullopt);
}

TEST(SecureSessionStore, ADamagedOrUnreachableEntryReadsAsNoSession)
{
    const char *damaged[] = {
        "not json at all",
        "",
        "[]",
        "null",
        R"({"access_token":"a","refresh_token":"r"})",
        R"({"access_token":"a","refresh_token":"r","user":{"id":null}})",
        R"({"access_token":"a","refresh_token":"r","user":{"id":"U1"})",
    };
    for (const char *text : damaged) {
        SCOPED_TRACE(text);
        auto storage = std::make_shared<df::testing::MemorySecureStorage>();
        storage->entries().insert(kKey, QString::fromUtf8(text));
        EXPECT_EQ(df::testing::await(SecureSessionStore(storage).read()), std::nullopt);
    }

    auto locked = std::make_shared<df::testing::MemorySecureStorage>();
    locked->entries().insert(kKey, QString::fromStdString(sample().toJson().dump()));
    locked->setLocked(true);
    EXPECT_EQ(df::testing::await(SecureSessionStore(locked).read()), std::nullopt);
}

TEST(SecureSessionStore, StorageFailuresOnWriteAndClearBecomeFailures)
{
    auto storage = std::make_shared<df::testing::MemorySecureStorage>();
    storage->setLocked(true);
    SecureSessionStore store(storage);
    for (auto failure :
         { df::testing::failureOf(store.write(sample())), df::testing::failureOf(store.clear()) }) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(
            failure->message(),
            QStringLiteral("Could not use this computer's keychain. Unlock it and try again."));
        EXPECT_EQ(failure->status(), std::nullopt);
    }
}

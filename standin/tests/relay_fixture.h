#pragma once
// Relay tests drive a fresh stand-in over HTTP as the client does: a bearer token from the auth
// service, JSON bodies, the device headers when a test names an install.

#include "standin_client.h"

#include <QDateTime>
#include <QUuid>
#include <df_testkit/testkit.h>

namespace df::testing {

using namespace Qt::StringLiterals;

class RelayTest : public ::testing::Test
{
protected:
    // A call with `user`'s token; a body goes out as JSON. `extra` headers are added last.
    Response call(const StandinUser &user,
                  const QByteArray &method,
                  const QString &operation,
                  const Json &body = nullptr,
                  const Headers &extra = {})
    {
        Headers headers { { "Authorization", "Bearer " + user.accessToken.toUtf8() } };
        if (!body.is_null())
            headers.append(qMakePair("Content-Type"_ba, "application/json"_ba));
        return client.send(method,
                           QStringLiteral("/functions/v1/relay/") + operation,
                           body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()),
                           headers + extra);
    }
    Json sync(const StandinUser &user)
    {
        const Response reply = call(user, "GET", "v2/sync");
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json;
    }
    // The ids of a snapshot list's items ("connections", "moments", ...), in order.
    static std::vector<std::string> ids(const Json &snapshot, const char *key)
    {
        std::vector<std::string> out;
        for (const Json &item : snapshot.at(key))
            out.push_back(item.at("id").get<std::string>());
        return out;
    }
    static std::string id(const StandinUser &user) { return user.id.toStdString(); }
    static std::string newId()
    {
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    }
    static double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

    StandinProcess standin;
    StandinClient client { standin };
};

// A refusal in the relay's shape: the status, a sentence and the reason code.
inline ::testing::AssertionResult
refused(const Response &reply, int status, const std::string &reason)
{
    if (reply.status == status && !reply.text("error").empty() && reply.text("reason") == reason)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << status << " " << reason << ", got "
                                         << reply.status << " " << reply.body.toStdString();
}

} // namespace df::testing

#pragma once
// Relay tests drive a fresh stand-in over HTTP as the client does: a bearer token from the auth
// service, JSON bodies, the device headers when a test names an install.

#include "standin_client.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QRandomGenerator>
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

// What a client publishes and uploads.
inline QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

inline QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A key record whose id is what the client computes: the first 12 bytes of SHA-256 over the
// two public keys.
inline Json keyRecord()
{
    const QByteArray enc = randomBytes(32);
    const QByteArray sig = randomBytes(32);
    const QByteArray kid = QCryptographicHash::hash(enc + sig, QCryptographicHash::Sha256).left(12);
    return { { "kid", base64Url(kid).toStdString() },
             { "enc", base64Url(enc).toStdString() },
             { "sig", base64Url(sig).toStdString() } };
}

inline QByteArray pngBytes(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(0x79, 0x61, 0x8a));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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

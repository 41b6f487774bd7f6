#pragma once
// The provider layer against a fresh df-standin that records request details, on a fake clock
// (the request bound is ours; the stand-in keeps real time).

#include "outcomes.h"
#include "rules_fixture.h"

#include <QNetworkAccessManager>
#include <df_fennet/fennet_providers.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

namespace df::testing {

class FennetStandin : public ::testing::Test
{
protected:
    static constexpr const char *kKeys[]
        = { "", "sk-openai-key-01", "sk-ant-key-0001", "AIza-gemini-key-1" };

    FennetStandin()
    {
        standin.recordDetails(true);
        user = standin.createUser(QStringLiteral("ann@example.com"));
        for (const fennet::FennetProviderKind kind : { fennet::FennetProviderKind::openai,
                                                       fennet::FennetProviderKind::anthropic,
                                                       fennet::FennetProviderKind::gemini }) {
            standin.fennet(QStringLiteral("keys"),
                           { { "provider", fennet::providerName(kind).toStdString() },
                             { "key", keyOf(kind).toStdString() } });
        }
        standin.clearRequests();
    }

    static QString keyOf(fennet::FennetProviderKind kind)
    {
        return QString::fromLatin1(kKeys[static_cast<int>(kind)]);
    }

    fennet::FennetRequest
    request(fennet::FennetProviderKind kind, const QString &line, bool draft = false) const
    {
        fennet::FennetRequest r;
        r.kind = kind;
        if (fennet::isOwnKey(kind)) {
            r.key = keyOf(kind);
            r.model = fennet::defaultModel(kind);
        } else {
            r.token = user.accessToken;
        }
        r.draft = draft;
        r.name = QStringLiteral("Ann");
        r.to = draft ? QStringLiteral("Bo") : QString();
        r.turns = { { "user", "hello" }, { "assistant", "Hi Ann!" }, { "user", line } };
        return r;
    }

    fennet::FennetReply run(const fennet::FennetRequest &request)
    {
        return await(providers.run(request));
    }

    // The sentence a failing run ends with, after a "!".
    QString failure(const fennet::FennetRequest &request)
    {
        return outcomeOf([&] { return run(request); }).text;
    }

    static QString pathOf(fennet::FennetProviderKind kind)
    {
        switch (kind) {
        case fennet::FennetProviderKind::hosted:
            return QStringLiteral("/functions/v1/fennet-chat");
        case fennet::FennetProviderKind::openai:
            return QStringLiteral("/v1/chat/completions");
        case fennet::FennetProviderKind::anthropic:
            return QStringLiteral("/v1/messages");
        case fennet::FennetProviderKind::gemini:
            return QStringLiteral("/v1beta/models/gemini-2.5-flash-lite:generateContent");
        }
        return {};
    }

    StandinProcess standin;
    StandinUser user;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    fennet::FennetRules rules = fennet::FennetRules::fromJson(shippedRulesText());
    QNetworkAccessManager network;
    fennet::FennetProviders providers { rules,
                                        QUrl(standin.baseUrl()
                                             + QStringLiteral("/functions/v1/fennet-chat")),
                                        fennet::FennetHosts::at(standin.baseUrl()),
                                        &network,
                                        clock };
};

} // namespace df::testing

#pragma once
// The assistant's four services: the hosted assistant function ("/functions/v1/fennet-chat",
// with the account's access token and a daily allowance of answers) and stand-ins for the OpenAI,
// Anthropic and Gemini APIs the user reaches with an own key. Each checks headers and bodies as
// its provider does (any key order, the documented optional fields, a missing, unknown or
// mistyped field refused with 400 in the provider's own error shape) and answers one JSON body
// whose text quotes the last user turn. Keys exist only once a test registers them:
//   POST /_dev/fennet/keys {"provider": "openai", "key": "...", "credit": true}
//   POST /_dev/fennet/allowance {"perDay": 3}
// A wrong key is refused as each provider does (401; Gemini 400 INVALID_ARGUMENT with the reason
// API_KEY_INVALID), a key without credit gets 402 and an unknown model 404.

#include "http.h"
#include "store.h"

#include <QDate>
#include <df_core/clock.h>
#include <map>

namespace df::standin {

class FennetService final : public Service
{
public:
    static constexpr int kDefaultPerDay = 20;
    static constexpr QStringView kHostedPath = u"/functions/v1/fennet-chat";

    FennetService(Store &store, Clock &clock);
    void addRoutes(Router &router) override;

    // The answer to a conversation whose last user turn is `last`.
    static QString chatReply(const QString &last);
    static QString draftReply(const QString &to, const QString &last);

private:
    struct Key
    {
        QString provider;
        bool credit = true;
    };

    Reply hosted(const Request &request);
    Reply openai(const Request &request);
    Reply anthropic(const Request &request);
    Reply gemini(const Request &request);
    Reply registerKey(const Request &request);
    Reply setAllowance(const Request &request);
    // The registered key of `provider`, or nothing.
    std::optional<Key> keyOf(const QString &provider, const QByteArray &key) const;

    Store &_store;
    Clock &_clock;
    std::map<QByteArray, Key> _keys;
    int _perDay = kDefaultPerDay;
    struct Used
    {
        QDate day;
        int count = 0;
    };
    std::map<QString, Used> _used; // by user id
};

} // namespace df::standin

#pragma once
// The sentences the user reads, and a reply or failure as one comparable value.

#include <df_fennet/fennet_providers.h>
#include <functional>

namespace df::testing {

inline const QString kNoAnswer
    = QStringLiteral("Fennet didn't have an answer. Try asking another way 🙈");
inline const QString kUnreachable
    = QStringLiteral("Couldn't reach the AI. Check your internet and try again.");
inline const QString kKeyRefused
    = QStringLiteral("That API key wasn't accepted. Check it in Fennet settings.");

struct Outcome
{
    QString text; // the reply's text, or "!" and the failure's sentence
    std::optional<qint64> remaining;
};

inline Outcome outcomeOf(const std::function<fennet::FennetReply()> &step)
{
    try {
        const fennet::FennetReply reply = step();
        return { reply.text, reply.remaining };
    } catch (const fennet::FennetError &error) {
        return { u'!' + error.message(), std::nullopt };
    }
}

} // namespace df::testing

/*
 * Lets relay client tests run without an account or real keys. FakeSealer notes each call in a
 * public list before acting on it. Opening edits the shared JSON in place, so the caller sees the
 * result through its own pointer. Sealing wraps the payload's serialised text in an envelope if
 * the target is in sealable, so a test fills that set before it sends.
 */
#pragma once
// Helpers for relay client tests: a fixed token and an encryption engine stand-in that marks what
// it opens and seals only for the recipients it is told about.

#include <QSet>
#include <df_api/account_auth.h>
#include <df_api/message_sealer.h>
#include <df_core/json_limits.h>
#include <vector>

namespace df::testing {

// Takes the token by value so that the coroutine frame owns a copy, even if the task outlives the
// getter that started it.
inline QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

inline api::TokenGetter fixedToken(const QString &token = QStringLiteral("test-token"))
{
    return [token] { return giveToken(token); };
}

class FakeSealer final : public api::MessageSealer
{
public:
    struct Sealing
    {
        QString kind; // "direct" or "circle"
        Json payload;
        QString itemId;
        QString target; // the recipient or the circle
    };

    QCoro::Task<> openReply(std::shared_ptr<Json> reply) override
    {
        openedReplies.push_back(reply);
        for (const char *key : { "moments", "groupMoments" }) {
            if (reply->contains(key) && (*reply)[key].is_array()) {
                for (Json &item : (*reply)[key])
                    open(item);
            }
        }
        if (reply->contains("moment"))
            open((*reply)["moment"]);
        co_return;
    }

    QCoro::Task<> openReminders(std::vector<std::shared_ptr<Json>> reminders) override
    {
        openedReminderLists.push_back(reminders);
        for (const std::shared_ptr<Json> &reminder : reminders) {
            // The envelope must be an object here, because value() throws on other JSON types,
            // null included.
            if (reminder->contains("envelope"))
                (*reminder)["text"] = "opened: " + (*reminder)["envelope"].value("sealed", "");
        }
        co_return;
    }

    QCoro::Task<std::optional<Json>>
    sealDirect(Json payload, QString itemId, QString recipientId) override
    {
        // Recorded before the key lookup, so a target that cannot be sealed for shows up in
        // sealings too.
        sealings.push_back({ QStringLiteral("direct"), payload, itemId, recipientId });
        co_return envelopeFor(recipientId, payload);
    }

    QCoro::Task<std::optional<Json>>
    sealCircle(QString circleId, Json payload, QString itemId) override
    {
        sealings.push_back({ QStringLiteral("circle"), payload, itemId, circleId });
        co_return envelopeFor(circleId, payload);
    }

    // Targets that have keys; anything else is sent plain.
    QSet<QString> sealable;
    std::vector<std::shared_ptr<Json>> openedReplies;
    std::vector<std::vector<std::shared_ptr<Json>>> openedReminderLists;
    std::vector<Sealing> sealings;

private:
    static void open(Json &item)
    {
        // A null envelope counts as no envelope, and the object test comes first so that numbers
        // or strings in a list are passed over.
        if (item.is_object() && item.contains("envelope") && !item["envelope"].is_null()) {
            item["gesture"] = "hug";
            item["text"] = "opened";
            item["sealed"] = true;
        }
    }

    std::optional<Json> envelopeFor(const QString &target, const Json &payload) const
    {
        // An empty result is how the engine tells the client that the target has no keys.
        if (!sealable.contains(target))
            return std::nullopt;
        return Json { { "v", 1 }, { "sealed", payload.dump() } };
    }
};

} // namespace df::testing

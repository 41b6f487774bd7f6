#pragma once
// One line of the assistant chat as it is shown and stored.

#include <QDateTime>
#include <QString>
#include <df_core/json_limits.h>
#include <optional>

namespace df::fennet {

struct FennetMessage
{
    QString id; // six lower-case hexadecimal digits
    QString role; // "user", "fennet" or "note"
    QString text; // for a draft: the message proposed for the friend
    QDateTime date; // local
    std::optional<QString> draftTo; // the friend's id, on drafts only
    std::optional<QString> draftToName; // the friend's display name when the draft was made
    std::optional<QString> draftState; // "open", "sent" or "discarded", on drafts only

    bool isDraft() const { return draftTo.has_value(); }

    // "id", "role", "text", "date" (ms since the epoch) and the draft keys only when present.
    Json toJson() const;
    // Nothing unless "id", "role" and "text" are strings, "date" a number that gives a valid
    // date-time (a real one is truncated toward zero), and each draft key missing, null or a
    // string.
    static std::optional<FennetMessage> fromJson(const Json &json);

    bool operator==(const FennetMessage &) const = default;
};

} // namespace df::fennet

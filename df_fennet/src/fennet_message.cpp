/*
 * Converts a chat line to and from JSON. Reading is strict about kinds: a required key that is
 * missing or of the wrong kind, or a draft key that is neither null nor a string, rejects the
 * whole line. Dates travel as milliseconds since the epoch, so the instant survives a change of
 * time zone and only its local reading differs.
 */
#include "df_fennet/fennet_message.h"

#include <cmath>

namespace df::fennet {
namespace {

std::optional<QString> string(const Json &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Missing or null: absent; a string: present; anything else: the read fails.
bool optionalString(const Json &json, const char *key, std::optional<QString> &out)
{
    const auto found = json.find(key);
    // `out` stays untouched here, so a fresh message keeps the field empty.
    if (found == json.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = QString::fromStdString(found->get<std::string>());
    return true;
}

// Beyond QDateTime's range a double no longer names a valid instant; far inside it.
constexpr double kMaxMillis = 8.64e15;

std::optional<QDateTime> dateOf(const Json &json)
{
    const auto found = json.find("date");
    if (found == json.end() || !found->is_number())
        return std::nullopt;
    qint64 ms = 0;
    if (found->is_number_float()) {
        const double value = std::trunc(found->get<double>());
        // The range is checked before the cast, because converting a double that qint64 cannot
        // hold is undefined. Truncation has come first: 12.9 gives 12 and -12.9 gives -12.
        if (!std::isfinite(value) || std::abs(value) > kMaxMillis)
            return std::nullopt;
        ms = static_cast<qint64>(value);
    } else if (found->is_number_unsigned()) {
        // Compared while still unsigned, since a value above the qint64 maximum would no longer be
        // the same number after the cast.
        if (found->get<std::uint64_t>() > std::uint64_t(kMaxMillis))
            return std::nullopt;
        ms = static_cast<qint64>(found->get<std::uint64_t>());
    } else {
        ms = found->get<qint64>();
        // Converted to double before abs, because the smallest qint64 has no positive counterpart.
        if (std::abs(double(ms)) > kMaxMillis)
            return std::nullopt;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

} // namespace

Json FennetMessage::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["role"] = role.toStdString();
    json["text"] = text.toStdString();
    json["date"] = date.toMSecsSinceEpoch();
    if (draftTo)
        json["draftTo"] = draftTo->toStdString();
    if (draftToName)
        json["draftToName"] = draftToName->toStdString();
    if (draftState)
        json["draftState"] = draftState->toStdString();
    return json;
}

std::optional<FennetMessage> FennetMessage::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    FennetMessage message;
    const std::optional<QString> id = string(json, "id");
    const std::optional<QString> role = string(json, "role");
    const std::optional<QString> text = string(json, "text");
    const std::optional<QDateTime> at = dateOf(json);
    if (!id || !role || !text || !at)
        return std::nullopt;
    message.id = *id;
    message.role = *role;
    message.text = *text;
    message.date = *at;
    // The fields are filled in place; if a later one fails, the half-filled message is dropped
    // with the return.
    if (!optionalString(json, "draftTo", message.draftTo)
        || !optionalString(json, "draftToName", message.draftToName)
        || !optionalString(json, "draftState", message.draftState))
        return std::nullopt;
    return message;
}

} // namespace df::fennet

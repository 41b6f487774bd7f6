/*
 * Turns the socket's text into checked frames and frames back into text. Reading either yields a
 * complete frame or nothing, so the client can use topic, event and payload without testing their
 * types again. Neither direction keeps any state.
 */
#include "realtime_frames.h"

namespace df::api {

namespace {

// Three outcomes: a missing or null ref is an empty text, a text is itself, and anything else,
// such as the number 5, is no value, which makes readFrame() reject the whole frame.
std::optional<QString> refOf(const Json &frame, const char *key)
{
    if (!frame.contains(key) || frame.at(key).is_null())
        return QString();
    if (!frame.at(key).is_string())
        return std::nullopt;
    return QString::fromStdString(frame.at(key).get<std::string>());
}

} // namespace

std::optional<Frame> readFrame(QByteArrayView bytes, const JsonLimits &limits)
{
    Json json;
    try {
        json = parseJson(bytes, limits);
    } catch (const JsonError &) {
        return std::nullopt;
    }
    if (!json.is_object() || !json.contains("topic") || !json.at("topic").is_string()
        || !json.contains("event") || !json.at("event").is_string() || !json.contains("payload")
        || !json.at("payload").is_object())
        return std::nullopt;
    const std::optional<QString> ref = refOf(json, "ref");
    const std::optional<QString> joinRef = refOf(json, "join_ref");
    if (!ref || !joinRef)
        return std::nullopt;
    return Frame { QString::fromStdString(json.at("topic").get<std::string>()),
                   QString::fromStdString(json.at("event").get<std::string>()),
                   std::move(json.at("payload")),
                   *ref,
                   *joinRef };
}

QString frameText(const QString &topic,
                  const QString &event,
                  Json payload,
                  const QString &ref,
                  const QString &joinRef)
{
    Json frame = Json::object();
    frame["topic"] = topic.toStdString();
    frame["event"] = event.toStdString();
    frame["payload"] = std::move(payload);
    frame["ref"] = ref.isEmpty() ? Json(nullptr) : Json(ref.toStdString());
    frame["join_ref"] = joinRef.isEmpty() ? Json(nullptr) : Json(joinRef.toStdString());
    // Bytes that are not valid UTF-8 are replaced, where dump() would otherwise throw.
    return QString::fromStdString(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace df::api

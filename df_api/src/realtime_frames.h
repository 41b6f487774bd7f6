#pragma once
// The realtime service's frames: JSON objects {"topic", "event", "payload", "ref", "join_ref"},
// read with caps and a check of their shape, and the event names both sides use.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <df_api/df_failure.h>
#include <df_core/clock.h>
#include <df_core/json_limits.h>
#include <optional>
#include <vector>

namespace df::api {

inline const QString kPhoenixTopic = QStringLiteral("phoenix");
// A channel's topic on the wire is this followed by its name: the service routes by it.
inline const QString kTopicPrefix = QStringLiteral("realtime:");
inline const QString kHeartbeatEvent = QStringLiteral("heartbeat");
inline const QString kJoinEvent = QStringLiteral("phx_join");
inline const QString kLeaveEvent = QStringLiteral("phx_leave");
inline const QString kReplyEvent = QStringLiteral("phx_reply");
inline const QString kErrorEvent = QStringLiteral("phx_error");
inline const QString kCloseEvent = QStringLiteral("phx_close");
inline const QString kBroadcastEvent = QStringLiteral("broadcast");
inline const QString kPresenceEvent = QStringLiteral("presence");
inline const QString kPresenceStateEvent = QStringLiteral("presence_state");
inline const QString kPresenceDiffEvent = QStringLiteral("presence_diff");
inline const QString kTokenEvent = QStringLiteral("access_token");

struct Frame
{
    QString topic;
    QString event;
    Json payload; // always an object
    QString ref; // empty when null
    QString joinRef; // empty when null
};

// The frame in `bytes`, or nothing when they are over the caps, not JSON, or not a frame: topic
// and event texts, payload an object, refs texts or null.
std::optional<Frame> readFrame(QByteArrayView bytes, const JsonLimits &limits);
// One frame as the text that goes out; empty refs go out as null.
QString frameText(const QString &topic,
                  const QString &event,
                  Json payload,
                  const QString &ref,
                  const QString &joinRef);

// The wait of the `index`-th retry in a row: its step, the last one repeating.
inline Millis stepOf(const std::vector<Millis> &steps, int index)
{
    if (steps.empty())
        return Millis(1'000);
    return steps[std::size_t(std::clamp(index, 0, int(steps.size()) - 1))];
}

// A push the service did not answer in time.
class RealtimeTimeout : public DfFailure
{
public:
    using DfFailure::DfFailure;
};

} // namespace df::api

#pragma once
// How the hostile-member tests write what a room's engine reported, and a deeply nested value.

#include <QString>
#include <df_watch/room_records.h>

namespace df::testing {

// One event as a short line: its kind and the fields a test compares.
inline QString describe(const df::watch::WatchEvent &event)
{
    using namespace df::watch;
    if (std::holds_alternative<PlaybackChanged>(event))
        return "PlaybackChanged";
    if (const auto *m = std::get_if<MediaChosen>(&event))
        return QStringLiteral("MediaChosen(%1 units)").arg(m->media.title.size());
    if (const auto *r = std::get_if<Reaction>(&event))
        return "Reaction " + r->from;
    if (const auto *av = std::get_if<AvChanged>(&event))
        return QStringLiteral("AvChanged mic=%1 cam=%2 screen=%3")
            .arg(av->mic)
            .arg(av->cam)
            .arg(av->screen);
    if (const auto *c = std::get_if<CallSignal>(&event))
        return "CallSignal " + c->from;
    if (std::holds_alternative<ActNotShared>(event))
        return "ActNotShared";
    return "PeerLeft " + std::get<PeerLeft>(event).from;
}

inline df::Json nested(int depth)
{
    df::Json value = 1;
    for (int i = 0; i < depth; ++i)
        value = df::Json { { "x", value } };
    return value;
}

} // namespace df::testing

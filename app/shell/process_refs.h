#pragma once
// The few long-lived objects that views far from main reach without being handed them: set once
// by main, never cleared.

#include <functional>
#include <qcoro/qcorotask.h>

namespace df {

class E2ee;
class ScheduledSends;
class WatchCenter;

struct ProcessRefs
{
    E2ee *e2ee = nullptr; // the encryption gate, the chat lock and the account page
    ScheduledSends *scheduledSends = nullptr; // the chat pane
    WatchCenter *watchCenter = nullptr; // the home screen, the sidebar, watch-together views
    std::function<QCoro::Task<>()> quit; // the floating panel's Quit
};

ProcessRefs &processRefs();

} // namespace df

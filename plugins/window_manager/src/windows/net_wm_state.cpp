#include "../net_wm_state.h"

namespace df::plugins {

// Windows keeps these states in the window's styles, which Qt's flags already set.
void setNetWmState(QWindow *, NetWmState, bool, bool) { }

bool compositingManagerRuns()
{
    return true;
}

} // namespace df::plugins

#include "kit/core_placement.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace df::kit {

int currentCore()
{
    return sched_getcpu();
}

qint64 currentThreadId()
{
    return syscall(SYS_gettid);
}

Cores allowedCores(qint64 thread)
{
    cpu_set_t set;
    Cores cores;
    if (sched_getaffinity(pid_t(thread), sizeof set, &set) != 0)
        return cores;
    for (size_t core = 0; core < cores.size() && core < CPU_SETSIZE; ++core)
        cores[core] = CPU_ISSET(core, &set);
    return cores;
}

void keepThreadOn(qint64 thread, const Cores &cores)
{
    if (cores.none())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t core = 0; core < cores.size() && core < CPU_SETSIZE; ++core) {
        if (cores[core])
            CPU_SET(core, &set);
    }
    // A refusal (the cores taken from the process meanwhile) leaves the thread where it may run.
    sched_setaffinity(pid_t(thread), sizeof set, &set);
}

} // namespace df::kit

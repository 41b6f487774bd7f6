#include "kit/core_placement.h"

// Where threads cannot be placed from here, they run where the system puts them.
namespace df::kit {

int currentCore()
{
    return -1;
}

qint64 currentThreadId()
{
    return 0;
}

Cores allowedCores(qint64)
{
    return {};
}

void keepThreadOn(qint64, const Cores &) { }

} // namespace df::kit

/*
 * Flushes C output streams first, since _exit would drop buffered output.
 */
#include "process_end.h"

#include <cstdio>
#include <unistd.h>

namespace df {

void endProcess()
{
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace df

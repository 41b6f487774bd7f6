#pragma once
// Where a thread runs: a helper thread that works while another waits for it is best kept on the
// waiting thread's core, where the work's memory is already in the caches and no other core has
// to be woken.

#include <QtGlobal>
#include <bitset>

namespace df::kit {

// A set of cores by number.
using Cores = std::bitset<1024>;

// The core the calling thread runs on at this moment, or -1 where the system does not say.
int currentCore();

// Names the calling thread for the functions below.
qint64 currentThreadId();

// The cores `thread` may run on; none where the system does not say.
Cores allowedCores(qint64 thread);

// Lets `thread` run only on `cores` from now on. Does nothing with no cores, or where the system
// offers no such choice.
void keepThreadOn(qint64 thread, const Cores &cores);

} // namespace df::kit

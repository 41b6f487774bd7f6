// A library loaded at run time whose thread-local variable lives in a block glibc takes from
// malloc for each thread that first touches it.
#include <cstdint>
#include <cstdlib>

namespace {
thread_local void *held = nullptr;
}

// Keeps a new block reachable only from this thread's variable; returns where the variable is.
extern "C" std::uintptr_t dfHoldInThreadLocal(std::size_t size)
{
    held = std::malloc(size);
    return reinterpret_cast<std::uintptr_t>(&held);
}

extern "C" void dfFreeThreadLocal()
{
    std::free(held);
    held = nullptr;
}

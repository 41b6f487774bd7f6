// Runs a fuzz target once over every file under the folders (or the files) it is given, in name
// order. The ordinary build links each target with this instead of libFuzzer, so the test suite
// replays every corpus without clang; a property that fails, a crash, or an input that makes the
// code hold more memory than libFuzzer would allow fails the replay.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

namespace {

// What one input may make the code hold at once through operator new. libFuzzer stops at its
// own limit (-malloc_limit_mb); the replay applies a tighter one, so that a small kept input
// still shows a reader that allocates far beyond what it was given.
constexpr std::size_t kMaxHeldBytes = 256u << 20;

std::atomic<std::size_t> held { 0 };
std::atomic<std::size_t> mostHeld { 0 };

} // namespace

void *operator new(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = held += malloc_usable_size(p);
    std::size_t most = mostHeld.load();
    while (now > most && !mostHeld.compare_exchange_weak(most, now)) { }
    return p;
}

void *operator new[](std::size_t size)
{
    return ::operator new(size);
}

void operator delete(void *p) noexcept
{
    if (!p)
        return;
    held -= malloc_usable_size(p);
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    ::operator delete(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    ::operator delete(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    ::operator delete(p);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            for (const auto &entry : fs::recursive_directory_iterator(given)) {
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
    }
    // An empty corpus would pass without trying anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs given\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());

    for (const fs::path &path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>() };
        std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
        // A buffer of exactly the input's size, as libFuzzer hands it, so that the sanitizers
        // see a read past its end.
        const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        mostHeld = held.load();
        const std::size_t before = held;
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
        if (mostHeld - before > kMaxHeldBytes) {
            std::fprintf(stderr,
                         "%s made the code hold %zu MiB at once\n",
                         path.c_str(),
                         (mostHeld - before) >> 20);
            return 1;
        }
    }
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}

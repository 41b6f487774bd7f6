// The leak check of the sanitized suite, run while a thread keeps the only pointer to a block in
// the thread-local block of a library loaded at run time, that block put by malloc 16 bytes into a
// page (where the runtime could take the allocator's header before it for glibc 2.19's layout).
// Qt's media plugin keeps such a block in the player tests; the check must neither fault nor call
// the held block a leak.

#include <QLibrary>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <df_build/paths.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sanitizer/lsan_interface.h>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;

TEST(SanitizedLeakCheck, ScansAThreadLocalBlockSixteenBytesIntoAPage)
{
    QLibrary library(df::paths::threadLocalHolder());
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using Hold = std::uintptr_t (*)(std::size_t);
    using Free = void (*)();
    const auto hold = reinterpret_cast<Hold>(library.resolve("dfHoldInThreadLocal"));
    const auto release = reinterpret_cast<Free>(library.resolve("dfFreeThreadLocal"));
    ASSERT_TRUE(hold && release);

    std::mutex lock;
    std::condition_variable wake;
    bool checked = false;
    // A fresh thread per try: its block comes from its own allocator cache, taken in order, so
    // small blocks are taken up to the page's last one and the thread's block comes next.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uintptr_t where = 0;
        bool placed = false;
        std::thread holder([&] {
            std::vector<void *> filler;
            filler.reserve(4096); // its own storage must not take small blocks in between
            for (int i = 0; i < 4096; ++i) {
                void *block = std::malloc(16);
                filler.push_back(block);
                if (reinterpret_cast<std::uintptr_t>(block) % kPage == kPage - 16)
                    break;
            }
            where = hold(100);
            for (void *block : filler)
                std::free(block);
            std::unique_lock guard(lock);
            placed = true;
            wake.notify_all();
            wake.wait(guard, [&] { return checked; });
            release();
        });
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [&] { return placed; });
        }
        const bool atSixteen = where % kPage == 16;
        int leaks = 0;
        if (atSixteen)
            leaks = __lsan_do_recoverable_leak_check();
        {
            std::lock_guard guard(lock);
            checked = true;
        }
        wake.notify_all();
        holder.join();
        checked = false;
        if (atSixteen) {
            EXPECT_EQ(leaks, 0) << "the block held in the thread-local variable was called a leak";
            return;
        }
    }
    GTEST_SKIP() << "no thread-local block landed 16 bytes into a page";
}

} // namespace

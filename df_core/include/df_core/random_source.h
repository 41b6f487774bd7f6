#pragma once
// Where random bytes come from. Production code asks RandomSource::system(), a cryptographically
// secure source; tests pass their own source so that ids come out as the test expects.

#include <cstddef>
#include <span>

namespace df {

class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // Fills every byte of `out`.
    virtual void fill(std::span<std::byte> out) = 0;

    // The process-wide secure source (QRandomGenerator::system()); safe from any thread.
    static RandomSource &system();
};

} // namespace df

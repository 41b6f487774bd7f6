#pragma once
// Shared by the fuzz targets: how a target states what must hold of any input, a random source
// whose bytes are fixed (so keys and codes are the same in every run), and the application object
// the readers that need an event loop or Qt's plugins run under.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <df_core/random_source.h>
#include <span>

// A property that fails is a finding: say which, and abort, so that libFuzzer keeps the input and
// a corpus replay fails.
#define DF_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace df::fuzz {

// Hands out start, start + 1, start + 2, ... (mod 256).
class FixedRandom final : public RandomSource
{
public:
    explicit FixedRandom(unsigned start)
        : _next(start)
    { }
    void fill(std::span<std::byte> out) override
    {
        for (std::byte &b : out)
            b = std::byte(_next++ & 0xff);
    }

private:
    unsigned _next;
};

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// One application object for the whole run; libFuzzer calls the target many times.
inline void startApplication(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
}

} // namespace df::fuzz

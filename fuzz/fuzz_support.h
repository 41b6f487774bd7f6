#pragma once
// Shared by the fuzz targets: how a target states what must hold of any input, and the
// application object the readers that need an event loop or Qt's plugins run under.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

#pragma once
// A test program's pixel checks run again on each of the drawing kit's pixel paths, so every
// path is checked on any machine that has it, not only the widest the machine has.

#include <array>
#include <df_motion/kit/pixel_path.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>

namespace df::kit {

inline void PrintTo(PixelPath path, std::ostream *out)
{
    *out << nameOf(path);
}

} // namespace df::kit

namespace df::testing {

// Every path, narrowest first: a test's table.
inline constexpr std::array kPixelPaths {
    kit::PixelPath::plain,
    kit::PixelPath::avx2,
    kit::PixelPath::avx512,
};

// A test's name for a path of the table.
std::string pixelPathName(const ::testing::TestParamInfo<kit::PixelPath> &path);

// Why a path is not checked here, where this processor lacks it; empty where it has it.
std::string missingPixelPath(kit::PixelPath path);

// Whether this test program's tests of `suites`, run again in a process of their own with the
// kit's pixel loops on `path`, all pass; each suite must run at least one test. What the program
// printed comes with a failure.
::testing::AssertionResult passOnPixelPath(kit::PixelPath path,
                                           std::initializer_list<const char *> suites);

} // namespace df::testing

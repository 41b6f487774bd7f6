// Which pixel path the kit's loops take, and the group layers' pixels on each path.
#include <df_motion/kit/pixel_path.h>
#include <df_motion/testing/pixel_paths.h>
#include <df_testkit/testkit.h>

namespace {

using df::kit::PixelPath;

// The first loop checks the choice, and the second checks that each path's name reads back as that
// path.
TEST(PixelPath, TakesThePathAskedForWhereTheProcessorHasIt)
{
    // The widest path is passed in instead of read from the processor, so these rows come out the
    // same on every machine.
    struct Case
    {
        const char *asked;
        PixelPath widest;
        PixelPath taken;
    };
    for (const Case &c : {
             // An empty request leaves the choice to the widest path, here avx512.
             Case { "", PixelPath::avx512, PixelPath::avx512 },
             Case { "plain", PixelPath::avx512, PixelPath::plain },
             Case { "avx2", PixelPath::avx512, PixelPath::avx2 },
             Case { "avx512", PixelPath::avx512, PixelPath::avx512 },
             Case { "avx2", PixelPath::avx2, PixelPath::avx2 },
             // More than the processor has, or no path at all: the widest it has.
             Case { "avx512", PixelPath::avx2, PixelPath::avx2 },
             Case { "avx2", PixelPath::plain, PixelPath::plain },
             Case { "AVX2", PixelPath::avx512, PixelPath::avx512 },
             Case { "avx", PixelPath::avx2, PixelPath::avx2 },
             Case { "avx2 ", PixelPath::avx2, PixelPath::avx2 },
         }) {
        SCOPED_TRACE(std::string("asked \"") + c.asked + "\" of " + df::kit::nameOf(c.widest));
        EXPECT_EQ(df::kit::pixelPathFor(c.asked, c.widest), c.taken);
    }
    for (const PixelPath path : df::testing::kPixelPaths)
        EXPECT_EQ(df::kit::pixelPathNamed(df::kit::nameOf(path)), path);
}

// The fixture adds no state; it exists to carry the path as the test parameter.
class GroupLayerPixels : public ::testing::TestWithParam<PixelPath>
{
};

TEST_P(GroupLayerPixels, HoldOnEachPixelPath)
{
    // The string is both the answer and the reason: empty means the path can run, and otherwise
    // the skip ends the test before anything is drawn.
    if (const std::string missing = df::testing::missingPixelPath(GetParam()); !missing.empty())
        GTEST_SKIP() << missing;
    EXPECT_TRUE(df::testing::passOnPixelPath(GetParam(), { "GroupLayer", "PaintInOnePiece" }));
}

// One instance per entry of kPixelPaths, so a path added to that list is covered here too.
INSTANTIATE_TEST_SUITE_P(PixelPaths,
                         GroupLayerPixels,
                         ::testing::ValuesIn(df::testing::kPixelPaths),
                         df::testing::pixelPathName);

} // namespace

// The kit's pixel checks on each pixel path: every path lays the pixels the checks ask for.
#include <df_motion/testing/pixel_paths.h>
#include <df_testkit/testkit.h>

namespace {

using df::kit::PixelPath;

// Empty because it only carries the parameter: TestWithParam hands each test its path through
// GetParam().
class KitPixels : public ::testing::TestWithParam<PixelPath>
{
};

TEST_P(KitPixels, HoldOnEachPixelPath)
{
    // An empty string means the path can be used; otherwise the text is the skip's reason, and
    // GTEST_SKIP returns before any check runs.
    if (const std::string missing = df::testing::missingPixelPath(GetParam()); !missing.empty())
        GTEST_SKIP() << missing;
    // These are test suite names, such as Cards and Actor in kit_pixels_test.cpp or Sweep in
    // kit_round_shades_test.cpp. They are plain strings, so renaming a suite there needs the same
    // change here.
    EXPECT_TRUE(df::testing::passOnPixelPath(GetParam(),
                                             { "ClippedLayer",
                                               "BlurredFill",
                                               "RadialLight",
                                               "LinearGradient",
                                               "TextBlock",
                                               "Words",
                                               "Cards",
                                               "Actor",
                                               "Scenery",
                                               "KitFrame",
                                               "TallShape",
                                               "Sweep",
                                               "LightDisc" }));
}

// GoogleTest needs the names pixelPathName gives to be unique.
INSTANTIATE_TEST_SUITE_P(PixelPaths,
                         KitPixels,
                         ::testing::ValuesIn(df::testing::kPixelPaths),
                         df::testing::pixelPathName);

} // namespace

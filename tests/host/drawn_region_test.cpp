#include "overlay/drawn_region.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RegionCase {
    std::string name;
    std::vector<ClickRect> drawn;
    double scale;
    double padding;
    std::vector<DeviceRect> expected;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class DrawnRegion : public ::testing::TestWithParam<RegionCase> {};

// The window of these cases: 1280 by 800 device pixels.
TEST_P(DrawnRegion, GrowsScalesRoundsOutwardAndClips) {
    const RegionCase& c = GetParam();
    EXPECT_EQ(drawn_region(c.drawn, c.scale, c.padding, 1280, 800), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnRegion,
    ::testing::Values(
        RegionCase{"plain", {{100, 40, 300, 80}}, 1.0, 0, {{100, 40, 300, 80}}},
        RegionCase{"padded_on_every_side", {{100, 40, 300, 80}}, 1.0, 12, {{88, 28, 324, 104}}},
        // Padding is CSS pixels: it scales with the rectangle.
        RegionCase{"scaled_with_its_padding", {{100, 40, 300, 80}}, 2.0, 10, {{180, 60, 640, 200}}},
        // Fractions widen to whole pixels: nothing drawn at an edge is cut off.
        RegionCase{"fractions_round_outward", {{10.5, 20.25, 30.5, 40.5}}, 1.5, 0, {{15, 30, 47, 62}}},
        RegionCase{"clipped_to_the_window",
                   {{-50, -20, 200, 100}, {1200, 700, 500, 500}},
                   1.0,
                   0,
                   {{0, 0, 150, 80}, {1200, 700, 80, 100}}},
        RegionCase{
            "wholly_outside_gives_nothing", {{-900, 10, 100, 100}, {1300, 10, 50, 50}, {10, 810, 5, 5}}, 1.0, 4, {}},
        // A crossing group just off the right edge, its padding reaching in: a sliver shows.
        RegionCase{"padding_reaches_in", {{1285, 100, 400, 60}}, 1.0, 12, {{1273, 88, 7, 84}}},
        RegionCase{"no_area_gives_nothing", {{10, 10, 0, 40}, {10, 10, 40, 0}, {10, 10, -5, 40}}, 1.0, 12, {}},
        RegionCase{"nan_gives_nothing", {{kNaN, 10, 40, 40}, {10, 10, kNaN, 40}, {10, kNaN, 40, 40}}, 1.0, 0, {}},
        // An endless element covers the window from where it starts; one that is endless
        // both ways has no edge to start from.
        RegionCase{
            "endless_to_the_window_edge", {{600, 300, kInf, 10}, {-kInf, 0, kInf, 10}}, 1.0, 0, {{600, 300, 680, 10}}},
        RegionCase{"bad_scale_counts_as_one", {{10, 10, 20, 20}}, 0.0, 0, {{10, 10, 20, 20}}},
        RegionCase{"order_and_overlaps_kept",
                   {{50, 50, 10, 10}, {0, 0, 100, 100}, {50, 50, 10, 10}},
                   1.0,
                   0,
                   {{50, 50, 10, 10}, {0, 0, 100, 100}, {50, 50, 10, 10}}},
        RegionCase{"nothing_drawn", {}, 1.0, 12, {}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(DrawnRegionScale, NegativeAndEndlessScalesCountAsOne) {
    const std::vector<ClickRect> drawn = {{10, 10, 20, 20}};
    const std::vector<DeviceRect> at_one = {{10, 10, 20, 20}};
    EXPECT_EQ(drawn_region(drawn, -2.0, 0, 100, 100), at_one);
    EXPECT_EQ(drawn_region(drawn, kInf, 0, 100, 100), at_one);
    EXPECT_EQ(drawn_region(drawn, kNaN, 0, 100, 100), at_one);
}

}  // namespace
}  // namespace orvandel

#include "framework/display_choice.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

struct DisplayCase {
    std::string name;
    DisplayFacts facts;
    std::optional<std::string> platform;
    bool says_note = false;
    bool fails = false;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class ChooseDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ChooseDisplay, PicksThePlatformOrRefusesTheStart) {
    const DisplayCase& c = GetParam();
    const DisplayChoice choice = choose_display(c.facts);
    EXPECT_EQ(choice.platform, c.platform);
    EXPECT_EQ(!choice.note.empty(), c.says_note) << choice.note;
    EXPECT_EQ(!choice.failure.empty(), c.fails) << choice.failure;
    if (c.fails) {
        EXPECT_NE(choice.failure.find("the display could not be opened"), std::string::npos);
    }
    if (c.says_note) {
        EXPECT_NE(choice.note.find("may not stay above other windows"), std::string::npos);
    }
    // Each is one line.
    EXPECT_EQ(choice.note.find('\n'), std::string::npos);
    EXPECT_EQ(choice.failure.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseDisplay,
    ::testing::Values(
        DisplayCase{"x11_alone", {std::nullopt, true, false}, "xcb"},
        // A Wayland session with its X server: X11, where the overlay stays on top.
        DisplayCase{"wayland_session_with_x11", {std::nullopt, true, true}, "xcb"},
        DisplayCase{"wayland_alone", {std::nullopt, false, true}, "wayland", true},
        DisplayCase{"nothing", {std::nullopt, false, false}, std::nullopt, false, true},
        // The user's choice stands, and nothing is said about it.
        DisplayCase{"user_wayland", {"wayland", true, true}, std::nullopt},
        DisplayCase{"user_xcb", {"xcb", true, false}, std::nullopt},
        DisplayCase{"user_xcb_unreachable", {"xcb", false, true}, std::nullopt, false, true},
        DisplayCase{"user_wayland_egl_unreachable", {"wayland-egl", true, false}, std::nullopt, false, true},
        DisplayCase{"user_list_one_reachable", {"wayland;xcb", true, false}, std::nullopt},
        DisplayCase{"user_list_none_reachable", {"wayland;xcb", false, false}, std::nullopt, false, true},
        // Platforms that need no display, or that we cannot check, are left to the toolkit.
        DisplayCase{"user_offscreen", {"offscreen", false, false}, std::nullopt},
        DisplayCase{"user_list_with_offscreen", {"xcb;offscreen", false, false}, std::nullopt}));

}  // namespace
}  // namespace orvandel

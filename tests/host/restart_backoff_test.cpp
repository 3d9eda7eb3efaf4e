/*
 * Checks RestartBackoff by moving a fake steady_clock time through steps of loaded and ended calls
 * and comparing the delay ended returns at each step. The cases show the delay starting at one
 * second and doubling while the page ends soon after loading, capped at sixty seconds. It keeps
 * doubling when the page ends without loading again, however long that takes, and drops back to
 * one second once a page has stayed up a full minute after loading.
 */
#include "framework/restart_backoff.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

using namespace std::chrono_literals;
using Clock = RestartBackoff::Clock;

// One step: the page finished loading (`load_after` after the previous end, when set) and
// then ended `up_for` later; `delay` is the wait the backoff answers.
struct Step {
    // When set, loaded is called that long after the previous end; when empty, the page never
    // finished loading before this end.
    std::optional<std::chrono::milliseconds> loaded_after;
    std::chrono::milliseconds up_for;
    std::chrono::milliseconds delay;
};

struct BackoffCase {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const BackoffCase& c, std::ostream* os) { *os << c.name; }

class RestartBackoffTest : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(RestartBackoffTest, AnswersTheDelays) {
    RestartBackoff backoff;
    // Time starts at the clock's epoch and only moves forward by each step's amounts.
    Clock::time_point now{};
    // The page counts as loaded at the start, so the first step measures its time up from here.
    backoff.loaded(now);
    int i = 0;
    for (const Step& step : GetParam().steps) {
        if (step.loaded_after) {
            now += *step.loaded_after;
            backoff.loaded(now);
        }
        now += step.up_for;
        // The step index in the message tells which delay in the run was wrong.
        EXPECT_EQ(backoff.ended(now).count(), step.delay.count()) << "step " << i;
        ++i;
    }
}

// Traced for the cap: 1, 2, 4, 8, 16 and 32 s, then doubling to 64 s is held at 60 s. For the
// minute case, 60 s up resets to 1 s, while 59 s up still doubles to 2 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartBackoffTest,
    ::testing::Values(BackoffCase{"doubles_for_a_page_that_dies_soon_after_coming_back",
                                  {{std::nullopt, 5s, 1s}, {2s, 1s, 2s}, {3s, 1s, 4s}, {5s, 1s, 8s}, {9s, 1s, 16s}}},
                      BackoffCase{"never_longer_than_a_minute",
                                  {{std::nullopt, 1s, 1s},
                                   {1s, 1s, 2s},
                                   {2s, 1s, 4s},
                                   {4s, 1s, 8s},
                                   {8s, 1s, 16s},
                                   {16s, 1s, 32s},
                                   {32s, 1s, 60s},
                                   {60s, 1s, 60s},
                                   {60s, 1s, 60s}}},
                      BackoffCase{"a_page_that_dies_while_loading_keeps_the_run",
                                  {{std::nullopt, 1s, 1s}, {std::nullopt, 10min, 2s}, {std::nullopt, 10min, 4s}}},
                      BackoffCase{"a_page_up_for_a_minute_starts_again_from_one_second",
                                  {{std::nullopt, 1s, 1s}, {1s, 1s, 2s}, {2s, 60s, 1s}, {1s, 59s, 2s}, {2s, 1min, 1s}}},
                      BackoffCase{"the_first_end_after_a_long_life_waits_one_second",
                                  {{std::nullopt, 3h, 1s}, {1s, 2s, 2s}}}),
    [](const ::testing::TestParamInfo<BackoffCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvandel

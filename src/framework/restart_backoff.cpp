#include "framework/restart_backoff.h"

#include <algorithm>

namespace orvandel {

std::chrono::milliseconds RestartBackoff::ended(Clock::time_point now) {
    // Only a page that came back and stayed up counts as steady; one that dies while loading
    // keeps the run going.
    if (up_since_ && now - *up_since_ >= kSteadyAfter) ends_in_a_row_ = 0;
    up_since_.reset();
    std::chrono::milliseconds delay = kFirstDelay;
    for (int i = 0; i < ends_in_a_row_ && delay < kLongestDelay; ++i) delay *= 2;
    ++ends_in_a_row_;
    return std::min(delay, kLongestDelay);
}

void RestartBackoff::loaded(Clock::time_point now) { up_since_ = now; }

}  // namespace orvandel

#pragma once
// How long to wait before loading again a page whose renderer process ended: 1 s, then twice
// as long after each further end, at most 60 s, so a renderer that keeps dying is never
// restarted in a tight loop. A page that has stayed up for a minute starts again from 1 s.

#include <chrono>
#include <optional>

namespace orvandel {

class RestartBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kLongestDelay{60000};
    static constexpr std::chrono::milliseconds kSteadyAfter{60000};

    // The renderer ended at `now`: the delay before the next load.
    std::chrono::milliseconds ended(Clock::time_point now);
    // The page finished loading again at `now`.
    void loaded(Clock::time_point now);

private:
    int ends_in_a_row_ = 0;
    std::optional<Clock::time_point> up_since_;
};

}  // namespace orvandel

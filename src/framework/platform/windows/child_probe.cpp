/*
 * Windows answers no probe in a child process: always nullopt.
 */
#include "framework/platform/child_probe.h"

namespace orvandel {

std::optional<bool> answer_in_child_process(const std::function<bool()>&, bool, std::chrono::milliseconds) {
    return std::nullopt;
}

}  // namespace orvandel

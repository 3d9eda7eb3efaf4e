#pragma once
// Answers a yes-or-no question in a short-lived child process, so that whatever the question
// loads (a graphics driver, say) never enters this process.

#include <chrono>
#include <functional>
#include <optional>

namespace orvandel {

// Runs `question` in a child and returns its answer; `on_failure` when the child fails, dies or
// takes longer than `timeout` (it is then killed). nullopt where this platform has no such
// child. Call while this process runs no other thread.
std::optional<bool> answer_in_child_process(const std::function<bool()>& question, bool on_failure,
                                            std::chrono::milliseconds timeout);

}  // namespace orvandel

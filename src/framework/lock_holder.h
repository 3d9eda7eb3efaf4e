#pragma once
// Who a lock file names as its holder, and whether that holder is a running copy of the program
// that wrote it. The file is the toolkit's lock format: the holder's process id, its program's
// name, the host name, then (optionally) the machine's and the boot's ids, one a line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel {

struct LockHolder {
    std::int64_t pid = 0;
    std::string program;
    std::string host;
    std::string machine;  // empty when not written
    std::string boot;     // empty when not written
};

// None for an empty, cut-off or garbled file.
std::optional<LockHolder> parse_lock_holder(std::string_view content);

struct ThisMachine {
    std::string host;
    std::string machine;
    std::string boot;
    // The name of the program a process runs now: none when no such process runs, an empty
    // text when it runs but cannot be looked at (another user's).
    std::function<std::optional<std::string>(std::int64_t pid)> program_of;
};

// Whether the holder may still be running and holding the lock. A holder on another machine
// cannot be checked from here and counts as running.
bool holder_may_run(const LockHolder& holder, const ThisMachine& here);

}  // namespace orvandel

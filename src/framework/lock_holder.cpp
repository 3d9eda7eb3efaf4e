#include "framework/lock_holder.h"

#include <charconv>
#include <vector>

namespace orvandel {

namespace {

constexpr size_t kMaxLine = 1024;

bool printable(std::string_view line) {
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return line.size() <= kMaxLine;
}

}  // namespace

std::optional<LockHolder> parse_lock_holder(std::string_view content) {
    // Every line ends with its newline: a file cut short by a crash has no holder.
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(content.substr(0, end));
        content.remove_prefix(end + 1);
    }
    if (lines.size() < 3 || lines.size() > 5) return std::nullopt;
    for (std::string_view line : lines) {
        if (!printable(line)) return std::nullopt;
    }
    LockHolder holder;
    const std::string_view pid = lines[0];
    if (pid.empty() || pid.front() == '0' || pid.front() == '+' || pid.front() == '-') return std::nullopt;
    const auto [rest, error] = std::from_chars(pid.data(), pid.data() + pid.size(), holder.pid);
    if (error != std::errc() || rest != pid.data() + pid.size() || holder.pid <= 0) return std::nullopt;
    if (lines[1].empty()) return std::nullopt;
    holder.program = lines[1];
    holder.host = lines[2];
    if (lines.size() > 3) holder.machine = lines[3];
    if (lines.size() > 4) holder.boot = lines[4];
    return holder;
}

bool holder_may_run(const LockHolder& holder, const ThisMachine& here) {
    if (holder.host != here.host) return true;
    if (!holder.machine.empty() && !here.machine.empty() && holder.machine != here.machine) return true;
    // Its process id belongs to an earlier boot of this machine.
    if (!holder.boot.empty() && !here.boot.empty() && holder.boot != here.boot) return false;
    const std::optional<std::string> running = here.program_of ? here.program_of(holder.pid) : std::string();
    if (!running) return false;
    // A process that cannot be looked at may be the holder; a different program under its
    // id is not.
    return running->empty() || *running == holder.program;
}

}  // namespace orvandel

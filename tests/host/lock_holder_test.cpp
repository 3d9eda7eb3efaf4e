/*
 * Checks two lock-file helpers through table-driven gtest cases: parse_lock_holder, which turns
 * the file's text into a LockHolder or none, and holder_may_run, which decides from a holder and a
 * ThisMachine whether that holder still counts as running. Each case struct carries a name that
 * PrintTo hands to gtest, so a failure names the case rather than its raw content. The run cases
 * answer process lookups from a fixed map, so the result never depends on what really runs on the
 * test machine.
 */
#include "framework/lock_holder.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

// One input text and the pid it must yield.
struct ParseCase {
    std::string name;
    std::string content;
    std::optional<std::int64_t> pid;  // none: no holder can be read
};

// Prints only the name, so a case such as "zeros" with sixteen NUL bytes shows readably in a
// failure.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseLockHolder : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLockHolder, ReadsTheHolderOrNone) {
    const ParseCase& c = GetParam();
    const std::optional<LockHolder> holder = parse_lock_holder(c.content);
    // ASSERT stops the test on a mismatch, so c.pid is dereferenced below only when a holder was
    // expected and produced.
    ASSERT_EQ(holder.has_value(), c.pid.has_value());
    if (holder) {
        // Only the pid is compared; the other parsed lines are not checked here.
        EXPECT_EQ(holder->pid, *c.pid);
    }
}

// The accepted cases have three or five newline-ended lines, and an empty third line is allowed,
// while an empty second line is not. A missing final newline is rejected even with three fields
// present. The first line must be plain positive decimal: zero, a sign, a trailing space or twenty
// nines (more than the 19 digits an int64 holds) all give none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLockHolder,
    ::testing::Values(ParseCase{"full", "13273\norvandel\nvm\n3d12\n5e84\n", 13273},
                      ParseCase{"three_lines", "42\norvandel\nvm\n", 42},
                      ParseCase{"empty_host", "42\norvandel\n\n", 42},
                      // What a power loss or a crash right after the start can leave.
                      ParseCase{"empty", "", std::nullopt}, ParseCase{"cut_off", "13273\norvan", std::nullopt},
                      ParseCase{"no_last_newline", "42\norvandel\nvm", std::nullopt},
                      ParseCase{"zeros", std::string(16, '\0'), std::nullopt},
                      ParseCase{"garbage",
                                "\x7f"
                                "ELF\x02\x01\n\n\n",
                                std::nullopt},
                      ParseCase{"words", "hello world\nfoo\nbar\n", std::nullopt},
                      ParseCase{"pid_zero", "0\norvandel\nvm\n", std::nullopt},
                      ParseCase{"pid_negative", "-5\norvandel\nvm\n", std::nullopt},
                      ParseCase{"pid_plus", "+5\norvandel\nvm\n", std::nullopt},
                      ParseCase{"pid_too_large", "99999999999999999999\norvandel\nvm\n", std::nullopt},
                      ParseCase{"pid_with_space", "42 \norvandel\nvm\n", std::nullopt},
                      ParseCase{"no_program", "42\n\nvm\n", std::nullopt},
                      ParseCase{"too_few_lines", "42\norvandel\n", std::nullopt},
                      ParseCase{"too_many_lines", "42\na\nb\nc\nd\ne\n", std::nullopt},
                      ParseCase{"control_character",
                                "42\norv\x01"
                                "andel\nvm\n",
                                std::nullopt}));

// One holder and whether holder_may_run must answer true for it.
struct RunCase {
    std::string name;
    LockHolder holder;
    bool may_run;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class HolderMayRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(HolderMayRun, OnlyARunningCopyOrOneThatCannotBeCheckedHolds) {
    // Process 100 runs orvandel, 200 another program, 300 someone else's; no other runs.
    const std::map<std::int64_t, std::string> running = {{100, "orvandel"}, {200, "bash"}, {300, ""}};
    // Only program_of is consulted for processes, so pid 555 is unknown and pid 300 has an empty
    // name.
    const ThisMachine here{.host = "vm",
                           .machine = "m1",
                           .boot = "b1",
                           .program_of = [&running](std::int64_t pid) -> std::optional<std::string> {
                               auto it = running.find(pid);
                               // An unknown pid gives none, which the "gone" case expects to mean
                               // the holder no longer runs.
                               if (it == running.end()) return std::nullopt;
                               // Pid 300 returns an empty name, which the "another_users_process"
                               // case still expects to hold.
                               return it->second;
                           }};
    EXPECT_EQ(holder_may_run(GetParam().holder, here), GetParam().may_run);
}

// Holders naming another host, or the same host name with another machine, are expected to hold
// although pid 555 is unknown. A different boot on the same machine does not hold even though pid
// 100 runs orvandel. The old-format holder, with its last two fields empty, holds when its pid
// runs orvandel.
INSTANTIATE_TEST_SUITE_P(
    Cases, HolderMayRun,
    ::testing::Values(RunCase{"running_copy", {100, "orvandel", "vm", "m1", "b1"}, true},
                      RunCase{"running_copy_old_format", {100, "orvandel", "vm", "", ""}, true},
                      RunCase{"gone", {555, "orvandel", "vm", "m1", "b1"}, false},
                      RunCase{"id_reused_by_another_program", {200, "orvandel", "vm", "m1", "b1"}, false},
                      RunCase{"another_users_process", {300, "orvandel", "vm", "m1", "b1"}, true},
                      RunCase{"earlier_boot", {100, "orvandel", "vm", "m1", "b0"}, false},
                      RunCase{"another_host", {555, "orvandel", "elsewhere", "m2", "b9"}, true},
                      RunCase{"same_name_another_machine", {555, "orvandel", "vm", "m2", "b9"}, true}));

}  // namespace
}  // namespace orvandel

/*
 * Tests how the engine's flag string is built from the user's own flags and ours, and how that
 * string reaches the environment. with_engine_arguments is checked as a pure function over a table
 * of cases. merge_engine_arguments_into_environment returns a ScopedEnvironment guard: the
 * variable changes only while the guard lives, and is put back when the guard dies.
 * ScopedEnvironment is also checked on its own, including a move and a variable that was unset
 * before it.
 */
#include "framework/engine_flags.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

// One merge case: user is the variable's text as the user left it, ours the flags to add, merged
// the exact string expected.
struct FlagsCase {
    std::string name;
    std::string user;
    std::vector<std::string> ours;
    std::string merged;
};

// Lets a failing parameter print as its case name instead of the struct's bytes.
void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class WithEngineArguments : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(WithEngineArguments, KeepsTheUsersFlagsAndAddsOurs) {
    const FlagsCase& c = GetParam();
    EXPECT_EQ(with_engine_arguments(c.user, c.ours), c.merged);
}

// The table covers these rules. A switch the user already gave keeps the user's value. A name is
// matched as a whole, so "--renderer-process-limit-x" is another switch. Our --disable-features
// entries join the user's last such list. Entries the user turns on, or already turns off, are
// dropped from ours. An empty or valueless user list gives way to ours. The name generator needs
// each name to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithEngineArguments,
    ::testing::Values(
        FlagsCase{"appended",
                  "--enable-logging --v=1",
                  {"--renderer-process-limit=1"},
                  "--enable-logging --v=1 --renderer-process-limit=1"},
        FlagsCase{"empty_variable", "", {"--renderer-process-limit=1", "--x"}, "--renderer-process-limit=1 --x"},
        FlagsCase{"trailing_space", "--v=1 ", {"--x"}, "--v=1 --x"},
        FlagsCase{"users_value_stands",
                  "--renderer-process-limit=3 --v=1",
                  {"--renderer-process-limit=1"},
                  "--renderer-process-limit=3 --v=1"},
        FlagsCase{"prefix_is_another_switch",
                  "--renderer-process-limit-x=3",
                  {"--renderer-process-limit=1"},
                  "--renderer-process-limit-x=3 --renderer-process-limit=1"},
        FlagsCase{"nothing_of_ours", "--v=1", {}, "--v=1"},
        FlagsCase{"feature_list_appended", "--v=1", {"--disable-features=A,B"}, "--v=1 --disable-features=A,B"},
        // The engine reads the last list only: ours join the user's.
        FlagsCase{"feature_lists_add_up",
                  "--disable-features=X --v=1",
                  {"--disable-features=A"},
                  "--disable-features=X,A --v=1"},
        FlagsCase{"last_of_the_users_lists",
                  "--disable-features=X --disable-features=Y",
                  {"--disable-features=A"},
                  "--disable-features=X --disable-features=Y,A"},
        FlagsCase{"feature_the_user_turns_on_stays_on",
                  "--enable-features=A:p/1,C",
                  {"--disable-features=A,B"},
                  "--enable-features=A:p/1,C --disable-features=B"},
        FlagsCase{"feature_the_user_turns_off_is_not_named_twice",
                  "--disable-features=B<Trial",
                  {"--disable-features=B"},
                  "--disable-features=B<Trial"},
        FlagsCase{
            "empty_user_list", "--disable-features= --v=1", {"--disable-features=A"}, "--disable-features=A --v=1"},
        FlagsCase{
            "user_list_without_value", "--disable-features", {"--disable-features=A,B"}, "--disable-features=A,B"}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return info.param.name; });

// With the variable unset the guard writes nothing, even with flags to add. With it set, the
// merged string holds only while the guard lives.
TEST(MergeEngineArgumentsIntoEnvironment, OnlyWhenTheUserSetTheVariableAndOnlyForAWhile) {
    ::unsetenv(kChromiumFlagsVariable);
    {
        // Nothing of ours is added to a variable the user never set.
        ScopedEnvironment merged = merge_engine_arguments_into_environment({"--renderer-process-limit=1"});
        EXPECT_EQ(std::getenv(kChromiumFlagsVariable), nullptr);
    }
    // A guard that changed nothing leaves the variable unset when it dies.
    EXPECT_EQ(std::getenv(kChromiumFlagsVariable), nullptr);

    ::setenv(kChromiumFlagsVariable, "--enable-logging", 1);
    {
        ScopedEnvironment merged = merge_engine_arguments_into_environment({"--renderer-process-limit=1"});
        // The user's flags come first, and ours are appended after a single space.
        EXPECT_STREQ(std::getenv(kChromiumFlagsVariable), "--enable-logging --renderer-process-limit=1");
    }
    // Programs launched later get the user's own flags.
    EXPECT_STREQ(std::getenv(kChromiumFlagsVariable), "--enable-logging");
    ::unsetenv(kChromiumFlagsVariable);
}

// Both guards die at the closing brace. Whatever order the destructors run in, the variable must
// end unset, as it was before the first guard.
TEST(ScopedEnvironmentTest, PutsBackAnUnsetVariableAsUnset) {
    ::unsetenv("ORVANDEL_TEST_VARIABLE");
    {
        ScopedEnvironment set("ORVANDEL_TEST_VARIABLE", "none");
        EXPECT_STREQ(std::getenv("ORVANDEL_TEST_VARIABLE"), "none");
        // The value must survive the move, so the moved-from guard may not restore anything at
        // this point.
        ScopedEnvironment moved = std::move(set);
        EXPECT_STREQ(std::getenv("ORVANDEL_TEST_VARIABLE"), "none");
    }
    EXPECT_EQ(std::getenv("ORVANDEL_TEST_VARIABLE"), nullptr);
}

}  // namespace
}  // namespace orvandel

/*
 * Tests SystemAutostart, which writes, checks and removes a desktop entry in the autostart folder
 * under XDG_CONFIG_HOME. Every test points that variable at a fresh temporary folder in SetUp and
 * restores it in TearDown, so entry() names the exact file the service handles. The cases cover
 * the exact entry text and the quoting of the Exec path, entries switched off by the desktop,
 * refusal of a program path that is not absolute, and failures on a full disk, under a file size
 * limit and in a read-only folder. In each failure case the existing entry stays as it was and no
 * extra file is left. Tests that need SmallDisk skip when it cannot be mounted.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "framework/scoped_environment.h"
#include "framework/services/autostart.h"
#include "support/read_text.h"
#include "support/small_disk.h"

using orvandel::SystemAutostart;
using orvandel::testing_support::read_text;
using orvandel::testing_support::SmallDisk;
namespace fs = std::filesystem;

namespace {

// Names are sorted so two listings of the same folder compare equal whatever order the directory
// iteration returns.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the Exec line without its newline. The search includes the preceding newline so the key
// only matches at the start of a line. When no newline follows, end is npos and substr simply
// takes the rest.
std::string exec_line(const std::string& entry) {
    const std::size_t start = entry.find("\nExec=");
    if (start == std::string::npos) return {};
    const std::size_t end = entry.find('\n', start + 1);
    return entry.substr(start + 1, end - start - 1);
}

class AutostartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        config_home_set_ = orvandel::ScopedEnvironment("XDG_CONFIG_HOME", config_home().c_str());
    }
    // Restoring here keeps the temporary XDG_CONFIG_HOME from leaking into later tests.
    void TearDown() override { config_home_set_.restore(); }

    fs::path config_home() const { return fs::path(temp_.path().toStdString()) / "config"; }
    fs::path entry() const { return config_home() / "autostart" / "com.example.orvandel.desktop"; }

    QTemporaryDir temp_;
    orvandel::ScopedEnvironment config_home_set_;
};

TEST_F(AutostartTest, EnableQueryDisable) {
    SystemAutostart autostart("com.example.orvandel", "/opt/orvandel/bin/orvandel", "Orvandel");
    auto before = autostart.is_enabled();
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_FALSE(before.value());

    ASSERT_TRUE(autostart.enable().ok());  // also creates the autostart folder
    auto enabled = autostart.is_enabled();
    ASSERT_TRUE(enabled.ok());
    EXPECT_TRUE(enabled.value());
    EXPECT_EQ(read_text(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Orvandel\n"
              "Exec=\"/opt/orvandel/bin/orvandel\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");

    ASSERT_TRUE(autostart.enable().ok());  // enabling twice keeps one entry
    // Counts every file in the autostart folder, so a second entry or a leftover file would fail
    // this.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(autostart.disable().ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart.is_enabled().value());
    EXPECT_TRUE(autostart.disable().ok());  // nothing to remove is fine
}

// Inside the quotes, a double quote, backtick, dollar sign or backslash gets a backslash, and that
// backslash is itself doubled in the file. So a"b is written as a\\"b and one backslash becomes
// four. A percent sign is doubled, and non-ASCII letters pass unchanged.
TEST_F(AutostartTest, ExecQuotesThePathPerDesktopEntryRules) {
    struct Case {
        std::string executable;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/My Apps/orvandel", "Exec=\"/opt/My Apps/orvandel\""},
        {"/opt/a\"b/orvandel", "Exec=\"/opt/a\\\\\"b/orvandel\""},
        {"/opt/$HOME/`x`/orvandel", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/orvandel\""},
        {"/opt/a\\b/orvandel", "Exec=\"/opt/a\\\\\\\\b/orvandel\""},
        {"/opt/100%/orvandel", "Exec=\"/opt/100%%/orvandel\""},
        {"/opt/caffè/orvandel", "Exec=\"/opt/caffè/orvandel\""},
    };
    for (const Case& c : cases) {
        SystemAutostart autostart("com.example.orvandel", c.executable);
        ASSERT_TRUE(autostart.enable().ok()) << c.executable;
        EXPECT_EQ(exec_line(read_text(entry())), c.exec) << c.executable;
    }
}

TEST_F(AutostartTest, EntrySwitchedOffByTheDesktopCountsAsDisabled) {
    SystemAutostart autostart("com.example.orvandel", "/usr/bin/orvandel");
    // Either of the two switch-off keys makes is_enabled report false, and enable then writes a
    // full entry again.
    for (const char* off : {"X-GNOME-Autostart-enabled=false", "Hidden=true"}) {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Orvandel\nExec=/usr/bin/orvandel\n"
                               << off << "\n";
        EXPECT_FALSE(autostart.is_enabled().value()) << off;
        ASSERT_TRUE(autostart.enable().ok());  // enabling rewrites the entry
        EXPECT_TRUE(autostart.is_enabled().value()) << off;
    }
}

TEST_F(AutostartTest, EnableNeedsAnAbsoluteExecutable) {
    // An empty string, a bare name and a relative path are all refused with the same error, and no
    // entry file is created.
    for (const char* executable : {"", "orvandel", "bin/orvandel"}) {
        SystemAutostart autostart("com.example.orvandel", executable);
        auto result = autostart.enable();
        ASSERT_FALSE(result.ok()) << executable;
        EXPECT_EQ(result.error(), "program path unknown");
        EXPECT_FALSE(fs::exists(entry()));
    }
}

TEST_F(AutostartTest, UnwritableFolderFails) {
    fs::create_directories(config_home());
    // A regular file takes the folder's place, so creating the autostart folder fails.
    std::ofstream(config_home() / "autostart") << "";  // a file where the folder should be
    SystemAutostart autostart("com.example.orvandel", "/usr/bin/orvandel");
    auto result = autostart.enable();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "start-at-logon folder could not be created");
}

// An entry the desktop switched off, as it stands before the user ticks the box again.
constexpr const char* kSwitchedOff = "[Desktop Entry]\nType=Application\nExec=/usr/bin/orvandel\nHidden=true\n";

TEST_F(AutostartTest, OnAFullDiskEnableFailsAndLeavesTheEntryAsItWas) {
    for (const bool had_entry : {false, true}) {
        SCOPED_TRACE(had_entry ? "over an entry switched off" : "with no entry");
        // Mounts a small disk on the autostart folder, so each pass of the loop starts from an
        // empty folder there.
        SmallDisk disk(entry().parent_path());
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        if (had_entry) std::ofstream(entry()) << kSwitchedOff;
        disk.fill();
        // Taken after the disk is filled, so comparing it after enable shows that enable left no
        // staging file behind.
        const std::vector<std::string> files = files_in(entry().parent_path());
        SystemAutostart autostart("com.example.orvandel", "/usr/bin/orvandel");

        auto result = autostart.enable();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "start-at-logon entry could not be written");
        EXPECT_EQ(files_in(entry().parent_path()), files);  // no staging file left behind
        if (had_entry) EXPECT_EQ(read_text(entry()), kSwitchedOff);
        auto enabled = autostart.is_enabled();
        ASSERT_TRUE(enabled.ok());
        // is_enabled still succeeds, and it reports false both with no entry and with the
        // switched-off one left in place.
        EXPECT_FALSE(enabled.value());
    }
}

TEST_F(AutostartTest, AnEntryCutShortPartWayIsNeverInstalled) {
    // A file size limit lets the first bytes in and refuses the rest, as a disk filling up does.
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << kSwitchedOff;
    SystemAutostart autostart("com.example.orvandel", "/usr/bin/orvandel");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // A 20-byte limit lets the start of the new entry be written and refuses the rest.
    small.rlim_cur = 20;
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of ending the
    // process. The limit and the handler are put back right after enable, before any assertion
    // could leave the test early.
    auto* const previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = autostart.enable();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "start-at-logon entry could not be written");
    EXPECT_EQ(read_text(entry()), kSwitchedOff);
    // The folder still holds only the original entry, so no partly written file was left next to
    // it.
    EXPECT_EQ(files_in(entry().parent_path()), std::vector<std::string>{"com.example.orvandel.desktop"});
    EXPECT_FALSE(autostart.is_enabled().value());
}

TEST_F(AutostartTest, InAReadOnlyFolderChangesFailAndTheEntryStaysWhatItWas) {
    for (const bool had_entry : {false, true}) {
        SCOPED_TRACE(had_entry ? "enabled before" : "with no entry");
        SmallDisk disk(entry().parent_path());
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        SystemAutostart autostart("com.example.orvandel", "/usr/bin/orvandel");
        if (had_entry) ASSERT_TRUE(autostart.enable().ok());
        const std::string before = had_entry ? read_text(entry()) : "";
        ASSERT_TRUE(disk.make_read_only());

        auto enabled = autostart.enable();
        ASSERT_FALSE(enabled.ok());
        EXPECT_EQ(enabled.error(), "start-at-logon entry could not be written");
        // The failed enable leaves is_enabled reporting what it did before.
        EXPECT_EQ(autostart.is_enabled().value(), had_entry);
        if (had_entry) {
            auto disabled = autostart.disable();
            ASSERT_FALSE(disabled.ok());
            EXPECT_EQ(disabled.error(), "start-at-logon entry could not be removed");
            EXPECT_EQ(read_text(entry()), before);
            EXPECT_TRUE(autostart.is_enabled().value());
        } else {
            // With no entry, disable has nothing to remove and succeeds even though the folder is
            // read-only.
            EXPECT_TRUE(autostart.disable().ok());  // nothing to remove
            EXPECT_FALSE(fs::exists(entry()));
        }
    }
}

TEST(Autostart, RunningExecutableIsAnAbsoluteExistingFile) {
    const fs::path path = orvandel::running_executable_path();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

}  // namespace

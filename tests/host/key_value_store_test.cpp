/*
 * Exercises KeyValueStores, a set of JSON object stores keyed by a relative path under one folder,
 * driven through operations named by string via call() and flushed together by save_all(). Each
 * test opens stores over a fresh temporary folder and runs operations through the ok and failure
 * helpers, which record whether a call succeeded. It then checks the files on disk byte for byte
 * with read_text and files_in. The cases cover reading a file only at first open, writing only on
 * an explicit save or at exit for a changed store, keeping unreadable files aside, symbolic links,
 * full disks, refused paths, argument errors and concurrent calls. Two parameterized suites feed
 * damaged file contents and refused path strings.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "framework/bounded_json.h"
#include "framework/scoped_environment.h"
#include "framework/services/key_value_store.h"
#include "support/read_text.h"
#include "support/small_disk.h"

using nlohmann::json;
using orvandel::KeyValueStores;
using orvandel::testing_support::read_text;
using orvandel::testing_support::SmallDisk;
namespace fs = std::filesystem;

namespace {

// Makes every missing parent folder first, so a test can seed a file in a folder the store has not
// created yet. Binary mode writes the bytes as given with no newline translation, and an empty
// string yields an empty file. The stream is a temporary, so it is flushed and closed before the
// function returns.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Lists every entry below folder, subfolders included, as relative paths with forward slashes,
// such as "sub" and "sub/other.json". Tests compare this list before and after a save to catch a
// staging file left behind. The iterator throws if folder does not exist.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    // Links are listed by their own names, not by where they lead.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).generic_string());
    // Directory iteration order is not fixed, so sorting lets whole lists be compared with
    // EXPECT_EQ.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own QTemporaryDir, which removes itself and its contents when the fixture is
// destroyed. folder() names a subfolder that is not created up front, so a test can check that the
// store never makes it before a save.
class KeyValueStoreTest : public testing::Test {
protected:
    // An assert in SetUp ends the test at once if the temporary directory could not be made, so no
    // test writes below an invalid path.
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

    // root() is the temporary directory itself; tests use it to place things beside the store
    // folder, such as a blocking file or a link target.
    fs::path root() const { return fs::path(temp_.path().toStdString()); }
    fs::path folder() const { return root() / "com.example.orvandel"; }

    // Runs one operation and records a non-fatal failure that names the operation and its error.
    // On failure it returns a null json, so the test goes on and the comparisons that follow fail
    // visibly.
    json ok(KeyValueStores& stores, std::string_view operation, const json& args) {
        auto result = stores.call(operation, args);
        // The ternary keeps error() from being called on a result that succeeded.
        EXPECT_TRUE(result.ok()) << operation << ": " << (result.ok() ? "" : result.error());
        return result.ok() ? result.value() : json();
    }

    // The mirror of ok: it expects the call to fail and returns the error text. If the call
    // succeeded, it returns an empty string, so a following EXPECT_EQ on the message also fails.
    std::string failure(KeyValueStores& stores, std::string_view operation, const json& args) {
        auto result = stores.call(operation, args);
        EXPECT_FALSE(result.ok()) << operation << " succeeded with " << (result.ok() ? result.value().dump() : "");
        return result.ok() ? std::string() : result.error();
    }

    // Adds the path to the other arguments; for example, on("s.json", {{"key", "a"}}) gives
    // {"key": "a", "path": "s.json"}. A "path" already present in more is overwritten.
    static json on(const char* path, json more = json::object()) {
        more["path"] = path;
        return more;
    }

    QTemporaryDir temp_;
};

// A missing file is not an error. get_store is false before the first open and true after it, and
// reads see an empty store.
TEST_F(KeyValueStoreTest, MissingFileOpensEmptyAndWritesNothing) {
    KeyValueStores stores(folder());
    EXPECT_EQ(ok(stores, "get_store", on("settings.json")), json(false));
    // load answers with the path it was given, whatever the file held.
    EXPECT_EQ(ok(stores, "load", on("settings.json", {{"autoSave", false}})), json({{"path", "settings.json"}}));
    EXPECT_EQ(ok(stores, "get_store", on("settings.json")), json(true));
    EXPECT_EQ(ok(stores, "length", on("settings.json")), json(0));
    EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "settings"}})), json({{"present", false}}));
    // set only changes memory; nothing reaches the disk until a save.
    ok(stores, "set", on("settings.json", {{"key", "settings"}, {"value", {{"a", 1}}}}));
    EXPECT_FALSE(fs::exists(folder()));  // neither the file nor its folder until a save
}

// The "present" flag tells a key set to null apart from a key that is absent. For an absent key,
// get returns an object with no "value" member at all.
TEST_F(KeyValueStoreTest, AbsentKeyIsToldFromNull) {
    KeyValueStores stores(folder());
    ok(stores, "set", on("s.json", {{"key", "nothing"}, {"value", nullptr}}));
    EXPECT_EQ(ok(stores, "get", on("s.json", {{"key", "nothing"}})), json({{"present", true}, {"value", nullptr}}));
    EXPECT_EQ(ok(stores, "get", on("s.json", {{"key", "other"}})), json({{"present", false}}));
    EXPECT_EQ(ok(stores, "has", on("s.json", {{"key", "nothing"}})), json(true));
    EXPECT_EQ(ok(stores, "has", on("s.json", {{"key", "other"}})), json(false));

    // A second KeyValueStores over the same folder starts with no open stores, so it reads the
    // saved file afresh and the null value survives the round trip.
    ok(stores, "save", on("s.json"));
    KeyValueStores later(folder());  // a later run reads the file
    EXPECT_EQ(ok(later, "get", on("s.json", {{"key", "nothing"}})), json({{"present", true}, {"value", nullptr}}));
}

// Keys are listed in sorted order, not in the order they were set: "b" is set first, yet "a" comes
// first. values and entries follow the same order.
TEST_F(KeyValueStoreTest, CollectionOperations) {
    KeyValueStores stores(folder());
    ok(stores, "set", on("s.json", {{"key", "b"}, {"value", json::array({1, "x"})}}));
    ok(stores, "set", on("s.json", {{"key", "a"}, {"value", false}}));
    EXPECT_EQ(ok(stores, "length", on("s.json")), json(2));
    EXPECT_EQ(ok(stores, "keys", on("s.json")), json({"a", "b"}));
    EXPECT_EQ(ok(stores, "values", on("s.json")), json::parse(R"([false, [1, "x"]])"));
    EXPECT_EQ(ok(stores, "entries", on("s.json")), json::parse(R"([["a", false], ["b", [1, "x"]]])"));

    // delete reports whether the key existed, so the second delete of "a" returns false.
    EXPECT_EQ(ok(stores, "delete", on("s.json", {{"key", "a"}})), json(true));
    EXPECT_EQ(ok(stores, "delete", on("s.json", {{"key", "a"}})), json(false));
    EXPECT_EQ(ok(stores, "keys", on("s.json")), json({"b"}));

    // clear and reset both leave the store empty here; this test shows no difference between them.
    ok(stores, "clear", on("s.json"));
    EXPECT_EQ(ok(stores, "length", on("s.json")), json(0));
    ok(stores, "set", on("s.json", {{"key", "c"}, {"value", 3}}));
    ok(stores, "reset", on("s.json"));
    EXPECT_EQ(ok(stores, "entries", on("s.json")), json::array());
}

// None of these texts is a JSON object: one is empty, one is a syntax error, one is truncated, and
// the rest are an array, a number, a string and null. The store opens empty and leaves the file
// alone until an explicit save writes the new content over it. Copies kept aside pile up across
// the loop, but only the store file is checked.
TEST_F(KeyValueStoreTest, UnusableFileOpensEmptyAndStaysUntouchedUntilSave) {
    const std::vector<std::string> contents = {"", "not json", "{\"settings\":", "[1, 2]", "42", "\"text\"", "null"};
    for (const std::string& text : contents) {
        // Each failure is labeled with the file content being tried.
        SCOPED_TRACE(text);
        const fs::path file = folder() / "settings.json";
        write_text(file, text);
        KeyValueStores stores(folder());
        EXPECT_EQ(ok(stores, "length", on("settings.json")), json(0));
        ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
        EXPECT_EQ(read_text(file), text);
        ok(stores, "save", on("settings.json"));
        // The saved form is JSON with two-space indentation and no newline at the end.
        EXPECT_EQ(read_text(file), "{\n  \"k\": 1\n}");
    }
}

// A folder cannot be read as a file, yet the store still opens, and it opens empty.
TEST_F(KeyValueStoreTest, UnreadableFileOpensEmpty) {
    fs::create_directories(folder() / "settings.json");  // a folder where the file should be
    KeyValueStores stores(folder());
    EXPECT_EQ(ok(stores, "length", on("settings.json")), json(0));
}

// Each nesting level is indented two more spaces, and an empty object stays "{}". Non-ASCII
// characters are written as they are, not escaped, and keys come out sorted, so "empty" comes
// before "settings".
TEST_F(KeyValueStoreTest, SaveWritesTwoSpaceIndentedJsonWithoutFinalNewline) {
    KeyValueStores stores(folder());
    ok(stores, "set",
       on("settings.json",
          {{"key", "settings"}, {"value", json::parse(R"({"calendars":[{"name":"Caffè ☕"}],"speedFactor":0.7})")}}));
    ok(stores, "set", on("settings.json", {{"key", "empty"}, {"value", json::object()}}));
    ok(stores, "save", on("settings.json"));
    EXPECT_EQ(read_text(folder() / "settings.json"),
              "{\n"
              "  \"empty\": {},\n"
              "  \"settings\": {\n"
              "    \"calendars\": [\n"
              "      {\n"
              "        \"name\": \"Caffè ☕\"\n"
              "      }\n"
              "    ],\n"
              "    \"speedFactor\": 0.7\n"
              "  }\n"
              "}");
}

// The two saves in a row each replace the file, and the folder then holds only settings.json, so
// whatever staging file a save uses is gone. The delete of "old" is persisted by the first save.
TEST_F(KeyValueStoreTest, SaveReplacesTheFileWithoutLeavingATemporaryFile) {
    write_text(folder() / "settings.json", R"({"old": true, "keep": 1})");
    KeyValueStores stores(folder());
    ok(stores, "delete", on("settings.json", {{"key", "old"}}));
    ok(stores, "save", on("settings.json"));
    ok(stores, "set", on("settings.json", {{"key", "new"}, {"value", "x"}}));
    ok(stores, "save", on("settings.json"));
    EXPECT_EQ(files_in(folder()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(json::parse(read_text(folder() / "settings.json")), json({{"keep", 1}, {"new", "x"}}));
}

// Only a name made of a leading dot, the file name and ".orvandel-save", optionally followed by a
// dot and six letters or digits, counts as an abandoned save. The kept list holds near misses:
// seven characters, a dash, "-saved", another file's name, and no leading dot.
TEST_F(KeyValueStoreTest, FirstOpenRemovesOnlyTheTemporaryFilesOfItsOwnAbandonedSaves) {
    // What a save cut short by a crash leaves behind, beside copies a person made before a hand
    // edit (with every secret in them) and names that only look alike.
    const std::vector<std::string> abandoned = {".settings.json.orvandel-save", ".settings.json.orvandel-save.Ab12Cd"};
    const std::vector<std::string> kept = {"settings.json.backup",
                                           "settings.json.2024ok",
                                           "settings.json.Ab12Cd",
                                           "settings.json.bak",
                                           ".settings.json.orvandel-save.Ab12Cd7",
                                           ".settings.json.orvandel-save.Ab-2Cd",
                                           ".settings.json.orvandel-saved",
                                           ".other.json.orvandel-save.Ab12Cd",
                                           "settings.json.orvandel-save"};
    write_text(folder() / "settings.json", R"({"a": 1})");
    // Abandoned and kept files get the same content, so the outcome can depend only on their
    // names.
    for (const auto& name : abandoned) write_text(folder() / name, R"({"secret": "https://x/basic.ics"})");
    for (const auto& name : kept) write_text(folder() / name, R"({"secret": "https://x/basic.ics"})");
    KeyValueStores stores(folder());
    // This get is the first open of the store, which is when the cleanup runs.
    EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "a"}})), json({{"present", true}, {"value", 1}}));
    std::vector<std::string> expected = kept;
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(folder()), expected);
    // Every kept file must still hold its content byte for byte, not just still exist.
    for (const auto& name : kept) EXPECT_EQ(read_text(folder() / name), R"({"secret": "https://x/basic.ics"})") << name;
}

// One case for DamagedStoreFile: name labels the case, and text is written as the store file.
struct DamagedFile {
    const char* name;
    std::string text;
};

// googletest prints a parameter with this overload. Printing only the name keeps long texts, such
// as 200000 brackets, out of failure messages.
void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.name; }

// Same temporary layout as KeyValueStoreTest, for the parameterized damaged-file cases.
class DamagedStoreFile : public testing::TestWithParam<DamagedFile> {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    fs::path folder() const { return fs::path(temp_.path().toStdString()) / "com.example.orvandel"; }
    QTemporaryDir temp_;
};

// A value shaped like a private calendar link. Tests check that its word "private" never shows up
// in error text or on stderr.
constexpr const char* kSecret = "https://calendar.example/private-0123456789/basic.ics";

// Keeps the names that a save gives to a file it kept aside. The prefix test also skips any
// entries in subfolders.
std::vector<std::string> unreadable_copies(const fs::path& folder) {
    std::vector<std::string> out;
    for (const std::string& name : files_in(folder)) {
        if (name.starts_with("settings.json.unreadable-")) out.push_back(name);
    }
    return out;
}

// First, runs that only read, or that set without saving, must leave the damaged file exactly as
// it was at exit. Then an explicit save keeps the damaged file aside and writes the new one.
TEST_P(DamagedStoreFile, IsNeverOverwrittenAtExitAndIsKeptAsideBeforeASave) {
    const fs::path file = folder() / "settings.json";
    write_text(file, GetParam().text);

    {  // A run that changes nothing, and one that sets a value but never saves: the exit writes nothing.
        KeyValueStores stores(folder());
        // value() is taken without checking ok(), so this line relies on length succeeding on a
        // damaged file.
        EXPECT_EQ(stores.call("length", json{{"path", "settings.json"}}).value(), json(0));
        // With nothing changed, save_all reports success and writes nothing.
        EXPECT_TRUE(stores.save_all());
        KeyValueStores setting(folder());
        (void)setting.call("set", json{{"path", "settings.json"}, {"key", "k"}, {"value", 1}});
        EXPECT_TRUE(setting.save_all());
        EXPECT_EQ(read_text(file), GetParam().text);
        // No copy is kept aside at exit either; only an explicit save does that.
        EXPECT_EQ(files_in(folder()), std::vector<std::string>{"settings.json"});
    }

    // The user saves new settings: the unreadable file is kept beside the new one, and one line
    // on stderr says so without any value in it.
    KeyValueStores stores(folder());
    (void)stores.call("set",
                      json{{"path", "settings.json"}, {"key", "settings"}, {"value", {{"calendars", json::array()}}}});
    // stderr is captured around the explicit save alone, so the message check sees only what the
    // save printed.
    testing::internal::CaptureStderr();
    auto saved = stores.call("save", json{{"path", "settings.json"}});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(json::parse(read_text(file)), json({{"settings", {{"calendars", json::array()}}}}));
    const std::vector<std::string> copies = unreadable_copies(folder());
    ASSERT_EQ(copies.size(), 1u);
    // The copy is named after the file, followed by ".unreadable-", eight digits, a dash and six
    // digits.
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(settings\.json\.unreadable-\d{8}-\d{6})"))) << copies[0];
    EXPECT_EQ(read_text(folder() / copies[0]), GetParam().text);
    EXPECT_EQ(err,
              "key-value store: settings.json could not be read; it was kept as " + copies[0] + " before saving\n");
    // The damaged text carries a value with "private" in it, and none of it may leak into the
    // message.
    EXPECT_EQ(err.find("private"), std::string::npos);

    // From now on the file is the store's own: later saves and the exit replace it in place.
    (void)stores.call("set", json{{"path", "settings.json"}, {"key", "more"}, {"value", 2}});
    ASSERT_TRUE(stores.call("save", json{{"path", "settings.json"}}).ok());
    EXPECT_TRUE(stores.save_all());
    // Once the file is the store's own, later saves replace it in place and no second copy
    // appears.
    EXPECT_EQ(unreadable_copies(folder()), copies);
    // The folder holds the store file and the one kept copy, and nothing else.
    EXPECT_EQ(files_in(folder()).size(), 2u);
}

// The file's object counts as one level, and kMaxJsonDepth - 1 brackets sit under "k", so the file
// reaches exactly kMaxJsonDepth levels. If the bound were 4, the file would be {"k":[[[]]]}.
TEST_F(KeyValueStoreTest, AFileAtTheNestingBoundReadsAndSavesBack) {
    // The deepest value that a page's arguments may carry, under one key of the file.
    const std::string deepest = std::string(orvandel::kMaxJsonDepth - 1, '[') +
                                std::string(orvandel::kMaxJsonDepth - 1, ']');
    write_text(folder() / "settings.json", R"({"k":)" + deepest + "}");
    KeyValueStores stores(folder());
    EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "k"}})),
              json({{"present", true}, {"value", json::parse(deepest)}}));
    // The store is unchanged, so save_all need not write. The check below compares parsed content,
    // so it holds whether or not the file was rewritten.
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(json::parse(read_text(folder() / "settings.json")), json({{"k", json::parse(deepest)}}));
}

// Each of three runs finds a different broken file and saves over it, so three copies must
// survive. A later keep-aside must never reuse the name of an earlier copy.
TEST_F(KeyValueStoreTest, AFileKeptAsideNeverReplacesAnEarlierOne) {
    const fs::path file = folder() / "settings.json";
    for (const std::string text : {"{broken one", "{broken two", "{broken three"}) {
        write_text(file, text);
        KeyValueStores stores(folder());
        ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
        testing::internal::CaptureStderr();
        ok(stores, "save", on("settings.json"));
        (void)testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> texts;
    for (const std::string& name : unreadable_copies(folder())) texts.push_back(read_text(folder() / name));
    // Sorting the texts makes the check independent of how the copy names sort.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"{broken one", "{broken three", "{broken two"}));
}

// With the folder left readable but not writable, the damaged file cannot be renamed aside, and
// the save must fail rather than write over it.
TEST_F(KeyValueStoreTest, AFileThatCannotBeKeptAsideIsNotOverwritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root renames in any folder";
    write_text(folder() / "settings.json", "{broken");
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", kSecret}}));
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);  // no rename in this folder
    const std::string error = failure(stores, "save", on("settings.json"));
    // Write permission is restored before the checks, so the temporary directory can still be
    // removed.
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(error, "store file settings.json could not be read and could not be kept aside");
    EXPECT_EQ(read_text(folder() / "settings.json"), "{broken");
}

// Owner read and write only; the 0777 mask drops the file-type bits from st_mode.
TEST_F(KeyValueStoreTest, SavedFileIsReadableByItsOwnerOnly) {
    KeyValueStores stores(folder());
    ok(stores, "set",
       on("settings.json", {{"key", "icalUrl"}, {"value", "https://calendar.example/private-abc/basic.ics"}}));
    ok(stores, "save", on("settings.json"));
    struct stat info {};
    ASSERT_EQ(::stat((folder() / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Stores are keyed by resolved path: "./settings.json" reaches the same store as "settings.json",
// while "sub/settings.json" is a separate one. A second load does not reread the file, so the a=2
// written after the first open stays unseen until reload. reload then drops the in-memory "b" as
// well.
TEST_F(KeyValueStoreTest, OneStorePerResolvedPathReadOnlyAtFirstOpen) {
    write_text(folder() / "settings.json", R"({"a": 1})");
    KeyValueStores stores(folder());
    ok(stores, "load", on("settings.json"));
    write_text(folder() / "settings.json", R"({"a": 2})");

    EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "a"}})), json({{"present", true}, {"value", 1}}));
    ok(stores, "load", on("settings.json"));
    EXPECT_EQ(ok(stores, "get", on("./settings.json", {{"key", "a"}})), json({{"present", true}, {"value", 1}}));
    ok(stores, "set", on("./settings.json", {{"key", "b"}, {"value", true}}));
    EXPECT_EQ(ok(stores, "keys", on("settings.json")), json({"a", "b"}));
    EXPECT_EQ(ok(stores, "length", on("sub/settings.json")), json(0));  // another file, another store

    ok(stores, "reload", on("settings.json"));
    EXPECT_EQ(ok(stores, "entries", on("settings.json")), json::parse(R"([["a", 2]])"));
}

// A reload that fails keeps the in-memory content and names only the file. A reload of a missing
// file succeeds and empties the store.
TEST_F(KeyValueStoreTest, ReloadOfABrokenFileKeepsTheStore) {
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "a"}, {"value", "secret-value"}}));
    write_text(folder() / "settings.json", "{broken");
    const std::string error = failure(stores, "reload", on("settings.json"));
    EXPECT_EQ(error, "store file settings.json could not be read");
    EXPECT_EQ(ok(stores, "keys", on("settings.json")), json({"a"}));

    fs::remove(folder() / "settings.json");
    ok(stores, "reload", on("settings.json"));  // no file: the store is empty
    EXPECT_EQ(ok(stores, "length", on("settings.json")), json(0));
}

// The save creates every missing folder, from the store folder down to the relative subfolder.
TEST_F(KeyValueStoreTest, SaveCreatesMissingFolders) {
    const fs::path deep = root() / "a" / "b" / "com.example.orvandel";
    KeyValueStores stores(deep);
    ok(stores, "set", on("sub/settings.json", {{"key", "k"}, {"value", 1}}));
    ok(stores, "save", on("sub/settings.json"));
    EXPECT_EQ(read_text(deep / "sub" / "settings.json"), "{\n  \"k\": 1\n}");
}

// "untouched.json" was loaded but never changed, and it had no file, so save_all creates none for
// it. "sub" appears as the folder entry that files_in lists.
TEST_F(KeyValueStoreTest, SaveAllWritesEveryOpenedStoreThatChanged) {
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
    ok(stores, "load", on("untouched.json"));
    ok(stores, "set", on("sub/other.json", {{"key", "x"}, {"value", "y"}}));
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(files_in(folder()), (std::vector<std::string>{"settings.json", "sub", "sub/other.json"}));
    EXPECT_EQ(read_text(folder() / "settings.json"), "{\n  \"k\": 1\n}");
    EXPECT_EQ(read_text(folder() / "sub" / "other.json"), "{\n  \"x\": \"y\"\n}");
}

// Files as a person writes them, which the store's own spelling would change.
const std::vector<std::string> kHandWritten = {
    R"({"settings": {"calendars": []}, "settings": {"calendars": [{"name": "Lavoro"}]}})",
    R"({"settings":{"speedFactor":1},"big":123456789012345678901234567890})",
    "{\n\t\"settings\" : { \"reminders\" : [ 10 , 5 ] }\n}\n",
};

// The store reads the file at first open and the file is then replaced. Because the store is
// unchanged, save_all leaves the new text alone. Each hand-written text has something a rewrite
// would change: a duplicate key, a number too large for 64 bits, or tabs and a final newline.
TEST_F(KeyValueStoreTest, AnUnchangedStoreIsNotWrittenAtExitSoAHandEditStands) {
    for (const std::string& text : kHandWritten) {
        SCOPED_TRACE(text);
        const fs::path file = folder() / "settings.json";
        write_text(file, R"({"settings": {}})");
        KeyValueStores stores(folder());
        ok(stores, "get", on("settings.json", {{"key", "settings"}}));
        write_text(file, text);  // edited by hand while the program runs
        EXPECT_TRUE(stores.save_all());
        EXPECT_EQ(read_text(file), text);

        // As it is when the program starts on it.
        KeyValueStores later(folder());
        // A fresh store must still read the hand-written file as an object, or ok would fail here.
        ok(later, "keys", on("settings.json"));
        EXPECT_TRUE(later.save_all());
        EXPECT_EQ(read_text(file), text);
    }
}

// Only a call that changes the content marks the store for writing at exit. A set to the value
// already there and a delete of an absent key do not count.
TEST_F(KeyValueStoreTest, OnlyOperationsThatChangeTheStoreMakeTheExitWriteIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, json>> calls;
        bool written;
    };
    // Setting "a" to {"n": 1} matches the original and counts as no change. Setting the new key
    // "b" to null counts as a change, because the key was absent before.
    const std::vector<Case> cases = {
        {"reads only",
         {{"load", json::object()},
          {"get", {{"key", "a"}}},
          {"has", {{"key", "b"}}},
          {"keys", json::object()},
          {"values", json::object()},
          {"entries", json::object()},
          {"length", json::object()}},
         false},
        {"a set of the value already there", {{"set", {{"key", "a"}, {"value", {{"n", 1}}}}}}, false},
        {"a delete of an absent key", {{"delete", {{"key", "absent"}}}}, false},
        {"a set", {{"set", {{"key", "a"}, {"value", {{"n", 2}}}}}}, true},
        {"a set of a new key to null", {{"set", {{"key", "b"}, {"value", nullptr}}}}, true},
        {"a delete", {{"delete", {{"key", "a"}}}}, true},
        {"a clear", {{"clear", json::object()}}, true},
        {"a reset", {{"reset", json::object()}}, true},
    };
    // The original is compact, so any rewrite in the indented form differs from it.
    const std::string original = R"({"a":{"n":1}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder() / "settings.json";
        write_text(file, original);
        KeyValueStores stores(folder());
        // on adds the path to each case's arguments.
        for (const auto& [operation, args] : c.calls) ok(stores, operation, on("settings.json", args));
        EXPECT_TRUE(stores.save_all());
        if (c.written)
            EXPECT_NE(read_text(file), original);
        else
            EXPECT_EQ(read_text(file), original);
    }
}

// A save clears the pending change, so a hand edit made after it stands at exit. A write by
// save_all counts the same way. A reload takes the file as it is and leaves nothing to write.
TEST_F(KeyValueStoreTest, AfterASaveOnlyLaterChangesMakeTheExitWrite) {
    const fs::path file = folder() / "settings.json";
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "settings"}, {"value", {{"calendars", json::array()}}}}));
    ok(stores, "save", on("settings.json"));
    write_text(file, kHandWritten[0]);
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(read_text(file), kHandWritten[0]);

    ok(stores, "set", on("settings.json", {{"key", "more"}, {"value", 1}}));
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(json::parse(read_text(file)), json({{"settings", {{"calendars", json::array()}}}, {"more", 1}}));
    write_text(file, kHandWritten[1]);
    EXPECT_TRUE(stores.save_all());  // what the exit wrote counts as written
    EXPECT_EQ(read_text(file), kHandWritten[1]);

    ok(stores, "reload", on("settings.json"));
    EXPECT_TRUE(stores.save_all());  // a reload takes the file as it is
    EXPECT_EQ(read_text(file), kHandWritten[1]);
}

// A folder in the file's place makes the save fail. The change stays pending, so once the folder
// is gone, save_all writes it.
TEST_F(KeyValueStoreTest, ChangesWhoseSaveFailedAreWrittenAtExit) {
    fs::create_directories(folder() / "settings.json");  // the save cannot take its place
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
    failure(stores, "save", on("settings.json"));
    fs::remove(folder() / "settings.json");
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(read_text(folder() / "settings.json"), "{\n  \"k\": 1\n}");
}

// Both kinds of failure name only the relative path, never a key or a value.
TEST_F(KeyValueStoreTest, FailedWritesNameTheFileButNeverAValue) {
    const std::string secret = "https://calendar.example/private-0123456789/basic.ics";
    // A file where the store folder should be: no folder can be made.
    write_text(root() / "blocked", "");
    KeyValueStores blocked(root() / "blocked");
    // The value is used as both key and value, so neither may appear in the error.
    ok(blocked, "set", on("settings.json", {{"key", secret}, {"value", secret}}));
    std::string error = failure(blocked, "save", on("settings.json"));
    EXPECT_EQ(error, "store folder for settings.json could not be created");
    // save_all returns false when a changed store could not be written.
    EXPECT_FALSE(blocked.save_all());

    // A folder where the file should be: the replacement cannot take its place.
    fs::create_directories(folder() / "settings.json");
    KeyValueStores stores(folder());
    ok(stores, "set", on("settings.json", {{"key", "icalUrl"}, {"value", secret}}));
    error = failure(stores, "save", on("settings.json"));
    EXPECT_EQ(error, "store file settings.json could not be written");
    EXPECT_EQ(error.find("private"), std::string::npos);
    // A failed replace must remove its staging file.
    EXPECT_EQ(files_in(folder()), std::vector<std::string>{"settings.json"});  // no stray temporary file
    // The value stays in memory for a later save.
    EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "icalUrl"}})),
              json({{"present", true}, {"value", secret}}));
}

// What a save that finds no room leaves: the store's error, the file byte for byte and no
// staging file; at exit the same, with one line on stderr.
void expect_no_room_for_a_save(KeyValueStores& stores, const fs::path& folder, const std::string& before,
                               const std::function<void()>& run_out_of_room, const std::function<void()>& restore) {
    // Shared checks for a save that finds no room. The store's error names the file, the old file
    // stays byte for byte, no staging file is left, and at exit save_all fails with one line on
    // stderr.
    const fs::path file = folder / "settings.json";
    // Fifty calendars make the new content much larger than the old, larger for example than the
    // 100-byte limit in the partial-write test. Each calendar carries kSecret, so the messages can
    // be checked for leaks.
    json settings = {{"calendars", json::array()}};
    for (int i = 0; i < 50; ++i)
        settings["calendars"].push_back({{"id", "c" + std::to_string(i)}, {"icalUrl", kSecret}, {"enabled", true}});
    ASSERT_TRUE(stores.call("set", json{{"path", "settings.json"}, {"key", "settings"}, {"value", settings}}).ok());

    // The room runs out only after the set, so the set itself is unaffected. The files are listed
    // afterwards, so whatever the callback creates counts as already there.
    run_out_of_room();
    const std::vector<std::string> files = files_in(folder);
    // The save's result is checked only after restore, so an assert that ends the test early
    // cannot leave the limit or signal handler changed.
    auto saved = stores.call("save", json{{"path", "settings.json"}});
    // stderr is captured for save_all alone; the explicit save's failure is read from its result.
    testing::internal::CaptureStderr();
    const bool all_written = stores.save_all();
    const std::string err = testing::internal::GetCapturedStderr();
    restore();

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "store file settings.json could not be written");
    EXPECT_FALSE(all_written);
    EXPECT_EQ(err, "key-value store: store file settings.json could not be written\n");
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(files_in(folder), files);  // no staging file left behind
    // What was set is still there for a later save.
    EXPECT_EQ(stores.call("get", json{{"path", "settings.json"}, {"key", "settings"}}).value(),
              json({{"present", true}, {"value", settings}}));
}

// When SmallDisk cannot be mounted, the test is skipped with its reason.
TEST_F(KeyValueStoreTest, OnAFullDiskTheStoreFileStaysByteForByte) {
    SmallDisk disk(folder());
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string before = R"({"settings": {"calendars": [{"id": "c1", "icalUrl": ")" + std::string(kSecret) +
                               R"("}]}})";
    write_text(folder() / "settings.json", before);
    KeyValueStores stores(folder());
    expect_no_room_for_a_save(
        stores, folder(), before, [&] { disk.fill(); }, [] {});

    // With room again the same store saves.
    fs::remove(folder() / "filler");
    ok(stores, "save", on("settings.json"));
    EXPECT_EQ(json::parse(read_text(folder() / "settings.json"))["settings"]["calendars"].size(), 50u);
}

TEST_F(KeyValueStoreTest, ASaveCutShortPartWayLeavesTheStoreFileByteForByte) {
    // A file size limit lets the first bytes of the new file in and refuses the rest, as a disk
    // that fills up during the write does.
    const std::string before = R"({"settings": {"calendars": []}})";
    write_text(folder() / "settings.json", before);
    KeyValueStores stores(folder());
    // The current limit is saved so that restore can put it back.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process. The old handler is kept for restore.
    auto* const previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    expect_no_room_for_a_save(
        stores, folder(), before,
        [&] {
            rlimit small = previous;
            // A limit of 100 bytes is far smaller than the fifty-calendar content, so the write
            // stops partway.
            small.rlim_cur = 100;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        },
        [&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previous_handler);
        });
}

// A folder that cannot be written makes the save fail the same way as a full disk.
TEST_F(KeyValueStoreTest, InAReadOnlyFolderASaveFailsAndTheFileStays) {
    SmallDisk disk(folder());
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string before = R"({"settings": {}})";
    write_text(folder() / "settings.json", before);
    KeyValueStores stores(folder());
    expect_no_room_for_a_save(
        stores, folder(), before, [&] { ASSERT_TRUE(disk.make_read_only()); }, [] {});
}

// A store file that is a link to a file elsewhere (a synced folder, say).
struct LinkedStore {
    fs::path store;   // the store's folder, where the link is
    fs::path target;  // the file the link leads to
};

// Builds a store folder and a separate synced folder under root/how. The store file is a link to
// the target file, made in one of three ways: a relative link, an absolute link, or a link to a
// second link. The target starts with "old": true, so a read shows its content came through the
// link.
LinkedStore make_linked_store(const fs::path& root, const std::string& how) {
    const fs::path store = root / how / "store";
    const fs::path synced = root / how / "synced";
    fs::create_directories(store);
    fs::create_directories(synced);
    const fs::path target = synced / "orvandel.json";
    write_text(target, R"({"settings": {"calendars": [], "old": true}})");
    if (how == "relative") {
        // A relative link resolves from the link's own folder, so this one climbs out of store and
        // into synced.
        fs::create_symlink("../synced/orvandel.json", store / "settings.json");
    } else if (how == "absolute") {
        fs::create_symlink(target, store / "settings.json");
    } else {  // a link to a link
        fs::create_symlink(target, synced / "current.json");
        fs::create_symlink("../synced/current.json", store / "settings.json");
    }
    return {store, target};
}

// For each kind of link, reads and saves go through to the target. The link itself stays a link
// with the same text, neither folder keeps a staging file, and the target ends up with mode 0600.
TEST_F(KeyValueStoreTest, SavesWriteThroughASymbolicLinkIntoTheFileItLeadsTo) {
    for (const std::string how : {"relative", "absolute", "chained"}) {
        SCOPED_TRACE(how);
        const LinkedStore linked = make_linked_store(root(), how);
        const fs::path link = linked.store / "settings.json";
        // The link's text is recorded, so a save that replaced the link with a new one would be
        // caught.
        const fs::path link_text = fs::read_symlink(link);
        // The synced folder is listed before any save, so a staging file left there would show.
        const std::vector<std::string> synced_files = files_in(linked.target.parent_path());

        KeyValueStores stores(linked.store);
        EXPECT_EQ(ok(stores, "get", on("settings.json", {{"key", "settings"}})),
                  json({{"present", true}, {"value", {{"calendars", json::array()}, {"old", true}}}}));
        ok(stores, "set", on("settings.json", {{"key", "settings"}, {"value", {{"calendars", json::array({1})}}}}));
        ok(stores, "save", on("settings.json"));
        EXPECT_EQ(read_text(linked.target), "{\n  \"settings\": {\n    \"calendars\": [\n      1\n    ]\n  }\n}");
        ok(stores, "set", on("settings.json", {{"key", "more"}, {"value", 2}}));
        EXPECT_TRUE(stores.save_all());
        EXPECT_EQ(json::parse(read_text(linked.target))["more"], json(2));

        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(fs::read_symlink(link), link_text);
        EXPECT_EQ(files_in(linked.store), std::vector<std::string>{"settings.json"});
        EXPECT_EQ(files_in(linked.target.parent_path()), synced_files);  // no staging file left there
        struct stat info {};
        ASSERT_EQ(::stat(linked.target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// A link that leads nowhere reads as an empty store. save_all leaves the link alone and does not
// create the folder it points into. An explicit save renames the link aside as an unreadable copy
// and writes a regular file in its place.
TEST_F(KeyValueStoreTest, ALinkThatLeadsNowhereIsKeptAsAFileThatCannotBeRead) {
    const fs::path link = folder() / "settings.json";
    const fs::path nowhere = root() / "unmounted" / "orvandel.json";
    fs::create_directories(folder());
    fs::create_symlink(nowhere, link);

    KeyValueStores stores(folder());
    EXPECT_EQ(ok(stores, "length", on("settings.json")), json(0));
    ok(stores, "set", on("settings.json", {{"key", "settings"}, {"value", {{"calendars", json::array()}}}}));
    EXPECT_TRUE(stores.save_all());
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link), nowhere);
    EXPECT_FALSE(fs::exists(root() / "unmounted"));

    // An explicit save keeps the link beside the new file, as it keeps any file it cannot read.
    testing::internal::CaptureStderr();
    ok(stores, "save", on("settings.json"));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> copies = unreadable_copies(folder());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(err,
              "key-value store: settings.json could not be read; it was kept as " + copies[0] + " before saving\n");
    // The kept copy is the link itself, renamed, still pointing at the same place.
    EXPECT_EQ(fs::read_symlink(folder() / copies[0]), nowhere);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(json::parse(read_text(link)), json({{"settings", {{"calendars", json::array()}}}}));
    EXPECT_FALSE(fs::exists(root() / "unmounted"));
}

// Once the target is removed while running, a save fails rather than create a file where the link
// points or in the link's place.
TEST_F(KeyValueStoreTest, ALinkWhoseTargetWentAwayWhileRunningIsNotWrittenOver) {
    const LinkedStore linked = make_linked_store(root(), "absolute");
    KeyValueStores stores(linked.store);
    ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
    fs::remove(linked.target);
    EXPECT_EQ(failure(stores, "save", on("settings.json")), "store file settings.json could not be written");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(stores.save_all());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::read_symlink(linked.store / "settings.json"), linked.target);
    EXPECT_FALSE(fs::exists(linked.target));
}

// A damaged target behind a link survives save_all. An explicit save keeps it aside in the
// target's folder, under a name built from the target's own file name, and the link stays a link.
TEST_F(KeyValueStoreTest, ADamagedFileBehindALinkIsKeptAsideInItsOwnFolder) {
    const LinkedStore linked = make_linked_store(root(), "relative");
    write_text(linked.target, "{broken");
    KeyValueStores stores(linked.store);
    ok(stores, "set", on("settings.json", {{"key", "k"}, {"value", 1}}));
    EXPECT_TRUE(stores.save_all());
    EXPECT_EQ(read_text(linked.target), "{broken");

    testing::internal::CaptureStderr();
    ok(stores, "save", on("settings.json"));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked.store / "settings.json")));
    EXPECT_EQ(read_text(linked.target), "{\n  \"k\": 1\n}");
    std::vector<std::string> kept;
    for (const std::string& name : files_in(linked.target.parent_path()))
        if (name.starts_with("orvandel.json.unreadable-")) kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(linked.target.parent_path() / kept[0]), "{broken");
    EXPECT_EQ(files_in(linked.store), std::vector<std::string>{"settings.json"});
}

// One case for StorePathRejection: name labels the case, and path is passed to the store as given.
struct RefusedPath {
    const char* name;
    std::string path;
};

// Prints only the case name, so a path holding a NUL byte is never printed raw.
void PrintTo(const RefusedPath& c, std::ostream* os) { *os << c.name; }

class StorePathRejection : public testing::TestWithParam<RefusedPath> {};

// Each refused path is rejected by load, get_store and save with the same message, and the path is
// echoed in it. The store folder is never created, and nothing is written one level above it.
TEST_P(StorePathRejection, RefusesNamesOutsideTheStoreFolder) {
    QTemporaryDir temp;
    const fs::path folder = fs::path(temp.path().toStdString()) / "store";
    KeyValueStores stores(folder);
    const std::string path = GetParam().path;
    // get_store is refused too, so the check happens before any lookup of open stores.
    for (const char* operation : {"load", "get_store", "save"}) {
        auto result = stores.call(operation, json{{"path", path}});
        ASSERT_FALSE(result.ok()) << operation;
        EXPECT_EQ(result.error(), "store path not allowed: " + path);
    }
    EXPECT_FALSE(fs::exists(folder));
    // "../x.json" would resolve to exactly this file if it were allowed.
    EXPECT_FALSE(fs::exists(fs::path(temp.path().toStdString()) / "x.json"));
}

// Each case's name becomes its test name. Every text is one the store must treat as unreadable,
// from a bad byte inside a string to nesting one level deeper than the file that
// AFileAtTheNestingBoundReadsAndSavesBack reads.
INSTANTIATE_TEST_SUITE_P(
    KeyValueStore, DamagedStoreFile,
    testing::Values(
        DamagedFile{"latin1_byte_in_a_name",
                    std::string(R"({"settings":{"calendars":[{"name":"Caff)") + "\xE8" +
                        R"(","icalUrl":"https://calendar.example/private-0123456789/basic.ics"}]}})"},
        DamagedFile{
            "missing_bracket",
            R"({"settings":{"calendars":[{"icalUrl":"https://calendar.example/private-0123456789/basic.ics"}})"},
        DamagedFile{"not_an_object", R"([{"icalUrl":"https://calendar.example/private-0123456789/basic.ics"}])"},
        DamagedFile{"null", "null"}, DamagedFile{"empty", ""},
        DamagedFile{"nested_200000_deep_under_a_key",
                    R"({"settings":{"calendars":[]},"k":)" + std::string(200000, '[') + std::string(200000, ']') + "}"},
        DamagedFile{"one_level_past_the_bound", R"({"k":)" + std::string(orvandel::kMaxJsonDepth, '[') +
                                                    std::string(orvandel::kMaxJsonDepth, ']') + "}"}),
    [](const testing::TestParamInfo<DamagedFile>& info) { return info.param.name; });

// Any ".." part is refused, even in "a/../x.json", which would stay inside the folder. So are
// absolute paths, backslashes, an empty path, ".", a trailing slash and an embedded NUL. The
// two-argument string constructor keeps all 11 bytes, so the NUL and ".txt" stay in the path.
INSTANTIATE_TEST_SUITE_P(KeyValueStore, StorePathRejection,
                         testing::Values(RefusedPath{"absolute", "/etc/passwd"}, RefusedPath{"parent", "../x.json"},
                                         RefusedPath{"parent_inside", "a/../../x.json"},
                                         RefusedPath{"parent_back_inside", "a/../x.json"},
                                         RefusedPath{"parent_alone", ".."},
                                         RefusedPath{"parent_backslash", "..\\x.json"}, RefusedPath{"empty", ""},
                                         RefusedPath{"current_folder", "."}, RefusedPath{"folder_only", "sub/"},
                                         RefusedPath{"nul", std::string("x.json\0.txt", 11)}),
                         [](const testing::TestParamInfo<RefusedPath>& info) { return info.param.name; });

// Unknown operations are reported with the "store." prefix. Argument errors name the key and the
// command, and tell a missing key apart from one of the wrong type. "path" is checked before
// "key", so a call missing both reports "path".
TEST_F(KeyValueStoreTest, ArgumentErrors) {
    KeyValueStores stores(folder());
    EXPECT_EQ(failure(stores, "frobnicate", on("s.json")), "unknown operation store.frobnicate");
    // A failed call opens nothing, so get_store is still false afterwards.
    EXPECT_EQ(ok(stores, "get_store", on("s.json")), json(false));
    EXPECT_EQ(failure(stores, "get", json::object()),
              "invalid args `path` for command `store.get`: command store.get missing required key path");
    EXPECT_EQ(failure(stores, "load", json{{"path", 7}}),
              "invalid args `path` for command `store.load`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(failure(stores, "get", on("s.json")),
              "invalid args `key` for command `store.get`: command store.get missing required key key");
    EXPECT_EQ(failure(stores, "has", on("s.json", {{"key", nullptr}})),
              "invalid args `key` for command `store.has`: invalid type: null, expected a string");
    EXPECT_EQ(failure(stores, "set", on("s.json", {{"key", "k"}})),
              "invalid args `value` for command `store.set`: command store.set missing required key value");
}

// Eight threads set 200 distinct keys each, 1600 in all, and every fiftieth round also saves. The
// results of those calls are not checked. Each count must come out at exactly 1600 in memory and
// in the file, so no set was lost.
TEST_F(KeyValueStoreTest, ConcurrentCallsAreAppliedWhole) {
    KeyValueStores stores(folder());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string key = std::to_string(t) + "-" + std::to_string(i);
                (void)stores.call("set", on("settings.json", {{"key", key}, {"value", i}}));
                (void)stores.call("get", on("settings.json", {{"key", key}}));
                if (i % 50 == 0) (void)stores.call("save", on("settings.json"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok(stores, "length", on("settings.json")), json(1600));
    ok(stores, "save", on("settings.json"));
    EXPECT_EQ(json::parse(read_text(folder() / "settings.json")).size(), 1600u);
}

TEST_F(KeyValueStoreTest, DefaultFolderFollowsXdgDataHome) {
    // With XDG_DATA_HOME set to the temporary root, default_folder is that folder joined with the
    // given name.
    orvandel::ScopedEnvironment data_home("XDG_DATA_HOME", root().c_str());
    EXPECT_EQ(KeyValueStores::default_folder("com.example.orvandel"), root() / "com.example.orvandel");
}

}  // namespace

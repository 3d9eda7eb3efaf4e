#pragma once
// The key-value store service: JSON files of keys and values under one base folder, opened by
// file name. Each file has one in-memory store for the life of the process, shared by every
// page; nothing is written until an explicit save (or save_all at exit, for stores with changes
// not yet written). A save replaces the file only once the whole new content is on disk, and
// writes through a symbolic link to the file it leads to. A file that exists but cannot be read
// (a link that leads nowhere included) is never overwritten at exit; an explicit save first
// keeps it beside the new one as "<name>.unreadable-<date>-<time>".

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace orvandel {

class KeyValueStores {
public:
    // `base_folder` is where file names resolve: the user's data folder joined with the
    // program's identifier (see default_folder).
    explicit KeyValueStores(std::filesystem::path base_folder);

    // The user's data folder joined with `identifier`: $XDG_DATA_HOME (or ~/.local/share) on
    // Linux, the roaming application-data folder on Windows.
    static std::filesystem::path default_folder(std::string_view identifier);

    const std::filesystem::path& base_folder() const { return base_folder_; }

    // What an operation's row gets: its arguments and the file they name, under the lock.
    class Request;

    // One row of the store's table. The rows are the store's operations, each once: call()
    // dispatches through them and the store service offers the pages exactly these.
    struct Operation {
        std::string_view name;
        Result<nlohmann::json> (*run)(const Request&);
    };
    static std::span<const Operation> operations();

    // One operation of the service. `args` carries "path" (the file name) and, as the operation
    // needs, "key" and "value". Error texts never carry stored values.
    Result<nlohmann::json> call(const Operation& operation, const nlohmann::json& args);
    // The same by name; a name without a row is an unknown operation.
    Result<nlohmann::json> call(std::string_view operation, const nlohmann::json& args);

    // Writes every opened store that holds changes not yet written (at exit), except those whose
    // file could not be read.
    // Failures are logged by file name only; returns whether every store was written.
    bool save_all();

private:
    struct Store {
        std::string name;  // the file name as the page gave it, for error texts and logs
        nlohmann::json data = nlohmann::json::object();
        // The file on disk exists but could not be read: the user's bytes, not to be lost.
        bool unreadable_on_disk = false;
        // Changed since the file was read or last written.
        bool unsaved = false;
    };

    Result<std::filesystem::path> resolve(const std::string& name) const;
    Store& open_locked(const std::filesystem::path& path, const std::string& name);
    static void remove_abandoned_saves(const std::filesystem::path& path);
    // Renames `file` (the store file, the file its link leads to, or a link that leads nowhere)
    // to a name of its own beside it.
    static Result<void> keep_unreadable_file(const std::filesystem::path& file, Store& store);
    // Writes the store to its file, through a link to the file it leads to.
    static Result<void> write(const std::filesystem::path& path, Store& store);
    static Result<void> write_file(const std::filesystem::path& file, Store& store);

    const std::filesystem::path base_folder_;
    std::mutex mutex_;
    std::map<std::filesystem::path, Store> stores_;  // by resolved path
};

}  // namespace orvandel

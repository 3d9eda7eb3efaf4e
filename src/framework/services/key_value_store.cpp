#include "framework/services/key_value_store.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <cctype>
#include <cstdio>

#include <QDateTime>
#include <QFileDevice>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include "framework/args.h"
#include "framework/atomic_file.h"
#include "framework/bounded_json.h"
#include "framework/platform/user_data_folder.h"

namespace orvandel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

enum class FileState { Missing, Unreadable, NotAnObject, Read };

struct FileContents {
    FileState state;
    json data = json::object();
    // Bytes of the user's stand where the store file should be: kept, never written over.
    bool users_bytes = false;
};

// Where the store file's bytes live: the file itself, or the file its symbolic link leads to
// (saves go there, so a file kept in another folder stays the one in use). Empty for a link
// that leads nowhere.
fs::path real_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::canonical(path, ec);
    return ec ? fs::path() : target;
}

FileContents read_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    if (own.type() == fs::file_type::not_found) return {FileState::Missing};
    if (ec) return {FileState::Unreadable};
    if (fs::is_symlink(own)) {
        const fs::file_status target = fs::status(path, ec);
        // A link that leads nowhere (or in a circle) is a file that cannot be read.
        if (ec || target.type() == fs::file_type::not_found) return {FileState::Unreadable, json::object(), true};
        if (!fs::is_regular_file(target)) return {FileState::Unreadable};
    } else if (!fs::is_regular_file(own)) {
        return {FileState::Unreadable};
    }
    std::string text;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return {FileState::Unreadable, json::object(), true};
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return {FileState::Unreadable, json::object(), true};
    } catch (const std::ios_base::failure&) {
        return {FileState::Unreadable, json::object(), true};
    }
    // A file nested deeper than the bound is as unreadable as one that is not JSON.
    BoundedJson parsed = parse_bounded_json(text);
    if (parsed.fault != JsonFault::None || !parsed.value.is_object())
        return {FileState::NotAnObject, json::object(), true};
    return {FileState::Read, std::move(parsed.value), true};
}

bool holds_unreadable_file(const FileContents& contents) {
    return contents.users_bytes && contents.state != FileState::Read;
}

// A save writes "." + name + kSaveMarker + ".XXXXXX" first (older versions also wrote it
// without the suffix), then renames it over the store file. No person picks such a name, so
// any file of that shape is the program's own, left by a save that was cut short.
constexpr std::string_view kSaveMarker = ".orvandel-save";

fs::path save_path_for(const fs::path& path) {
    return path.parent_path() / utf8_path("." + utf8_text(path.filename()) + std::string(kSaveMarker));
}

bool is_abandoned_save(const std::string& file, const std::string& save_name) {
    if (file == save_name) return true;
    if (file.size() != save_name.size() + 7 || !file.starts_with(save_name + ".")) return false;
    return std::all_of(file.end() - 6, file.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// "<name>.unreadable-<UTC date>-<time>", with a counter when that name is taken.
fs::path unreadable_copy_path(const fs::path& path) {
    const std::string stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = utf8_text(path.filename()) + ".unreadable-" + stamp;
    fs::path candidate = path.parent_path() / utf8_path(base);
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = path.parent_path() / utf8_path(base + "-" + std::to_string(n));
    return candidate;
}

bool has_parent_segment(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

KeyValueStores::KeyValueStores(fs::path base_folder) : base_folder_(std::move(base_folder)) {}

fs::path KeyValueStores::default_folder(std::string_view identifier) {
    return user_data_folder() / utf8_path(identifier);
}

// A page names a file inside the store folder, never an arbitrary file: absolute paths, drive
// prefixes and ".." segments are refused.
Result<fs::path> KeyValueStores::resolve(const std::string& name) const {
    const auto refused = [&] { return make_error("store path not allowed: " + name); };
    if (name.empty() || name.find('\0') != std::string::npos || has_parent_segment(name)) return refused();
    const fs::path relative = utf8_path(name);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return refused();
    const fs::path resolved = (base_folder_ / relative).lexically_normal();
    const fs::path file = resolved.filename();
    if (file.empty() || file == "." || resolved == base_folder_.lexically_normal()) return refused();
    return resolved;
}

KeyValueStores::Store& KeyValueStores::open_locked(const fs::path& path, const std::string& name) {
    auto it = stores_.find(path);
    if (it != stores_.end()) return it->second;
    // Whatever the file holds when it cannot be used, it stays untouched until the next save.
    FileContents contents = read_file(path);
    Store store{name, std::move(contents.data), holds_unreadable_file(contents)};
    remove_abandoned_saves(path);
    const fs::path real = real_file(path);
    if (!real.empty() && real != path) remove_abandoned_saves(real);
    return stores_.emplace(path, std::move(store)).first->second;
}

void KeyValueStores::remove_abandoned_saves(const fs::path& path) {
    // A save cut short by a crash leaves its temporary file behind, with the user's secrets in
    // it. Only one copy of the program runs, so any such file is abandoned. Nothing else in the
    // folder is touched: copies a person made ("settings.json.backup") are theirs.
    const std::string save_name = utf8_text(save_path_for(path).filename());
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !is_abandoned_save(utf8_text(it->path().filename()), save_name)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

Result<void> KeyValueStores::keep_unreadable_file(const fs::path& file, Store& store) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        store.unreadable_on_disk = false;  // gone meanwhile: nothing left to keep
        return {};
    }
    const fs::path copy = unreadable_copy_path(file);
    fs::rename(file, copy, ec);
    if (ec) return make_error("store file " + store.name + " could not be read and could not be kept aside");
    store.unreadable_on_disk = false;
    std::fprintf(stderr, "key-value store: %s could not be read; it was kept as %s before saving\n", store.name.c_str(),
                 utf8_text(copy.filename()).c_str());
    std::fflush(stderr);
    return {};
}

Result<void> KeyValueStores::write(const fs::path& path, Store& store) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error("store folder for " + store.name + " could not be created");
    // A link that came to lead nowhere after the file was opened is still never written over.
    const fs::path real = real_file(path);
    if (real.empty()) return make_error("store file " + store.name + " could not be written");
    return write_file(real, store);
}

Result<void> KeyValueStores::write_file(const fs::path& file, Store& store) {
    const std::string text = store.data.dump(2, ' ', false, json::error_handler_t::replace);
    // The store holds the user's secrets (calendar addresses): readable by its owner only.
    if (!replace_file_atomically(file, text, utf8_text(save_path_for(file).filename()),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return make_error("store file " + store.name + " could not be written");
    store.unsaved = false;
    return {};
}

class KeyValueStores::Request {
public:
    Request(KeyValueStores& stores, const std::string& command, const json& args, const fs::path& path,
            const std::string& name)
        : stores_(stores), command_(command), args_(args), path_(path), name_(name) {}

    const fs::path& path() const { return path_; }
    const std::string& name() const { return name_; }
    // The file's store, opened on first use.
    Store& store() const { return stores_.open_locked(path_, name_); }
    bool is_open() const { return stores_.stores_.count(path_) > 0; }
    Result<std::string> key() const { return args::read_string(args_, command_, "key"); }
    Result<const json*> value() const { return args::read_present(args_, command_, "value"); }

private:
    KeyValueStores& stores_;
    const std::string& command_;
    const json& args_;
    const fs::path& path_;
    const std::string& name_;
};

std::span<const KeyValueStores::Operation> KeyValueStores::operations() {
    using Answer = Result<json>;
    // No defaults are configured, so a reset empties the store just as clear does.
    const auto empty = [](const Request& r) -> Answer {
        Store& store = r.store();
        if (!store.data.empty()) store.unsaved = true;
        store.data = json::object();
        return json(nullptr);
    };
    static const Operation rows[] = {
        {"load",
         [](const Request& r) -> Answer {
             r.store();
             return json{{"path", r.name()}};
         }},
        {"get_store", [](const Request& r) -> Answer { return json(r.is_open()); }},
        {"get",
         [](const Request& r) -> Answer {
             const json& data = r.store().data;
             auto k = r.key();
             if (!k) return make_error(k.error());
             auto it = data.find(k.value());
             if (it == data.end()) return json{{"present", false}};
             return json{{"present", true}, {"value", *it}};
         }},
        {"set",
         [](const Request& r) -> Answer {
             Store& store = r.store();
             auto k = r.key();
             if (!k) return make_error(k.error());
             auto value = r.value();
             if (!value) return make_error(value.error());
             auto it = store.data.find(k.value());
             if (it != store.data.end() && *it == *value.value()) return json(nullptr);
             store.data[k.value()] = *value.value();
             store.unsaved = true;
             return json(nullptr);
         }},
        {"has",
         [](const Request& r) -> Answer {
             const json& data = r.store().data;
             auto k = r.key();
             if (!k) return make_error(k.error());
             return json(data.contains(k.value()));
         }},
        {"delete",
         [](const Request& r) -> Answer {
             Store& store = r.store();
             auto k = r.key();
             if (!k) return make_error(k.error());
             const bool erased = store.data.erase(k.value()) > 0;
             if (erased) store.unsaved = true;
             return json(erased);
         }},
        {"clear", empty},
        {"reset", empty},
        {"keys",
         [](const Request& r) -> Answer {
             const json& data = r.store().data;
             json out = json::array();
             for (auto it = data.begin(); it != data.end(); ++it) out.push_back(it.key());
             return out;
         }},
        {"values",
         [](const Request& r) -> Answer {
             json out = json::array();
             for (const auto& value : r.store().data) out.push_back(value);
             return out;
         }},
        {"entries",
         [](const Request& r) -> Answer {
             const json& data = r.store().data;
             json out = json::array();
             for (auto it = data.begin(); it != data.end(); ++it) out.push_back(json::array({it.key(), it.value()}));
             return out;
         }},
        {"length", [](const Request& r) -> Answer { return json(r.store().data.size()); }},
        {"reload",
         [](const Request& r) -> Answer {
             Store& store = r.store();
             // An explicit reload of a broken file keeps what is in memory rather than losing it.
             FileContents contents = read_file(r.path());
             store.unreadable_on_disk = holds_unreadable_file(contents);
             if (contents.state == FileState::Unreadable || contents.state == FileState::NotAnObject)
                 return make_error("store file " + store.name + " could not be read");
             store.data = std::move(contents.data);
             store.unsaved = false;
             return json(nullptr);
         }},
        {"save",
         [](const Request& r) -> Answer {
             Store& store = r.store();
             // Only an explicit save replaces a file that could not be read, and only once that
             // file is kept beside it.
             if (store.unreadable_on_disk) {
                 // The file a link leads to is kept in its own folder and replaced there; a link
                 // that leads nowhere is kept itself.
                 const fs::path real = real_file(r.path());
                 auto kept = keep_unreadable_file(real.empty() ? r.path() : real, store);
                 if (!kept) return make_error(kept.error());
                 if (!real.empty()) {
                     auto written = write_file(real, store);
                     if (!written) return make_error(written.error());
                     return json(nullptr);
                 }
             }
             auto written = write(r.path(), store);
             if (!written) return make_error(written.error());
             return json(nullptr);
         }},
    };
    return rows;
}

Result<json> KeyValueStores::call(std::string_view operation, const json& args) {
    for (const Operation& row : operations())
        if (row.name == operation) return call(row, args);
    return make_error("unknown operation store." + std::string(operation));
}

Result<json> KeyValueStores::call(const Operation& operation, const json& args) {
    const std::string command = "store." + std::string(operation.name);
    try {
        auto name = args::read_string(args, command, "path");
        if (!name) return make_error(name.error());
        auto path = resolve(name.value());
        if (!path) return make_error(path.error());

        std::lock_guard lock(mutex_);
        return operation.run(Request(*this, command, args, path.value(), name.value()));
    } catch (const std::exception&) {
        return make_error(command + " failed");
    }
}

bool KeyValueStores::save_all() {
    std::lock_guard lock(mutex_);
    bool all_written = true;
    for (auto& [path, store] : stores_) {
        if (store.unreadable_on_disk) continue;  // what is in memory is less than what is on disk
        // The file already holds what is in memory; writing it again would only undo a hand
        // edit made meanwhile, or the file's own spelling of its values.
        if (!store.unsaved) continue;
        Result<void> written = [&]() -> Result<void> {
            try {
                return write(path, store);
            } catch (const std::exception&) {
                return make_error("store file " + store.name + " could not be written");
            }
        }();
        if (!written) {
            all_written = false;
            qWarning("key-value store: %s", written.error().c_str());
        }
    }
    return all_written;
}

}  // namespace orvandel

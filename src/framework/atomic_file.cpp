/*
 * Replaces a file by writing the new content to a staging file beside it and renaming that over
 * the target only after every write, the flush and the disk sync succeed. random_suffix makes the
 * staging name and write_all loops until the system has taken each byte. replace_file_atomically
 * tries up to 16 such names when one is already taken.
 */
#include "framework/atomic_file.h"

#include <system_error>

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include "framework/platform/file_sync.h"

namespace orvandel {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'x');
    // sizeof(kLetters) is 63 because it counts the closing NUL; bounded(62) returns an index from
    // 0 to 61, so only the 62 letters and digits are ever picked.
    for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof(kLetters) - 1))];
    return suffix;
}

QString to_qstring(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

// Every byte goes straight to the system (no buffer whose late failure would go unseen).
bool write_all(QFile& file, std::string_view content) {
    while (!content.empty()) {
        const qint64 written = file.write(content.data(), static_cast<qint64>(content.size()));
        // A count of zero or less means the write failed; stopping here also keeps the loop from
        // spinning forever on a device that accepts nothing.
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool replace_file_atomically(const fs::path& target, std::string_view content, const std::string& staging_name,
                             QFileDevice::Permissions permissions) {
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = staging_name + "." + random_suffix();
        const fs::path staged = folder / fs::path(std::u8string(name.begin(), name.end()));
        QFile file(to_qstring(staged));
        // NewOnly: never write into a file that someone else put there under this name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, permissions)) {
            // The name is taken, so another random suffix is tried; any other open failure ends
            // the attempt at once.
            if (file.exists()) continue;
            return false;
        }
        // The && chain runs the steps in order: the sync is reached only when every byte was
        // written and the flush succeeded.
        const bool on_disk = write_all(file, content) && file.flush() && sync_file_to_disk(file.handle());
        file.close();
        std::error_code ec;
        // The error is read after close because closing can report a failure that the earlier
        // steps did not.
        if (on_disk && file.error() == QFileDevice::NoError) {
            fs::rename(staged, target, ec);
            if (!ec) return true;
        }
        // This is reached when a write, flush or sync failed, or when the rename failed. The
        // staging file goes, and any error from removing it is dropped.
        fs::remove(staged, ec);
        return false;
    }
    return false;
}

}  // namespace orvandel

#include "framework/platform/single_instance_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvandel {

namespace {

// An abstract socket name has no permissions, so anyone could take it first; a socket file in
// a folder that is the user's alone cannot be reached or replaced by anyone else.
bool is_private_folder(const QString& folder) {
    if (folder.isEmpty()) return false;
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Closes a folder of this user's to everyone else. What stands under the name is opened without
// following a link and its mode changed through that very handle: in a shared cache folder
// another user may have put a link there, and its target must keep its mode.
void close_to_others(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, S_IRWXU);
    ::close(fd);
}

}  // namespace

std::optional<InstanceMark> instance_mark(const std::string& identifier) {
    const QString id = QString::fromStdString(identifier);
    // $XDG_RUNTIME_DIR (or the toolkit's own per-user runtime folder); failing that, a folder of
    // the program's own in the user's cache, closed to everyone else.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!is_private_folder(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + id;
        if (QDir().mkpath(folder)) close_to_others(folder);
        if (!is_private_folder(folder)) return std::nullopt;
    }
    const QString mark = folder + QLatin1Char('/') + id + QStringLiteral(".instance");
    return InstanceMark{mark, mark + QStringLiteral(".lock")};
}

}  // namespace orvandel

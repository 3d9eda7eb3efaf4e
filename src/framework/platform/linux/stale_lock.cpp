#include "framework/platform/stale_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "framework/lock_holder.h"

namespace orvandel {

namespace {

constexpr ssize_t kMaxContent = 4096;
// A starting copy creates its lock file, then locks it and writes its line: a file younger than
// this without a holder may be one being written.
constexpr std::chrono::seconds kBeingWritten{2};

std::optional<std::string> program_of(std::int64_t pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::string();  // running, but not ours to look at
    std::string path(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";  // an executable replaced since it started
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path.substr(path.find_last_of('/') + 1);
}

ThisMachine this_machine() {
    return ThisMachine{
        .host = QSysInfo::machineHostName().toStdString(),
        .machine = QSysInfo::machineUniqueId().toStdString(),
        .boot = QSysInfo::bootUniqueId().toStdString(),
        .program_of = program_of,
    };
}

bool recently_changed(const struct stat& info) {
    const auto age = std::chrono::seconds(std::time(nullptr) - info.st_mtime);
    return age < kBeingWritten && age > -kBeingWritten;
}

}  // namespace

LockPlace clear_stale_lock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) return errno == ENOENT ? LockPlace::Free : LockPlace::Unusable;
    // A directory, a link (leading anywhere or nowhere), a pipe: nothing of ours, and nothing
    // to write through.
    if (!S_ISREG(seen.st_mode)) return LockPlace::Unusable;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LockPlace::Free : LockPlace::Unusable;
    struct stat opened {};
    LockPlace result = LockPlace::Held;
    // The holder keeps the file locked for its life: a lock that cannot be had is held. The
    // one had here keeps every other starting copy from removing or judging it meanwhile.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino && opened.st_dev == seen.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char buffer[kMaxContent];
        const ssize_t read = ::pread(fd, buffer, sizeof buffer, 0);
        const std::optional<LockHolder> holder = read >= 0 && read < kMaxContent
                                                     ? parse_lock_holder(
                                                           std::string_view(buffer, static_cast<size_t>(read)))
                                                     : std::nullopt;
        const bool stale = holder ? !holder_may_run(*holder, this_machine()) : !recently_changed(opened);
        struct stat now {};
        if (stale && ::lstat(name.constData(), &now) == 0 && now.st_ino == opened.st_ino &&
            now.st_dev == opened.st_dev) {
            result = ::unlink(name.constData()) == 0 ? LockPlace::Free : LockPlace::Unusable;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace orvandel

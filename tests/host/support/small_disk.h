#pragma once
// A small file system of its own (a tmpfs) mounted on a folder, for tests of what a program does
// when a disk is full or read-only. Mounting needs root; where it cannot be mounted, `reason()`
// says why and the test skips.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvandel::testing_support {

class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder, const char* size = "256k") : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        if (::geteuid() != 0) {
            reason_ = "mounting a small disk needs root";
            return;
        }
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            reason_ = std::string("a small disk could not be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // Writes a filler file until no byte more fits.
    void fill() const {
        std::ofstream out(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        // The last block may have gone in only in part: top the disk up byte by byte.
        out.clear();
        while (out.put('x') && out.flush()) {
        }
    }

    // Makes the whole disk read-only; false when the system refused.
    bool make_read_only() const {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace orvandel::testing_support

#include "framework/platform/file_sync.h"

#include <cerrno>

#include <unistd.h>

namespace orvandel {

bool sync_file_to_disk(int handle) {
    int status;
    do {
        status = ::fsync(handle);
    } while (status != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL) keeps nothing in a cache to lose.
    return status == 0 || errno == EINVAL;
}

}  // namespace orvandel

#include "framework/platform/file_sync.h"

#include <io.h>

namespace orvandel {

// QFile::handle() is a C runtime descriptor here; _commit flushes it to the disk.
bool sync_file_to_disk(int handle) { return ::_commit(handle) == 0; }

}  // namespace orvandel

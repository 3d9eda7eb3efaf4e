#pragma once
// Forcing a file's written bytes onto the disk; one implementation per platform folder.

namespace orvandel {

// Blocks until what was written through `handle` (QFile::handle()) is on the storage device.
// False when the system reports that it could not be stored.
bool sync_file_to_disk(int handle);

}  // namespace orvandel

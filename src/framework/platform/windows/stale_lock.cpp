#include "framework/platform/stale_lock.h"

#include <QFile>
#include <QFileInfo>

namespace orvandel {

// The holder keeps its lock file open without sharing its deletion: a file that can be removed
// has no holder.
LockPlace clear_stale_lock(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return LockPlace::Free;
    if (!info.isFile() || info.isSymLink()) return LockPlace::Unusable;
    return QFile::remove(path) ? LockPlace::Free : LockPlace::Held;
}

}  // namespace orvandel

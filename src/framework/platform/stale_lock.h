#pragma once
// A lock file left by no running copy is taken over, so that a crash, a power loss or a stray
// file never refuses every later start. One implementation per platform
// (framework/platform/<os>/stale_lock.cpp), chosen by the build.

#include <QString>

namespace orvandel {

enum class LockPlace {
    Free,      // nothing there, or a stale lock that has just been removed
    Held,      // a copy may hold it (or is writing it right now)
    Unusable,  // something that is no lock file stands there, or it cannot be removed
};

// Looks at what stands at `path` before the lock is taken; never follows a link there.
LockPlace clear_stale_lock(const QString& path);

}  // namespace orvandel

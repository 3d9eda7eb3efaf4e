#pragma once
// Where the single-copy mark lives: a local-socket name that only the current user can reach,
// and the lock file that lets one starting copy at a time clear a stale mark and claim it.

#include <QString>

#include <optional>
#include <string>

namespace orvandel {

struct InstanceMark {
    QString server_name;  // for QLocalServer / QLocalSocket
    QString lock_path;
};

// None when no place reachable by the user alone can be found.
std::optional<InstanceMark> instance_mark(const std::string& identifier);

}  // namespace orvandel

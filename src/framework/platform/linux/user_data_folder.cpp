/*
 * Returns the toolkit's writable generic data folder, passed through UTF-16 to keep non-ASCII
 * names.
 */
#include "framework/platform/user_data_folder.h"

#include <QStandardPaths>
#include <QString>

namespace orvandel {

std::filesystem::path user_data_folder() {
    return std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdU16String());
}

}  // namespace orvandel

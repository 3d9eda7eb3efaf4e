/*
 * Returns the roaming application-data known folder, or the toolkit's generic data location when
 * the lookup fails. The string from the shell is freed with CoTaskMemFree on both paths.
 */
#include "framework/platform/user_data_folder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <QStandardPaths>
#include <QString>

namespace orvandel {

std::filesystem::path user_data_folder() {
    PWSTR raw = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw))) {
        std::filesystem::path folder(raw);
        CoTaskMemFree(raw);
        return folder;
    }
    CoTaskMemFree(raw);
    return std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdU16String());
}

}  // namespace orvandel

// windows.h first: the shell headers use its base types and macros.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "app/data_dir.hpp"

namespace skelvan::app {

// The RoamingAppData known folder.
std::optional<std::filesystem::path> platform_app_data_dir() {
    PWSTR wide = nullptr;
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &wide)) && wide != nullptr &&
        *wide != L'\0')
        result = std::filesystem::path(wide);
    if (wide != nullptr) ::CoTaskMemFree(wide);
    return result;
}

}  // namespace skelvan::app

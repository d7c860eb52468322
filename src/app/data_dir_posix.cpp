#include <cstdlib>

#include "app/data_dir.hpp"

namespace skelvan::app {

// $XDG_DATA_HOME, or ~/.local/share as the XDG base-directory rules say.
// Relative values are ignored, as those rules require.
std::optional<std::filesystem::path> platform_app_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        std::filesystem::path path(xdg);
        if (path.is_absolute()) return path;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::filesystem::path path(home);
        if (path.is_absolute()) return path / ".local" / "share";
    }
    return std::nullopt;
}

}  // namespace skelvan::app

/*
 * Chooses the data folder: an explicit override unchanged, else the platform's folder plus
 * application id, else one under the working directory.
 */
#include "app/data_dir.hpp"

#include "app/application.hpp"
#include "app/command_line.hpp"

namespace skelvan::app {

std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& override_dir) {
    if (override_dir) return *override_dir;
    if (auto base = platform_app_data_dir()) return *base / k_app_id;
    return std::filesystem::path(".") / "skelvan_data";
}

}  // namespace skelvan::app

#pragma once

#include <filesystem>
#include <optional>

namespace skelvan::app {

// The platform's per-user application-data folder (not yet joined with the
// application id), or null when the platform cannot name one.
std::optional<std::filesystem::path> platform_app_data_dir();

}  // namespace skelvan::app

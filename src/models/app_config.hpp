#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "fileio/downloads_dir.hpp"

namespace skelvan::models {

std::string default_language();  // "en"
std::string default_theme();     // "dark"

// The eleven user settings, in the order of their JSON keys.
struct AppConfig {
    std::string download_dir = fileio::default_download_dir();
    std::optional<std::uint64_t> download_limit_kbps;
    std::optional<std::uint64_t> upload_limit_kbps;
    bool close_to_tray = true;
    bool auto_start_seeding = true;
    bool notify_on_finished = true;
    std::string language = default_language();
    std::string theme = default_theme();
    std::optional<std::string> external_player_path;
    bool sequential_download = false;
    bool prioritize_first_last_pieces = false;

    bool operator==(const AppConfig&) const = default;
};

nlohmann::ordered_json to_json(const AppConfig& v);

// Strict reader shared by config.json and the update_config argument:
// duplicate keys, negative or over-64-bit numbers, wrong types and missing
// required keys are refused with a message; unknown keys are ignored.
Result<AppConfig> parse_app_config(std::string_view json_text);
Result<AppConfig> app_config_from_json(const nlohmann::json& value);

// Written form of config.json: two-space indent, table order, UTF-8 as is,
// no final newline. Throws nlohmann::json::type_error when a text is not
// valid UTF-8 (the settings store reports that as a serialisation failure).
std::string write_app_config(const AppConfig& v);

}  // namespace skelvan::models

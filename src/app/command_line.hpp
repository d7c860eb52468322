#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/network_profile.hpp"
#include "base/result.hpp"

namespace skelvan::app {

struct CommandLine {
    std::optional<std::filesystem::path> data_dir;  // --data-dir DIR
    engine::NetworkProfile network = engine::NetworkProfile::shipping;  // --network loopback
    bool headless = false;                  // --headless
    std::optional<std::string> web_listen;  // --web-listen ADDR:PORT
    bool show_version = false;              // --version
    bool show_help = false;                 // --help
    std::vector<std::string> sources;       // magnet links and .torrent paths to hand to the add dialog
};

Result<CommandLine> parse_command_line(int argc, char** argv);
std::string usage_text();
inline constexpr const char* k_version = "0.6.0";
inline constexpr const char* k_app_id = "com.skelvan.app";

}  // namespace skelvan::app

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

enum class Encryption { prefer, require, off };
enum class ProxyType { none, socks5, http };

// The user settings, in the order of their JSON keys.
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

    // Network (optional keys; a file without them gets these defaults).
    std::uint16_t listen_port = 4240;  // 1024-65535
    bool enable_dht = true;
    bool enable_pex = true;
    bool enable_lsd = true;
    bool enable_upnp = true;  // UPnP and NAT-PMP
    Encryption encryption = Encryption::prefer;
    ProxyType proxy_type = ProxyType::none;
    std::string proxy_host;
    std::uint16_t proxy_port = 1080;  // 1-65535
    std::optional<std::string> proxy_username;
    // A secret: never written to config.json nor answered by get_config (see
    // SettingsStore). In an update, absent keeps the stored one, "" clears it.
    std::optional<std::string> proxy_password;
    bool proxy_peer_connections = true;
    std::optional<std::string> network_interface;  // none = all interfaces
    std::optional<std::uint64_t> max_connections;              // none = the built-in limit
    std::optional<std::uint64_t> max_connections_per_torrent;  // none = the built-in limit
    std::optional<std::uint64_t> alt_download_limit_kbps;
    std::optional<std::uint64_t> alt_upload_limit_kbps;
    bool alt_speed_enabled = false;
    // Seeding goals (none = off): a torrent that reaches one is paused.
    std::optional<double> ratio_limit;
    std::optional<std::uint64_t> seeding_time_limit_minutes;
    // Queueing: off = every torrent runs unless paused.
    bool queueing_enabled = false;
    std::uint64_t max_active_downloads = 3;
    std::uint64_t max_active_uploads = 3;

    bool operator==(const AppConfig&) const = default;
};

// Every key but the proxy password.
nlohmann::ordered_json to_json(const AppConfig& v);

std::string_view encryption_name(Encryption e);  // "prefer", "require", "off"
std::string_view proxy_type_name(ProxyType t);   // "none", "socks5", "http"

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

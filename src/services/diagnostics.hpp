#pragma once

#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <filesystem>
#include <optional>
#include <string>

#include "engine/torrent_engine.hpp"
#include "models/records.hpp"

namespace skelvan::services {

// The operating system family and processor architecture of this build, in
// the lower-case forms the start-up log line uses ("linux", "x86_64").
const char* os_family();
const char* cpu_arch();

// The plain-text report from its three inputs; "desconocido" stands for a
// log path that was never set. Nothing is redacted.
std::string build_diagnostic_report(const models::GlobalStats& stats,
                                    const std::optional<std::filesystem::path>& log_path,
                                    const std::string& log_tail);

// get_diagnostic_logs: the report for the engine's current statistics and the
// last 200 lines of the log. Never fails.
std::string get_diagnostic_logs(engine::TorrentEngine& engine);

}  // namespace skelvan::services

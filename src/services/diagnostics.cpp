/*
 * Builds a plain-text diagnostic report from the engine's statistics, the log path and the end of
 * the log. get_diagnostic_logs collects these inputs and hands them to build_diagnostic_report,
 * which only formats them and so can be called with made-up values. System and processor names are
 * chosen by the preprocessor, so they describe the build, not the machine it runs on.
 */
#include "services/diagnostics.hpp"

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::services {

const char* os_family() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#else
    return "unix";  // as the start-up log line names it
#endif
}

const char* cpu_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    // The _M_ macros are the Microsoft compiler's spelling; the others come from GCC and Clang.
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#else
    return "unknown";
#endif
}

std::string build_diagnostic_report(const models::GlobalStats& stats,
                                    const std::optional<std::filesystem::path>& log_path,
                                    const std::string& log_tail) {
    // The path goes through lossy_utf8 before it is joined to the other text of the report.
    const std::string path_text =
        log_path ? text::lossy_utf8(text::path_to_utf8(*log_path)) : std::string("desconocido");
    std::string report;
    report += "=== Skelvan v0.6.0 Diagnostic Report ===\n";
    report += fmt::format("OS: {} ({})\n", os_family(), cpu_arch());
    report += fmt::format("Active Torrents: {} (Downloading: {}, Seeding: {})\n", stats.total_torrents,
                          stats.active_downloads, stats.active_seeds);
    // Dividing by 1024.0 keeps the fraction: 1536 becomes "1.50 KB/s".
    report += fmt::format("Global Speeds: Down {:.2f} KB/s | Up {:.2f} KB/s\n",
                          stats.total_download_speed / 1024.0, stats.total_upload_speed / 1024.0);
    report += fmt::format("Log File Path: {}\n", path_text);
    report += std::string(46, '=') + "\n";
    report += "\n";
    report += "Recent Tracing Logs (last lines):\n";
    // The tail goes in last and as it is, with no line break added after it.
    report += log_tail;
    return report;
}

std::string get_diagnostic_logs(engine::TorrentEngine& engine) {
    const auto stats = engine.get_global_stats();
    const auto tail = logging::read_log_file_tail(200);
    return build_diagnostic_report(stats, logging::get_log_file_path(), tail);
}

}  // namespace skelvan::services

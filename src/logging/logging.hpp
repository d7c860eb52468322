#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace skelvan::logging {

// Sets up the process-wide logging: the ring LOG_BUFFER (500 lines), the
// appending LOG_FILE in <data>/logs/skelvan.log with rotation at 5 MiB, the
// filter from SKELVAN_LOG or the defaults, and the three start lines.
// Never fails. Call once, before other threads log.
void init_logging(const std::filesystem::path& data_dir);

// A copy of the recent lines, oldest first; empty before init_logging.
std::vector<std::string> get_recent_logs();

// LOG_PATH, once init_logging has set it.
std::optional<std::filesystem::path> get_log_file_path();

// The last n lines of the current log file, or the buffer when the file
// cannot be read.
std::string read_log_file_tail(std::size_t n);

// Loggers by target: "skelvan", "skelvan::engine", "skelvan::commands",
// "skelvan::logging", "libtorrent", "libtorrent::dht". Safe from any thread;
// before init_logging they drop everything.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

}  // namespace skelvan::logging

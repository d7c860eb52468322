#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Process-wide logging state, set by init_logging. Internal to logging/.
namespace skelvan::logging::detail {

inline constexpr std::size_t k_buffer_capacity = 500;
inline constexpr std::uintmax_t k_rotate_at_bytes = 5'242'880;  // 5 MiB

struct LogBuffer {
    std::mutex mutex;
    bool set = false;
    std::deque<std::string> lines;
};

struct LogFile {
    std::mutex mutex;
    std::unique_ptr<std::ofstream> file;  // null when it could not be opened
    std::filesystem::path path;
    std::filesystem::path rotated_path;
};

struct LogPath {
    std::mutex mutex;  // only so tests can reset it; set once in production
    std::optional<std::filesystem::path> path;
};

LogBuffer& log_buffer();  // LOG_BUFFER
LogFile& log_file();      // LOG_FILE
LogPath& log_path();      // LOG_PATH

// Opens `path` for appending without any buffering of ours; null on failure.
std::unique_ptr<std::ofstream> open_append(const std::filesystem::path& path);

}  // namespace skelvan::logging::detail

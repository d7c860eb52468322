/*
 * Sets up and serves process-wide logging: a buffer of recent lines, a log file opened for
 * appending, its path, and a registry of named spdlog loggers sharing one sink. init_logging
 * prepares buffer, path, file and filter in that order, raises the active flag, then writes its
 * start lines through a registry logger. Each piece of state has its own mutex, taken in a
 * separate scope, so no function here locks two of them at once.
 */
#include "logging/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "logging/capture_writer.hpp"
#include "logging/debug_format.hpp"
#include "logging/filter.hpp"
#include "logging/state.hpp"
#include "logging/testing.hpp"
#include "text/utf8.hpp"

namespace skelvan::logging {

namespace {

constexpr const char* k_os_family =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "macos";
#elif defined(__linux__)
    "linux";
#else
    "unix";
#endif

constexpr const char* k_arch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "x86";
#else
    "unknown";
#endif

// Stored with release after setup and read with acquire, so a thread that sees true also sees the
// state prepared before it.
std::atomic<bool> g_active{false};

// Loggers are created on first use and live for the process; all share one
// sink. Their levels follow the filter in force (defaults before init).
struct Registry {
    std::mutex mutex;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    LevelFilter filter = LevelFilter::defaults();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Built on the first call, so it is ready even for a logger requested by another file's static
// initialiser.
Registry& registry() {
    static Registry r;
    return r;
}

// An unset, blank or malformed variable gives the complete defaults; no part of a malformed value
// is used.
LevelFilter filter_from_environment() {
    const char* value = std::getenv(k_filter_env);
    if (value != nullptr && !text::trim_whitespace(value).empty()) {
        if (auto parsed = LevelFilter::parse(value)) return *parsed;
    }
    return LevelFilter::defaults();
}

// Drops one \r before each line break, and a final newline adds no empty line: "a\r\nb\n" gives a
// and b, while "a\n\nb" gives three lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Newlines go only between lines, so the result has no final one. An empty list gives an empty
// string.
std::string join(const std::vector<std::string>& lines, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

namespace detail {

LogBuffer& log_buffer() {
    static LogBuffer b;
    return b;
}
LogFile& log_file() {
    static LogFile f;
    return f;
}
LogPath& log_path() {
    static LogPath p;
    return p;
}

std::unique_ptr<std::ofstream> open_append(const std::filesystem::path& path) {
    auto file = std::make_unique<std::ofstream>();
    // Unbuffered: every line reaches the file at once and tellp() is its size.
    file->rdbuf()->pubsetbuf(nullptr, 0);
    // The pubsetbuf call has to come before open, since libstdc++ ignores it on an open file.
    // Binary mode stops Windows from expanding \n to \r\n.
    file->open(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!file->is_open()) return nullptr;
    return file;
}

bool logging_active() { return g_active.load(std::memory_order_acquire); }

}  // namespace detail

void init_logging(const std::filesystem::path& data_dir) {
    {
        auto& buffer = detail::log_buffer();
        std::lock_guard lock(buffer.mutex);
        // A repeated call keeps the lines already captured; only the first call, or the first
        // after a test reset, clears them.
        if (!buffer.set) {
            buffer.set = true;
            buffer.lines.clear();
        }
    }

    const auto log_dir = data_dir / "logs";
    std::error_code ec;
    // The error_code overload keeps a folder that can't be created from throwing; setup goes on,
    // and the log file stays null if it can't be opened.
    std::filesystem::create_directories(log_dir, ec);
    auto path = std::filesystem::absolute(log_dir / "skelvan.log", ec).lexically_normal();
    // absolute has overwritten ec, so this tests that call alone, not the folder creation.
    if (ec) path = log_dir / "skelvan.log";
    {
        auto& log_path = detail::log_path();
        std::lock_guard lock(log_path.mutex);
        // The first path stays in force: a later call with another data_dir takes over the stored
        // one, so the file, the start line and get_log_file_path agree.
        if (log_path.path) {
            path = *log_path.path;
        } else {
            log_path.path = path;
        }
    }
    {
        auto& log = detail::log_file();
        std::lock_guard lock(log.mutex);
        // The path is recorded even when open_append returns null, so a later call does not try
        // again. The rotated name for skelvan.log is skelvan.log.old in the same folder.
        if (log.path.empty()) {
            log.path = path;
            log.rotated_path = path;
            log.rotated_path.replace_extension("log.old");
            log.file = detail::open_append(path);
        }
    }

    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.filter = filter_from_environment();
        // Loggers handed out before this point took their level from the earlier filter and would
        // keep it without this loop.
        for (auto& [target, log] : r.loggers) log->set_level(r.filter.level_for(target));
    }
    g_active.store(true, std::memory_order_release);

    // logger locks the registry mutex itself, so this call must stay outside the scope above;
    // std::mutex can't be locked twice by one thread.
    auto log = logger("skelvan::logging");
    log->info("=== Skelvan v0.6.0 logging initialized ===");
    log->info("Log file: {}", debug_quoted(path));
    log->info("System: {} ({})", k_os_family, k_arch);
}

std::vector<std::string> get_recent_logs() {
    auto& buffer = detail::log_buffer();
    std::lock_guard lock(buffer.mutex);
    return {buffer.lines.begin(), buffer.lines.end()};
}

std::optional<std::filesystem::path> get_log_file_path() {
    auto& log_path = detail::log_path();
    std::lock_guard lock(log_path.mutex);
    return log_path.path;
}

std::string read_log_file_tail(std::size_t n) {
    if (auto path = get_log_file_path()) {
        // Reads the whole file, so the cost grows with its size and not with n. With no path, a
        // failed read or invalid UTF-8, the buffer is returned in full instead.
        if (auto text = text::read_whole_file(*path); text && text::is_valid_utf8(*text)) {
            auto lines = split_lines(*text);
            // With 10 lines and n = 3, joining starts at index 7. When nothing needs cutting, the
            // text is returned as read, including any \r and final newline that join would drop.
            if (lines.size() > n) return join(lines, lines.size() - n);
            return *text;
        }
    }
    return join(get_recent_logs(), 0);
}

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
    auto& r = registry();
    // Lookup and insertion share one lock, so two threads asking for the same new target receive
    // the same logger.
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(target);
    if (it != r.loggers.end()) return it->second;
    auto created = std::make_shared<spdlog::logger>(target, r.sink);
    created->set_level(r.filter.level_for(target));
    // With the threshold at off, no message triggers a flush; open_append already makes the file
    // unbuffered.
    created->flush_on(spdlog::level::off);
    r.loggers.emplace(target, created);
    return created;
}

// The registry is left alone: loggers already handed out stay valid and keep their levels until
// the next init_logging applies its filter.
void reset_logging_for_tests() {
    g_active.store(false, std::memory_order_release);
    {
        auto& buffer = detail::log_buffer();
        std::lock_guard lock(buffer.mutex);
        buffer.set = false;
        buffer.lines.clear();
    }
    {
        auto& log = detail::log_file();
        std::lock_guard lock(log.mutex);
        log.file.reset();
        log.path.clear();
        log.rotated_path.clear();
    }
    {
        auto& log_path = detail::log_path();
        std::lock_guard lock(log_path.mutex);
        log_path.path.reset();
    }
}

}  // namespace skelvan::logging

/*
 * Keeps the tracker list in memory and mirrors it to trackers.txt, one address per line. load
 * reads the file once and falls back to the built-in list, which it also writes out. Afterwards
 * get serves copies from memory, while save and reset change memory first and the file second.
 * Writers take m_write_mutex before m_mutex, and release m_mutex before touching the disk, so slow
 * writes do not hold up readers.
 */
#include "engine/tracker_store.hpp"

#include <system_error>

#include <fmt/format.h>

#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

namespace fs = std::filesystem;

namespace {

// Newlines go between entries only, with none at the end. An empty list gives an empty file, which
// the next load replaces with the built-in list.
std::string join_lines(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += '\n';
        out += list[i];
    }
    return out;
}

bool has_accepted_scheme(std::string_view tracker) {
    for (std::string_view prefix : {"http://", "https://", "udp://", "wss://"})
        if (tracker.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// The file's entries, or null when it must be replaced by the built-in list
// (missing, unreadable, not UTF-8, or without a single entry).
std::optional<std::vector<std::string>> read_tracker_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    auto text = text::read_whole_file(path);
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    auto list = parse_tracker_file(*text);
    if (list.empty()) return std::nullopt;
    return list;
}

}  // namespace

// "a\r\n\n  # note\nb" gives "a" and "b": trimming comes before the '#' test, so indented comments
// are skipped too. Schemes are not checked here, only in save.
std::vector<std::string> parse_tracker_file(std::string_view text) {
    std::vector<std::string> list;
    while (!text.empty()) {
        auto nl = text.find('\n');
        // Without a newline `nl` is npos, so substr takes all the remaining text and the next line
        // ends the loop.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim_whitespace(line);
        if (line.empty() || line.front() == '#') continue;
        list.emplace_back(line);
    }
    return list;
}

TrackerStore::TrackerStore(std::vector<std::string> list, fs::path path)
    : m_list(std::move(list)), m_path(std::move(path)) {}

std::unique_ptr<TrackerStore> TrackerStore::load(const fs::path& data_dir) {
    auto path = data_dir / "trackers.txt";
    auto stored = read_tracker_file(path);
    if (!stored) {
        stored = default_trackers();
        (void)fileio::write_file_atomic(path, join_lines(*stored));  // a failure is ignored
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<TrackerStore>(new TrackerStore(std::move(*stored), std::move(path)));
}

std::vector<std::string> TrackerStore::get() const {
    std::shared_lock lock(m_mutex);
    return m_list;
}

Result<void> TrackerStore::save(std::vector<std::string> trackers) {
    auto log = logging::logger("skelvan::engine");
    std::vector<std::string> cleaned;
    for (const auto& tracker : trackers) {
        auto trimmed = text::trim_whitespace(tracker);
        if (!trimmed.empty() && has_accepted_scheme(trimmed)) cleaned.emplace_back(trimmed);
    }

    // Held over both the memory change and the file write, so two concurrent saves cannot leave
    // one list in memory and the other on disk.
    std::lock_guard serial(m_write_mutex);
    {
        std::unique_lock lock(m_mutex);
        m_list = cleaned;
    }
    // On failure the caller gets an error, but the new list stays in use in memory.
    if (auto written = fileio::write_file_atomic(m_path, join_lines(cleaned)); !written) {
        log->error("Failed to write trackers file {}: {}", logging::debug_quoted(m_path), written.error());
        return make_error(fmt::format("Failed to save trackers to disk: {}", written.error()));
    }
    log->info("Saved {} master trackers", cleaned.size());
    return {};
}

Result<std::vector<std::string>> TrackerStore::reset() {
    auto log = logging::logger("skelvan::engine");
    const auto& defaults = default_trackers();

    std::lock_guard serial(m_write_mutex);
    {
        std::unique_lock lock(m_mutex);
        m_list = defaults;
    }
    if (auto written = fileio::write_file_atomic(m_path, join_lines(defaults)); !written) {
        log->error("Failed to reset trackers file {}: {}", logging::debug_quoted(m_path), written.error());
        return make_error(fmt::format("Failed to reset trackers: {}", written.error()));
    }
    log->info("Reset master trackers list to {} defaults", defaults.size());
    return defaults;
}

}  // namespace skelvan::engine

#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace skelvan::engine {

// The built-in list of 220 tracker addresses.
const std::vector<std::string>& default_trackers();

// Read form of trackers.txt: lines trimmed, blanks and "#" comments skipped.
std::vector<std::string> parse_tracker_file(std::string_view text);

// The global tracker list and its file; same locking rules as SettingsStore.
class TrackerStore {
public:
    // Start-up loading of <data>/trackers.txt with every fallback; never fails.
    static std::unique_ptr<TrackerStore> load(const std::filesystem::path& data_dir);

    std::vector<std::string> get() const;
    const std::filesystem::path& path() const { return m_path; }

    Result<void> save(std::vector<std::string> trackers);
    Result<std::vector<std::string>> reset();

private:
    TrackerStore(std::vector<std::string> list, std::filesystem::path path);

    mutable std::shared_mutex m_mutex;
    std::vector<std::string> m_list;
    std::filesystem::path m_path;
    std::mutex m_write_mutex;
};

}  // namespace skelvan::engine

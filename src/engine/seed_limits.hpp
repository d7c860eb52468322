#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.hpp"
#include "models/records.hpp"

namespace skelvan::engine {

// A torrent's own seeding goals; an absent value follows the global setting.
struct SeedLimits {
    std::optional<double> ratio;
    std::optional<std::uint64_t> minutes;
    bool operator==(const SeedLimits&) const = default;
};

// Per-torrent seeding goals and their file, <data>/seed_limits.json
// ({"<id>": {"ratio": x|null, "minutes": n|null}}), written atomically.
// Ids are never reused, so a removed torrent's entry is harmless.
// Safe to call from any thread; the lock is never held across engine calls.
class SeedLimitStore {
public:
    // Loads the file; a missing or unreadable one means no per-torrent goals.
    static std::unique_ptr<SeedLimitStore> load(const std::filesystem::path& data_dir);

    SeedLimits get(models::TorrentId id) const;
    // Sets (or, when both values are absent, drops) a torrent's goals and
    // writes the file; the in-memory change stays when the write fails.
    Result<void> set(models::TorrentId id, SeedLimits limits);

private:
    explicit SeedLimitStore(std::filesystem::path path) : m_path(std::move(path)) {}
    mutable std::mutex m_mutex;
    std::map<models::TorrentId, SeedLimits> m_limits;
    std::filesystem::path m_path;
};

}  // namespace skelvan::engine

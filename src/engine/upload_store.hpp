#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace skelvan::engine {

// The .torrent files browsers upload, kept in `<data>/uploads/` under
// "<info hash>.torrent" (never a name the client chose) until the torrent is
// added from there or the file is a day old. Thread-safe.
class UploadStore {
public:
    static constexpr std::chrono::hours k_max_age{24};
    static constexpr std::chrono::hours k_sweep_interval{1};

    explicit UploadStore(std::filesystem::path dir);

    const std::filesystem::path& dir() const { return m_dir; }

    // Writes `bytes` atomically as <info_hash>.torrent (the same file twice
    // is one file, its age counted from the last upload). `info_hash` must
    // be the hex hash the caller read from the bytes.
    Result<std::filesystem::path> keep(std::string_view bytes, const std::string& info_hash);

    // Removes `path` if it is a file of this store; anything else is left alone.
    void forget(const std::filesystem::path& path);

    // Removes the files older than k_max_age (and stale temporaries).
    // Returns how many were removed.
    std::size_t sweep();
    // sweep() when k_sweep_interval has passed since the last one (or none
    // ran yet); `now` is monotonic time.
    void sweep_if_due(std::chrono::steady_clock::time_point now);

private:
    std::filesystem::path m_dir;
    std::mutex m_mutex;  // one write, removal or sweep at a time
    std::optional<std::chrono::steady_clock::time_point> m_last_sweep;
};

}  // namespace skelvan::engine

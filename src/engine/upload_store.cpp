/*
 * Stores uploaded torrent files in one folder, each named after its info hash, and removes them on
 * request or by age. keep writes a file and returns its path, which forget accepts back. sweep
 * clears out old files, and sweep_if_due limits how often that happens. Changes to the folder are
 * made under m_mutex.
 */
#include "engine/upload_store.hpp"

#include <system_error>

#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

// Exactly 40 lowercase hex digits; uppercase is refused, so one hash has one file name.
bool is_hex_name(const std::string& stem) {
    if (stem.size() != 40) return false;
    for (char c : stem) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

UploadStore::UploadStore(fs::path dir) : m_dir(std::move(dir)) {}

// The name is checked before it becomes part of a path. Keeping the same hash again writes to the
// same file.
Result<fs::path> UploadStore::keep(std::string_view bytes, const std::string& info_hash) {
    if (!is_hex_name(info_hash)) return make_error("Invalid info hash for an upload");
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    if (ec) return make_error("Could not keep the uploaded file: " + ec.message());
    const fs::path target = m_dir / (info_hash + ".torrent");
    if (auto written = fileio::write_file_atomic(target, bytes); !written)
        return make_error("Could not keep the uploaded file: " + written.error());
    fs::path absolute = fs::absolute(target, ec);
    // If the absolute path cannot be worked out, the file is still kept and the path as built is
    // returned.
    return ec ? target : absolute;
}

void UploadStore::forget(const fs::path& path) {
    std::error_code ec;
    // Only "<hex>.torrent" directly inside the store's folder is ours.
    if (path.extension() != ".torrent" || !is_hex_name(text::path_to_utf8(path.stem()))) return;
    // Both folders are resolved before comparing, so different spellings of the same folder match.
    // Any error means nothing is removed.
    const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return;
    const fs::path store = fs::weakly_canonical(m_dir, ec);
    if (ec || parent != store) return;
    std::lock_guard lock(m_mutex);
    if (fs::remove(store / path.filename(), ec))
        log()->debug("Removed the added upload {}", logging::debug_quoted(path.filename()));
}

std::size_t UploadStore::sweep() {
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (!fs::is_directory(m_dir, ec)) return 0;
    std::size_t removed = fileio::remove_stale_temp_files(m_dir);
    const auto now = fs::file_time_type::clock::now();
    // Each successful increment resets `ec`, so an entry that cannot be read or removed is skipped
    // without ending the loop.
    for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Does not follow links, so a symbolic link is skipped rather than judged by its target.
        const auto status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status)) continue;
        const auto written = fs::last_write_time(it->path(), ec);
        if (ec || now - written < k_max_age) continue;
        if (fs::remove(it->path(), ec)) ++removed;
    }
    if (removed > 0) log()->info("Removed {} upload(s) older than a day", removed);
    return removed;
}

void UploadStore::sweep_if_due(std::chrono::steady_clock::time_point now) {
    {
        std::lock_guard lock(m_mutex);
        if (m_last_sweep && now - *m_last_sweep < k_sweep_interval) return;
        // Recorded before sweeping, so a second caller arriving meanwhile returns early. The lock
        // must end with this block because sweep takes it again.
        m_last_sweep = now;
    }
    sweep();
}

}  // namespace skelvan::engine

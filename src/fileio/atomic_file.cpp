#include "fileio/atomic_file.hpp"

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "fileio/atomic_file_impl.hpp"
#include "text/paths.hpp"

namespace skelvan::fileio {

namespace {

std::mutex g_hook_mutex;
AtomicWriteHook g_hook;

AtomicWriteHook current_hook() {
    std::lock_guard lock(g_hook_mutex);
    return g_hook;
}

constexpr std::string_view k_temp_marker = ".tmp-";
constexpr std::size_t k_salt_digits = 16;

// A fresh random name per write: a stale temporary left by a crash can never
// block a later write, and two writers never share one.
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
    static std::mutex rng_mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t salt;
    {
        std::lock_guard lock(rng_mutex);
        salt = rng();
    }
    auto name = path.filename();
    name += fmt::format("{}{:0{}x}", k_temp_marker, salt, k_salt_digits);
    return path.parent_path() / name;
}

}  // namespace

void set_atomic_write_hook_for_tests(AtomicWriteHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

bool is_atomic_temp_name(std::string_view file_name) {
    const std::size_t suffix = k_temp_marker.size() + k_salt_digits;
    if (file_name.size() <= suffix) return false;  // the target's own name is never empty
    std::string_view tail = file_name.substr(file_name.size() - suffix);
    if (tail.substr(0, k_temp_marker.size()) != k_temp_marker) return false;
    for (char c : tail.substr(k_temp_marker.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // The name first: the folder holds thousands of files, and only a
        // temporary's name is worth a stat.
        if (!is_atomic_temp_name(text::path_to_utf8(it->path().filename()))) continue;
        // symlink_status: a link named like ours is not ours; never follow it.
        if (!std::filesystem::is_regular_file(it->symlink_status(kind_ec))) continue;
        std::error_code remove_ec;
        if (std::filesystem::remove(it->path(), remove_ec)) ++removed;
    }
    return removed;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    if (auto writable = detail::check_target_writable(path); !writable) return writable;

    const auto tmp = temp_path_for(path);
    auto hook = current_hook();
    Result<void> written = hook ? hook(tmp, content) : detail::write_and_sync(tmp, content);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return written;
    }
    if (auto renamed = detail::replace_file(tmp, path); !renamed) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return renamed;
    }
    detail::sync_parent_dir(path);
    return {};
}

std::vector<Result<void>> write_files_atomic(const std::vector<FileWrite>& files) {
    std::vector<Result<void>> results(files.size());
    std::vector<std::filesystem::path> temps(files.size());
    auto hook = current_hook();
    std::set<std::filesystem::path> dirs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& path = files[i].path;
        if (auto writable = detail::check_target_writable(path); !writable) {
            results[i] = writable;
            continue;
        }
        temps[i] = temp_path_for(path);
        results[i] = hook ? hook(temps[i], files[i].content) : detail::write_unsynced(temps[i], files[i].content);
        if (!results[i]) {
            std::error_code ignored;
            std::filesystem::remove(temps[i], ignored);
            temps[i].clear();
            continue;
        }
        dirs.insert(path.parent_path());
    }
    // The data of every temporary reaches the device before any rename, so
    // a crash still leaves each target old or new, never torn.
    bool flushed = true;
    for (const auto& dir : dirs) flushed = detail::flush_all(dir) && flushed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (temps[i].empty()) continue;
        if (!flushed) results[i] = detail::sync_file(temps[i]);
        if (results[i]) results[i] = detail::replace_file(temps[i], files[i].path);
        if (!results[i]) {
            std::error_code ignored;
            std::filesystem::remove(temps[i], ignored);
        }
    }
    for (const auto& dir : dirs) detail::sync_parent_dir(dir / ".");
    return results;
}

}  // namespace skelvan::fileio

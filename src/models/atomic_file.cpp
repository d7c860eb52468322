/*
 * Replaces a file's content by way of a temporary file in the same directory: the new bytes are
 * written there first, and only then does the temporary take the target's name, so a failed write
 * never reaches the target. The order is fixed: check the target, write, replace, sync the
 * directory. A mutex-guarded hook can stand in for the write step alone.
 */
#include "models/atomic_file.hpp"

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "models/atomic_file_impl.hpp"

namespace skelvan::models {

namespace {

std::mutex g_hook_mutex;
AtomicWriteHook g_hook;

// Returns a copy, so the lock is released before the hook runs and a hook may itself set another.
AtomicWriteHook current_hook() {
    std::lock_guard lock(g_hook_mutex);
    return g_hook;
}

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
    name += fmt::format(".tmp-{:016x}", salt);
    // Staying in the target's directory keeps both names on one file system, which a plain rename
    // needs.
    return path.parent_path() / name;
}

}  // namespace

void set_atomic_write_hook_for_tests(AtomicWriteHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    if (auto writable = detail::check_target_writable(path); !writable) return writable;

    const auto tmp = temp_path_for(path);
    auto hook = current_hook();
    Result<void> written = hook ? hook(tmp, content) : detail::write_and_sync(tmp, content);
    if (!written) {
        // The removal's own error is dropped so that the caller gets the reason the write failed.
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

}  // namespace skelvan::models

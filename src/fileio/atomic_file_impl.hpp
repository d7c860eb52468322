#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

// Platform half of write_file_atomic; not for use outside fileio.
namespace skelvan::fileio::detail {

// Creates `tmp` exclusively, writes `content`, flushes it to the device.
Result<void> write_and_sync(const std::filesystem::path& tmp, std::string_view content);

// Creates `tmp` exclusively and writes `content`, leaving the flush to a
// later flush_all (or doing it at once where that cannot be deferred).
Result<void> write_unsynced(const std::filesystem::path& tmp, std::string_view content);

// Flushes everything written so far under `dir` to the device; false when
// the platform cannot, and each file must then be flushed on its own.
bool flush_all(const std::filesystem::path& dir);

// Flushes an already written file to the device.
Result<void> sync_file(const std::filesystem::path& file);

// A target the user made read-only stays unwritable, as it would be without
// the rename trick (a rename replaces read-only files on POSIX).
Result<void> check_target_writable(const std::filesystem::path& target);

// Renames `tmp` over `target`, replacing it.
Result<void> replace_file(const std::filesystem::path& tmp, const std::filesystem::path& target);

// Best-effort flush of the folder entry after the rename (no-op on Windows).
void sync_parent_dir(const std::filesystem::path& target);

}  // namespace skelvan::fileio::detail

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace skelvan::fileio {

// Writes `content` to `path` through a temporary file in the same folder,
// flushed and then renamed over the target, so a crash or a full disk leaves
// either the old file or the new one, never a truncated mix. The error text
// is the system's (e.g. "No space left on device").
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// One file of a batch for write_files_atomic.
struct FileWrite {
    std::filesystem::path path;
    std::string content;
};

// Writes many files with the guarantee of write_file_atomic each, but with
// one flush to the device for the whole batch instead of one per file (and
// one per folder): every temporary is written, the file system is flushed
// once, then the temporaries are renamed in order and their folders flushed.
// Returns one result per file, in order; a failed file leaves its old
// version and does not stop the others.
std::vector<Result<void>> write_files_atomic(const std::vector<FileWrite>& files);

// True for the name of a temporary file of write_file_atomic:
// "<target name>.tmp-" followed by 16 lower-case hex digits.
bool is_atomic_temp_name(std::string_view file_name);

// Removes the temporaries that writes cut short (a kill, a crash) left in
// `dir` itself (not below it): regular files named as is_atomic_temp_name
// says, nothing else. Call only while nothing writes into `dir` (start-up).
// Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// Test seam: replaces the low-level write of the temporary file; return an
// error to simulate a failure part-way. Pass nullptr to restore.
using AtomicWriteHook =
    std::function<Result<void>(const std::filesystem::path& tmp, std::string_view content)>;
void set_atomic_write_hook_for_tests(AtomicWriteHook hook);

}  // namespace skelvan::fileio

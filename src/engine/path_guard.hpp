#pragma once

// The one check that keeps what a torrent names inside the folder it was
// given. Pure path arithmetic: the file system is never consulted, so it can
// run before anything exists on disk (and be fuzzed).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace skelvan::engine {

// Longest file or folder name most file systems accept, in bytes.
inline constexpr std::size_t k_max_name_bytes = 255;

// True when `path` lies strictly below `root` once both are lexically
// normalised ("." and ".." resolved, repeated separators folded). `root`
// itself, an empty path and anything reached through ".." past `root` are
// not below it. Both paths are taken as written: a relative `path` is not
// read against `root`, and an empty `root` is the current folder, like ".".
bool is_below(const std::filesystem::path& root, const std::filesystem::path& path);

// Checks a path a torrent names: `relative` joined to `root` must stay below
// `root` and each of its names must fit a file system. The error reads
// "Unsafe file path in torrent: <start of the path>" or "File name too long
// in torrent: <start of the name>".
Result<void> check_torrent_path(const std::filesystem::path& root, const std::filesystem::path& relative);

// Characters of a hostile path quoted in the errors above.
inline constexpr std::size_t k_quoted_chars = 40;

}  // namespace skelvan::engine

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Every text of this program (settings, command arguments, torrent names,
// libtorrent's paths) is UTF-8. A narrow std::string given to
// std::filesystem::path is read in the ANSI code page on Windows, so paths
// and texts cross only through this pair.
namespace skelvan::text {

// A UTF-8 text as a path.
std::filesystem::path utf8_to_path(std::string_view text);

// The path as UTF-8, byte for byte, so that utf8_to_path gives the same path
// back. On POSIX a file name can hold bytes that are not UTF-8: wrap the
// result in lossy_utf8 before it is shown or put into JSON.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace skelvan::text

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skelvan::engine {

// Every text of this program (settings, command arguments, torrent names,
// libtorrent's paths) is UTF-8. A narrow std::string given to
// std::filesystem::path is read in the ANSI code page on Windows, so paths
// cross between the two only through these helpers.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace skelvan::engine

/*
 * Converts between UTF-8 text and paths by copying the bytes through std::u8string, which
 * std::filesystem takes as UTF-8 whatever the code page.
 */
#include "text/paths.hpp"

namespace skelvan::text {

std::filesystem::path utf8_to_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace skelvan::text

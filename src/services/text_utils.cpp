/*
 * Converts between paths and UTF-8 text and trims user input, leaving the character work to the
 * shared text helpers.
 */
#include "services/text_utils.hpp"

#include "models/text.hpp"

namespace skelvan::services {

std::string path_to_utf8(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

std::filesystem::path utf8_to_path(std::string_view text) {
    // A char8_t string makes the path constructor read UTF-8 on every platform.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string_view trim(std::string_view text) { return models::trim_whitespace(text); }

}  // namespace skelvan::services

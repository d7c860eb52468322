#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace skelvan::services {

using text::is_valid_utf8;
using text::lossy_utf8;

// A path as UTF-8 text, unrepresentable characters replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// A UTF-8 text as a path.
std::filesystem::path utf8_to_path(std::string_view text);

// Unicode white space (no-break and ideographic spaces too) trimmed from
// both ends, as users type it.
std::string_view trim(std::string_view text);

}  // namespace skelvan::services

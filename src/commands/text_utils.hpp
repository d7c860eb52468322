#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skelvan::commands {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD (one
// replacement per maximal ill-formed subpart, as browsers and Rust do).
std::string utf8_lossy(std::string_view bytes);

// A path as UTF-8 text, unrepresentable characters replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// A UTF-8 text as a path.
std::filesystem::path utf8_to_path(std::string_view text);

// Unicode white space (no-break and ideographic spaces too) trimmed from
// both ends, as users type it.
std::string_view trim(std::string_view text);

}  // namespace skelvan::commands

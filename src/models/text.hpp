#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "models/result.hpp"

namespace skelvan::models {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// `text` without leading and trailing Unicode white space. `text` must be
// valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

// The whole file as bytes; the error is the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace skelvan::models

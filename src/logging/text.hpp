#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 helpers of the logging module (which depends on nothing of ours, so it
// keeps its own copy of what models/text.hpp offers).
namespace skelvan::logging {

// Length of the well-formed UTF-8 sequence at `i` and its code point in `cp`,
// or 0 when the bytes there are not UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid_utf8(std::string_view text);
// Without leading and trailing Unicode white space; `text` must be UTF-8.
std::string_view trim_whitespace(std::string_view text);
// The whole file, or null when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace skelvan::logging

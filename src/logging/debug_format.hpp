#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skelvan::logging {

// The quoted "debug" forms used in log lines and some error texts:
//   debug_quoted("C:\\a \"b\"")  -> "\"C:\\\\a \\\"b\\\"\""  (quotes added, \ and " escaped,
//                                    control characters as \n, \t, \r, \u{..})
//   debug_optional(500)            -> "Some(500)", nullopt -> "None"
//   debug_optional_text("vlc")     -> "Some(\"vlc\")", nullopt -> "None"
std::string debug_quoted(std::string_view text);
// std::string and literals convert to both string_view and path; these pick the text form.
std::string debug_quoted(const std::string& text);
std::string debug_quoted(const char* text);
std::string debug_quoted(const std::filesystem::path& path);
std::string debug_optional(const std::optional<std::uint64_t>& value);
std::string debug_optional_text(const std::optional<std::string>& value);

}  // namespace skelvan::logging

#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// UTF-8, trimming and whole-file helpers at the bottom of the module graph,
// shared by every module above.
namespace skelvan::text {

// Length of the well-formed UTF-8 sequence at `i` and its code point in `cp`,
// or 0 when the bytes there are not UTF-8 (overlongs, surrogates and code
// points above U+10FFFF included).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD (one
// replacement per maximal ill-formed subpart, as browsers do).
std::string lossy_utf8(std::string_view bytes);

// `text` without leading and trailing Unicode white space; `text` must be UTF-8.
std::string_view trim_whitespace(std::string_view text);

// `text` without leading and trailing spaces and horizontal tabs, and nothing
// else: the optional white space around HTTP header values, where any other
// byte (a line feed, a no-break space) is part of the value.
std::string_view trim_space_and_tab(std::string_view text);

// Outside input quoted in an error or log text: at most `max_chars`
// characters of `text`, followed by "…" when something was cut; ill-formed
// UTF-8, control characters and direction overrides appear as U+FFFD, so the
// quote can neither garble nor forge the text around it.
std::string short_prefix(std::string_view text, std::size_t max_chars = 80);

// The whole file as bytes, or null when it cannot be read; `error` (if given)
// receives the system's text.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace skelvan::text

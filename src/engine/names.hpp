#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skelvan::engine {

// True when `source` is a magnet link: at least 7 characters beginning with
// "magnet:" exactly (lower case, no trimming). Anything else is a file path.
bool is_magnet_link(std::string_view source);

// The display name of a magnet link: the first "dn" query parameter whose
// form-decoded value is not blank, returned untrimmed; none when the link is
// not an absolute URL or has no such parameter.
std::optional<std::string> extract_magnet_name(std::string_view link);

// A torrent name made safe as a folder name: control characters and
// " * / : < > ? \ | become '_', white space and dots are trimmed at both ends
// until neither is left there, and an empty result becomes "Torrent_Download".
// The result is never empty, "." or "..", and holds no '/' or '\'.
std::string sanitize_folder_name(std::string_view name);

// True when `text` is empty or only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace skelvan::engine

#pragma once

#include <filesystem>
#include <string>

#include "models/result.hpp"
#include "text/utf8.hpp"

namespace skelvan::models {

using text::is_valid_utf8;
using text::lossy_utf8;
using text::trim_whitespace;

// The whole file as bytes; the error is the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace skelvan::models

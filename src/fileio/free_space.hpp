#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace skelvan::fileio {

// Bytes an unprivileged user may still write on the file system of `path`,
// measured at the nearest existing folder on the way up from it (the folder
// itself need not exist yet; nothing is created). Errors: "No folder given"
// for an empty path, "Not an absolute path: <path>" for a relative one, else
// the system's text.
Result<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace skelvan::fileio

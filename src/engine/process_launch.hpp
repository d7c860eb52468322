#pragma once

#include <string>

#include "base/result.hpp"

namespace skelvan::engine {

// Starts `program` (a path, or a bare name looked up in PATH) with
// `argument` as its only argument: no shell, the application's environment
// and working folder, detached (never waited for, watched or left as a
// zombie; none of the application's handles or sockets leak into it).
// Returns once the program has started, or the system's error text when it
// could not be started (e.g. "No such file or directory").
Result<void> launch_detached(const std::string& program, const std::string& argument);

}  // namespace skelvan::engine

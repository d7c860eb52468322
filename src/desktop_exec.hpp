#pragma once

#include <string>

namespace skelvan {

// Replaces this process (same id, same arguments) with the desktop program
// installed beside it. Returns only when that fails, with the reason.
std::string exec_desktop(char** argv);

}  // namespace skelvan

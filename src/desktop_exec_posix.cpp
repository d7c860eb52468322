#include "desktop_exec.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace skelvan {

std::string exec_desktop(char** argv) {
    // Beside the running binary, wherever it was started from (PATH, a link).
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "cannot find the running program: " + ec.message();
    const auto desktop = self.parent_path() / "skelvan-desktop";
    ::execv(desktop.c_str(), argv);
    return desktop.string() + ": " + std::strerror(errno);
}

}  // namespace skelvan

#pragma once

#include "app/command_line.hpp"

namespace skelvan::shell {

// Runs the desktop application (window, page, tray). Returns the exit status.
int run_desktop(const app::CommandLine& options, int argc, char** argv);

}  // namespace skelvan::shell

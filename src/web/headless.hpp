#pragma once

#include "app/command_line.hpp"

namespace skelvan::web {

// Runs Skelvan without a window: the page and the commands over HTTP on
// --web-listen (127.0.0.1:0 by default). Returns the exit status.
int run_headless(const app::CommandLine& options);

}  // namespace skelvan::web

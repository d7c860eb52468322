#pragma once

#include "app/command_line.hpp"

namespace skelvan::web {

// Why there is no window. It decides the line that gives the address.
enum class HeadlessReason {
    asked,       // --headless
    no_display,  // the desktop was wanted but no display could be opened
};

// Runs Skelvan without a window: the page and the commands over HTTP on
// --web-listen (127.0.0.1:0 by default). Returns the exit status.
int run_headless(const app::CommandLine& options, HeadlessReason reason = HeadlessReason::asked);

}  // namespace skelvan::web
